// Where a request ends: the framing of a request head, read by the transport
// before any worker sees the request. Only a body with one plain
// Content-Length is taken; every head whose end could be read two ways (a
// transfer coding, a repeated or malformed length, white space before a
// colon, a folded or broken line) is refused, and the connection closes
// after the refusal, so no bytes of one request are ever read as another.
#pragma once

#include <cstddef>
#include <string_view>

namespace starpick::server {

struct RequestFraming {
    std::string_view method {}; // the request line up to its first space
    std::string_view target {}; // between its first and second space
    std::size_t body_bytes { 0 };
    // An HTTP/1.1 client that waits for "100 Continue" before it sends its
    // body (Expect: 100-continue); an HTTP/1.0 client's expectation is ignored.
    bool expects_continue { false };
    int refusal { 0 }; // 0, or the status to answer before closing
    std::string_view reason {}; // with a refusal: why, for the reply
};

// Reads `head`: the request line and header lines, each ending in CR LF, and
// the empty line that ends the head.
RequestFraming read_framing(std::string_view head);

} // namespace starpick::server
