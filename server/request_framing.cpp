/*
 * Scans a request head once from front to back and returns its method, target and body length, or
 * a refusal with the status to answer. The request line is split first, then the header lines are
 * walked up to the empty one. Length and transfer coding are weighed against each other only after
 * the last header, since either may come first. The method and target are views into the head, so
 * its buffer must outlive the result.
 */
#include "server/request_framing.h"

#include <charconv>

namespace starpick::server {

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The framing is passed along so that the method and target read so far survive the refusal. The
// length is zeroed because Content-Length may have been read before the line that caused the
// refusal.
RequestFraming refused(RequestFraming framing, int status, std::string_view reason)
{
    framing.refusal = status;
    framing.reason = reason;
    framing.body_bytes = 0;
    return framing;
}

} // namespace

RequestFraming read_framing(std::string_view head)
{
    RequestFraming framing;
    auto line_end = head.find("\r\n");
    // Without a CR LF the count is npos and the whole head counts as the request line, so method
    // and target are filled in before the refusal below.
    std::string_view request_line = head.substr(0, line_end);
    auto space = request_line.find(' ');
    framing.method = request_line.substr(0, space);
    bool version_1_1 = false;
    if (space != std::string_view::npos) {
        std::string_view rest = request_line.substr(space + 1);
        auto second = rest.find(' ');
        framing.target = rest.substr(0, second);
        version_1_1 = second != std::string_view::npos && rest.substr(second + 1) == "HTTP/1.1";
    }
    if (line_end == std::string_view::npos)
        return refused(framing, 400, "the request head is not closed");
    // The line was cut at the first CR LF pair, so a lone CR or LF would still be inside it.
    if (request_line.find_first_of("\r\n") != std::string_view::npos)
        return refused(framing, 400, "a bare line break in the request line");

    bool has_length = false;
    bool has_coding = false;
    std::string_view last_coding {};
    std::size_t at = line_end + 2;
    while (true) {
        auto end = head.find("\r\n", at);
        if (end == std::string_view::npos)
            return refused(framing, 400, "the request head is not closed");
        std::string_view line = head.substr(at, end - at);
        at = end + 2;
        if (line.empty())
            break;
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return refused(framing, 400, "a bare line break in a header line");
        if (is_space(line.front()))
            return refused(framing, 400, "a folded header line");
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return refused(framing, 400, "a header line without a name");
        std::string_view name = line.substr(0, colon);
        // The name has at least one character, because a colon at position 0 was refused above, so
        // back() is valid.
        if (is_space(name.back()))
            return refused(framing, 400, "white space before a header's colon");
        std::string_view value = trimmed(line.substr(colon + 1));
        if (same_name(name, "Content-Length")) {
            if (has_length)
                return refused(framing, 400, "more than one Content-Length");
            has_length = true;
            std::size_t length = 0;
            auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // "12, 12" parses as 12 but stops at the comma, so the end check refuses it; a number
            // too large for size_t sets the error instead. The empty test must come before
            // front().
            if (value.empty() || value.front() < '0' || value.front() > '9' || error != std::errc {}
                || end_of_number != value.data() + value.size())
                return refused(framing, 400, "a Content-Length that is not one number");
            framing.body_bytes = length;
        } else if (same_name(name, "Expect")) {
            framing.expects_continue = version_1_1 && same_name(value, "100-continue");
        } else if (same_name(name, "Transfer-Encoding")) {
            has_coding = true;
            // Only the last coding counts, and a later Transfer-Encoding line replaces an earlier
            // one: "gzip, chunked" leaves "chunked".
            auto comma = value.rfind(',');
            last_coding = trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1));
        }
    }
    if (has_coding && has_length)
        return refused(framing, 400, "both Transfer-Encoding and Content-Length");
    if (has_coding) {
        // A chunked body would have a length only at its end; this server
        // takes bodies of a length known up front. Any other last coding
        // leaves the body's end unknown.
        if (same_name(last_coding, "chunked"))
            return refused(framing, 411, "a body needs a Content-Length");
        return refused(framing, 400, "a transfer coding whose end is unknown");
    }
    return framing;
}

} // namespace starpick::server
