/*
 * Reads basket records by field position and interprets their texts as numbers. The prize and
 * content accessors all go through field(), so a short record yields empty text instead of an
 * access out of range. The tests on status, redeemed and delivery kind build on reads_as, which
 * relies on read_number.
 */
#include "protocol/records.h"

#include "base/text.h"

#include <cmath>

namespace starpick {

namespace {

// The text as a whole number when it is one that fits 64 bits (sign and digits
// only); empty text reads as 0.
std::optional<long long> read_integer(std::string_view text)
{
    if (sp::trimmed(text).empty())
        return 0;
    return sp::read_whole(text);
}

} // namespace

RecordKind kind_of(Record const& record)
{
    return record.size() == prize_field_count ? RecordKind::Prize : RecordKind::Content;
}

std::string_view field(Record const& record, std::size_t index)
{
    // The view points into the record's own string, so it is valid only while the record lives
    // unchanged.
    return index < record.size() ? std::string_view(record[index]) : std::string_view();
}

std::optional<double> read_number(std::string_view text)
{
    if (sp::trimmed(text).empty())
        return 0.0;
    return sp::read_decimal(text);
}

bool reads_as(std::string_view text, double value)
{
    auto number = read_number(text);
    return number && *number == value;
}

bool id_is_zero(std::string_view text)
{
    auto number = read_number(text);
    // Truncation goes toward zero, so "0.9" and "-0.7" count as zero while "1.2" does not.
    return !number || std::trunc(*number) == 0.0;
}

bool same_number(std::string_view a, std::string_view b)
{
    auto whole_a = read_integer(a);
    auto whole_b = read_integer(b);
    // Whole numbers are compared first because doubles would merge large ids: 9007199254740993 and
    // 9007199254740992 become the same double. If either text is not whole, as with "5" and "5.0",
    // both are compared as doubles.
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
    // An empty or unreadable field does not read as 1 and so falls to Full.
    return reads_as(deliveryKind(record), 1) ? DeliveryKind::Short : DeliveryKind::Full;
}

} // namespace prize

namespace content {

std::string_view id(Record const& record) { return field(record, 0); }
std::string_view text(Record const& record) { return field(record, 4); }

std::optional<std::string_view> picturePath(Record const& record)
{
    std::string_view path = field(record, 7);
    // A missing field and an empty one look the same here, since field() gives empty text for
    // both.
    if (path.empty())
        return std::nullopt;
    return path;
}

} // namespace content

} // namespace starpick
