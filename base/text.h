#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace sp {

// The white space that reading numbers, versions and digests skips around a
// text: space, tab, line feed and carriage return.
bool is_space(char c);

// `text` without the white space at its two ends.
std::string_view trimmed(std::string_view text);

// The text as a decimal number: an optional sign, digits with an optional
// fraction and an optional exponent ("12", "-3", "+1.50", ".5", "2e3"), with
// white space around it allowed. Nothing for any other text, the empty text,
// "inf" and "nan" included. A number too large for a double reads as infinity,
// one too small as 0.
std::optional<double> read_decimal(std::string_view text);

// The text as a whole number (an optional sign and digits, white space around
// it allowed) when it fits 64 bits; nothing for any other text.
std::optional<long long> read_whole(std::string_view text);

// The whole of `text` as a number of type T, in std::from_chars's syntax (no
// leading '+', no white space: callers trim first where they allow it). Nothing
// for the empty text, for text left over after the number, for a value that T
// cannot hold and, for floating types, for infinities and NaN.
template <typename T> std::optional<T> read_exact(std::string_view text, int base = 10)
{
    T value {};
    char const* const last = text.data() + text.size();
    std::from_chars_result read {};
    if constexpr (std::is_floating_point_v<T>)
        read = std::from_chars(text.data(), last, value);
    else
        read = std::from_chars(text.data(), last, value, base);
    if (text.empty() || read.ec != std::errc {} || read.ptr != last)
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    return value;
}

// `text` with XML's special characters written as references, so that it can
// stand as element text or as an attribute value; bytes that XML cannot carry
// (control characters, broken UTF-8) become U+FFFD.
std::string xml_escape(std::string_view text);

// The code point at byte `at` of UTF-8 text, moving `at` past it; a byte that
// starts no well-formed sequence gives U+FFFD and moves `at` by one.
char32_t next_code_point(std::string_view text, std::size_t& at);

// The code points of UTF-8 text; a byte that starts no well-formed sequence
// becomes U+FFFD and decoding goes on with the next byte.
std::u32string decode_utf8(std::string_view text);

// Appends one code point to `out` as UTF-8.
void append_utf8(std::string& out, char32_t cp);

} // namespace sp
