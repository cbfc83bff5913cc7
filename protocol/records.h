// Basket records: one `data` element of a server reply, kept as the ordered
// list of its field texts, with the rules by which the app reads a field as a
// number and the names of the fields it reads.
#pragma once

#include "base/delivery.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace starpick {

// A record: its field texts in document order, whatever their number.
using Record = std::vector<std::string>;

// A record of exactly this many fields is a prize record.
inline constexpr std::size_t prize_field_count = 9;

enum class RecordKind { Content, Prize };

using sp::DeliveryKind;

// Prize for nine fields, content for any other count.
RecordKind kind_of(Record const& record);

// Field `index`, or the empty text when the record is shorter.
std::string_view field(Record const& record, std::size_t index);

// --- Reading field texts as numbers ------------------------------------------
// A number is a decimal: an optional sign, digits with an optional fraction and
// an optional exponent ("12", "-3", "1.50", ".5", "2e3"), with white space around
// it allowed. Empty text (or only white space) reads as 0.

// The text as a number; nothing when the text is not a number.
std::optional<double> read_number(std::string_view text);

// Whether the text reads as `value`; text that is not a number equals no number.
bool reads_as(std::string_view text, double value);

// The id test: the text taken as a whole number (a fraction is cut off, text
// that is not a number reads as 0) is 0.
bool id_is_zero(std::string_view text);

// Whether two texts read as the same number; whole numbers are compared
// exactly, also beyond the precision of a double. Text that is not a number
// equals nothing.
bool same_number(std::string_view a, std::string_view b);

// --- Prize records (nine fields) ---------------------------------------------
namespace prize {

std::string_view id(Record const& record); // field 0
std::string_view status(Record const& record); // field 1: 1 = a prize the user holds
std::string_view text(Record const& record); // field 2: the description
std::string_view redeemed(Record const& record); // field 4: 0 or empty = not claimed, 1 = claimed
std::string_view picture(Record const& record); // field 5: a full address, used unchanged
std::string_view deliveryKind(Record const& record); // field 8: 1 = contact details only

// Held: status reads as 1 and redeemed as 0 (an empty redeemed reads as 0).
bool is_held(Record const& record);
// Redeemed: redeemed reads as 1, whatever the status.
bool is_redeemed(Record const& record);
// Short when deliveryKind reads as 1, full for any other value.
DeliveryKind delivery_of(Record const& record);

} // namespace prize

// --- Content records (any count but nine) ------------------------------------
namespace content {

std::string_view id(Record const& record); // field 0: 0 = no record
std::string_view text(Record const& record); // field 4: the body text
// Field 7, the picture's path on the content server (begins with "/"); nothing
// when it is empty or missing.
std::optional<std::string_view> picturePath(Record const& record);

} // namespace content

} // namespace starpick
