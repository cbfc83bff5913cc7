#include "protocol/records.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace starpick {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Skips a run of digits from `at`; returns how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at)
{
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at - start;
}

// Whether `text` (already trimmed, not empty) is a decimal number as the
// header describes: sign, digits, fraction, exponent. Stricter than
// std::from_chars, which would also take "inf" and "nan".
bool is_decimal(std::string_view text)
{
    std::size_t at = 0;
    if (text[at] == '+' || text[at] == '-')
        ++at;
    std::size_t whole = skip_digits(text, at);
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = skip_digits(text, at);
    }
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

// The text as a whole number when it is one that fits 64 bits (sign and digits
// only); empty text reads as 0.
std::optional<std::int64_t> read_integer(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return 0;
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || !is_digit(text.front()))
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

RecordKind kind_of(Record const& record)
{
    return record.size() == k_prize_field_count ? RecordKind::Prize : RecordKind::Content;
}

std::string_view field(Record const& record, std::size_t index)
{
    return index < record.size() ? std::string_view(record[index]) : std::string_view();
}

std::optional<double> read_number(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return 0.0;
    if (!is_decimal(text))
        return std::nullopt;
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

bool reads_as(std::string_view text, double value)
{
    auto number = read_number(text);
    return number && *number == value;
}

bool id_is_zero(std::string_view text)
{
    auto number = read_number(text);
    return !number || std::trunc(*number) == 0.0;
}

bool same_number(std::string_view a, std::string_view b)
{
    auto whole_a = read_integer(a);
    auto whole_b = read_integer(b);
    if (whole_a && whole_b)
        return *whole_a == *whole_b;
    auto number_a = read_number(a);
    auto number_b = read_number(b);
    return number_a && number_b && *number_a == *number_b;
}

namespace prize {

std::string_view id(Record const& record) { return field(record, 0); }
std::string_view status(Record const& record) { return field(record, 1); }
std::string_view text(Record const& record) { return field(record, 2); }
std::string_view redeemed(Record const& record) { return field(record, 4); }
std::string_view picture(Record const& record) { return field(record, 5); }
std::string_view deliveryKind(Record const& record) { return field(record, 8); }

bool is_held(Record const& record) { return reads_as(status(record), 1) && reads_as(redeemed(record), 0); }

bool is_redeemed(Record const& record) { return reads_as(redeemed(record), 1); }

DeliveryKind delivery_of(Record const& record)
{
    return reads_as(deliveryKind(record), 1) ? DeliveryKind::Contact : DeliveryKind::Post;
}

} // namespace prize

namespace content {

std::string_view id(Record const& record) { return field(record, 0); }
std::string_view text(Record const& record) { return field(record, 4); }

std::optional<std::string_view> picturePath(Record const& record)
{
    std::string_view path = field(record, 7);
    if (path.empty())
        return std::nullopt;
    return path;
}

} // namespace content

} // namespace starpick
