/*
 * Reads numbers out of text and converts between UTF-8 bytes, code points and XML-ready text. The
 * number readers trim first and then need the whole remainder to be a number, giving nothing
 * otherwise. Escaping checks each UTF-8 sequence before copying it, while decoding takes one code
 * point at a time through a position the caller holds. No state is kept between calls, and both
 * scans move on by at least one byte a step, so broken input cannot stall them.
 */
#include "base/text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace sp {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits from `at`; returns how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at)
{
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at - start;
}

// Whether `text` (trimmed, not empty) has the shape of a decimal number: sign,
// digits, fraction, exponent. Stricter than std::from_chars, which would also
// take "inf" and "nan".
bool is_decimal(std::string_view text)
{
    std::size_t at = 0;
    // The first byte is read without a length check, which is why the caller rules out empty text.
    if (text[at] == '+' || text[at] == '-')
        ++at;
    std::size_t whole = skip_digits(text, at);
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = skip_digits(text, at);
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (whole == 0 && fraction == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (skip_digits(text, at) == 0)
            return false;
    }
    return at == text.size();
}

// Length of the well-formed UTF-8 sequence at the start of `text` that XML may
// carry, or 0.
std::size_t xml_sequence(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Indexed by sequence length. A code below its entry was written with more bytes than it
    // needs: C0 AF decodes to 0x2F, under 0x80, and is refused.
    constexpr std::array<std::uint32_t, 5> smallest { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE
        || code == 0xFFFF)
        return 0;
    return length;
}

} // namespace

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result points into the caller's bytes, so it is valid no longer than they are; text of white
// space alone gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<double> read_decimal(std::string_view text)
{
    text = trimmed(text);
    if (text.empty() || !is_decimal(text))
        return std::nullopt;
    // std::from_chars takes no leading '+', so the sign comes off here and is put back at the end:
    // "-1e999" is read as infinity and returned as minus infinity.
    bool negative = text.front() == '-';
    if (text.front() == '+' || negative)
        text.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: an exponent with a minus sign
        // made it too small, anything else too large.
        bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<long long> read_whole(std::string_view text)
{
    text = trimmed(text);
    // A digit must follow the '+', since std::from_chars would itself accept the minus in "+-5".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || !is_digit(text.front()))
            return std::nullopt;
    }
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text left over, as in "12x", and a number beyond 64 bits both give nothing.
    if (text.empty() || ec != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string xml_escape(std::string_view text)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = xml_sequence(text.substr(i));
        if (length == 0) {
            // Only one byte is passed over, so the next is tried afresh: E2 82 before "A" gives
            // two U+FFFD and then the "A".
            out += replacement;
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (text[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // An XML parser turns a raw carriage return into a line feed; the reference preserves it.
        case '\r':
            out += "&#13;";
            break;
        default:
            out += text[i];
        }
        ++i;
    }
    return out;
}

char32_t next_code_point(std::string_view s, std::size_t& at)
{
    auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    int extra = (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
    // The last continuation byte sits at `at` + extra, so a sequence cut short by the end of the
    // text stops here, before a read past it.
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= s.size()) {
        ++at;
        return U'\uFFFD';
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t cp = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        auto b = static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            ++at;
            return U'\uFFFD';
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return cp;
}

std::u32string decode_utf8(std::string_view s)
{
    std::u32string out;
    for (std::size_t at = 0; at < s.size();)
        out.push_back(next_code_point(s, at));
    return out;
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then 6, then 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace sp
