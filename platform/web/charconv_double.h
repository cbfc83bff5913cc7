#pragma once

// The browser build's C++ library reads and writes integers with
// std::from_chars and std::to_chars but not floating-point numbers. This adds
// std::from_chars for double with the same contract (no leading white space or '+', decimal only, "inf" and "nan"
// read, the end of the number returned, result_out_of_range past a double's
// range), on strtod in the "C" locale the page always runs in, and
// std::to_chars for double in fixed notation: the fewest decimals that read
// back as the same double. It is included
// in every file of the browser build (cmake/web.cmake).

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

inline from_chars_result from_chars(
    char const* first, char const* last, double& value, chars_format = chars_format::general)
{
    // Only what a decimal number or "inf"/"nan" may hold is handed to strtod,
    // so neither white space nor a hexadecimal number is read.
    std::string copy;
    for (char const* p = first; p != last; ++p) {
        char c = *p;
        bool digit = c >= '0' && c <= '9';
        bool part = c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
        bool word = std::string_view("infatyINFATY").find(c) != std::string_view::npos;
        if (!digit && !part && !word)
            break;
        copy += c;
    }
    if (copy.empty() || copy.front() == '+')
        return { first, errc::invalid_argument };
    errno = 0;
    char* end = nullptr;
    double read = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str())
        return { first, errc::invalid_argument };
    char const* stop = first + (end - copy.c_str());
    if (errno == ERANGE)
        return { stop, errc::result_out_of_range };
    value = read;
    return { stop, errc {} };
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format)
{
    if (format != chars_format::fixed)
        return { last, errc::value_too_large };
    char buf[400];
    for (int decimals = 0; decimals <= 340; ++decimals) {
        int length = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        if (length < 0 || length >= int(sizeof buf))
            break;
        if (std::strtod(buf, nullptr) == value || decimals == 340) {
            if (length > last - first)
                return { last, errc::value_too_large };
            for (int i = 0; i < length; ++i)
                first[i] = buf[i];
            return { first + length, errc {} };
        }
    }
    return { last, errc::value_too_large };
}

} // namespace std
