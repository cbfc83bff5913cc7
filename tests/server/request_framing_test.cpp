// The framing of request heads: only one plain Content-Length frames a body,
// and every head whose end could be read two ways is refused.
#include "server/request_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace starpick::server {
namespace {

// Feeds hand-written request heads straight to read_framing, with no server or socket, and checks
// the fields of the RequestFraming that comes back. The helper supplies a fixed request line and
// Host header and closes the head with an empty line, so a case gives only the header lines in
// between, each with its own CRLF. A refusal of 0 means the head is accepted; otherwise it is the
// HTTP status for the refusal, 400 or 411 here. Tests that vary the request line write the whole
// head themselves.
std::string head(std::string const& headers)
{
    return "POST /admin/login?x=1 HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n";
}

TEST(RequestFraming, OnePlainContentLengthFramesTheBody)
{
    struct Case {
        char const* name;
        std::string headers;
        std::size_t body_bytes;
    };
    // Digits are read as decimal even with leading zeros: 0010 gives 10, not the octal 8. The last
    // two cases pin down that a header counts only when its whole name matches, so neither a
    // longer name nor a value that contains the name sets a length.
    Case const cases[] = {
        { "no body", "", 0 },
        { "a length", "Content-Length: 84\r\n", 84 },
        { "any case, no space", "content-LENGTH:7\r\n", 7 },
        { "white space around the value", "Content-Length: \t12 \t\r\n", 12 },
        { "zero", "Content-Length: 0\r\n", 0 },
        { "leading zeros", "Content-Length: 0010\r\n", 10 },
        { "a name that only starts alike", "Content-Lengths: 5\r\nTransfer-Encodings: chunked\r\n", 0 },
        { "a value that names the header", "X-Note: Content-Length: 5\r\n", 0 },
    };
    for (auto const& c : cases) {
        // The text stays in a named variable until the checks are done, so they hold whether
        // method and target are copies or views into it.
        std::string const text = head(c.headers);
        RequestFraming framing = read_framing(text);
        EXPECT_EQ(framing.refusal, 0) << c.name << ": " << framing.reason;
        EXPECT_EQ(framing.body_bytes, c.body_bytes) << c.name;
        EXPECT_EQ(framing.method, "POST") << c.name;
        EXPECT_EQ(framing.target, "/admin/login?x=1") << c.name;
    }
}

TEST(RequestFraming, HeadsWhoseEndCouldBeReadTwoWaysAreRefused)
{
    struct Case {
        char const* name;
        std::string headers;
        int refusal;
    };
    // 411 is kept for a transfer coding list that ends in chunked with no length beside it; the
    // other cases get 400. Two equal lengths are refused just like two different ones.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold, so it must
    // be refused rather than wrap to 0. With the bare line feed, a reader that ends lines at LF
    // sees a length of 5, while one that needs CRLF sees only X-A.
    Case const cases[] = {
        { "a chunked body", "Transfer-Encoding: chunked\r\n", 411 },
        { "chunked last of several codings", "Transfer-Encoding: gzip, Chunked\r\n", 411 },
        { "a coding that is not chunked", "Transfer-Encoding: gzip\r\n", 400 },
        { "chunked not last", "Transfer-Encoding: chunked, gzip\r\n", 400 },
        { "an empty coding", "Transfer-Encoding:\r\n", 400 },
        { "a coding and a length", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400 },
        { "a length and a coding", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400 },
        { "two equal lengths", "Content-Length: 5\r\nContent-Length: 5\r\n", 400 },
        { "two lengths", "Content-Length: 5\r\ncontent-length: 84\r\n", 400 },
        { "a list of lengths", "Content-Length: 5, 5\r\n", 400 },
        { "a signed length", "Content-Length: +5\r\n", 400 },
        { "a negative length", "Content-Length: -1\r\n", 400 },
        { "an empty length", "Content-Length:\r\n", 400 },
        { "a length with a unit", "Content-Length: 5b\r\n", 400 },
        { "a hex length", "Content-Length: 0x10\r\n", 400 },
        { "a length past 64 bits", "Content-Length: 18446744073709551616\r\n", 400 },
        { "white space before the colon", "Content-Length : 5\r\n", 400 },
        { "a tab before the colon", "Transfer-Encoding\t: chunked\r\n", 400 },
        { "a folded line", "X-A: 1\r\n Content-Length: 5\r\n", 400 },
        { "a bare line feed", "X-A: 1\nContent-Length: 5\r\n", 400 },
        { "a bare carriage return", "X-A: 1\rContent-Length: 5\r\n", 400 },
        { "a line without a colon", "Content-Length 5\r\n", 400 },
        { "a line without a name", ": 5\r\n", 400 },
    };
    for (auto const& c : cases) {
        std::string const text = head(c.headers);
        RequestFraming framing = read_framing(text);
        EXPECT_EQ(framing.refusal, c.refusal) << c.name;
        EXPECT_FALSE(framing.reason.empty()) << c.name;
        // A refused head must not carry a length, even where one was parsed before the conflict
        // showed, as in "a length and a coding".
        EXPECT_EQ(framing.body_bytes, 0u) << c.name;
        EXPECT_EQ(framing.target, "/admin/login?x=1") << c.name << ": the refusal still names the request";
    }
    EXPECT_EQ(read_framing("GET /x\rHTTP/1.1\r\n\r\n").refusal, 400) << "a bare CR in the request line";
    EXPECT_EQ(read_framing("GET /x\nHost: h HTTP/1.1\r\n\r\n").refusal, 400) << "a bare LF in the request line";
}

TEST(RequestFraming, OnlyAnHttp11ClientIsToldToContinue)
{
    struct Case {
        char const* name;
        std::string head;
        bool expects_continue;
    };
    // An expectation other than 100-continue is not refused here; it only leaves the flag false.
    // The 1.0 case differs from the first in its version alone, so the version must decide the
    // result.
    Case const cases[] = {
        { "HTTP/1.1", "POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", true },
        { "any case, white space", "POST /a HTTP/1.1\r\nexpect:\t100-Continue \r\nContent-Length: 5\r\n\r\n", true },
        { "HTTP/1.0 ignores it", "POST /a HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", false },
        { "another expectation", "POST /a HTTP/1.1\r\nExpect: 200-ok\r\nContent-Length: 5\r\n\r\n", false },
        { "none", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false },
        { "a header that only starts alike", "POST /a HTTP/1.1\r\nExpects: 100-continue\r\n\r\n", false },
    };
    for (auto const& c : cases) {
        RequestFraming framing = read_framing(c.head);
        EXPECT_EQ(framing.refusal, 0) << c.name;
        EXPECT_EQ(framing.expects_continue, c.expects_continue) << c.name;
    }
}

TEST(RequestFraming, TheRequestLineIsSplitAtItsSpacesOnly)
{
    std::string const tabbed = "GET\t/x HTTP/1.1\r\n\r\n";
    // The tab does not separate, so the one space left in the line makes "GET\t/x" the method and
    // moves the version into the target.
    RequestFraming tab = read_framing(tabbed);
    EXPECT_EQ(tab.refusal, 0);
    EXPECT_EQ(tab.method, "GET\t/x");
    EXPECT_EQ(tab.target, "HTTP/1.1");
    std::string const spaced = "GET  /x HTTP/1.1\r\n\r\n";
    // Each space ends a part: the second one directly follows the first, so the target between
    // them is empty.
    RequestFraming doubled = read_framing(spaced);
    EXPECT_EQ(doubled.method, "GET");
    EXPECT_EQ(doubled.target, "");
}

} // namespace
} // namespace starpick::server
