/*
 * Turns values into text for a query string: arbitrary bytes by percent-encoding, fractions as
 * plain decimals.
 */
#include "protocol/query.h"

#include <charconv>
#include <cstdio>

namespace starpick {

std::string percent_encode(std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        // A plain char may be signed, and a negative value would index outside hex. As unsigned,
        // the byte 0xE9 splits into 14 and 9 and gives "%E9".
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        switch (c) {
        case '-':
        case '_':
        case '.':
        case '!':
        case '~':
        case '*':
        case '\'':
        case '(':
        case ')':
            plain = true;
            break;
        default:
            break;
        }
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string fraction_text(double u)
{
    // Plain decimal, never an exponent; the smallest double takes 326 characters.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u, std::chars_format::fixed);
    if (ec != std::errc {})
        return "0";
    // to_chars writes no terminating zero, so the length has to come from end.
    return std::string(buf, end);
}

} // namespace starpick
