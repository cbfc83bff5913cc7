/*
 * Pins how the text fields of a server record are understood. Number reading comes first, since
 * ids, statuses and flags all arrive as text and are compared by value. The accessors then pick
 * fields by position, and the number of fields decides whether a record is a prize or content.
 * Held, redeemed and delivery are derived from those fields through the same number rules.
 */
#include "protocol/records.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace starpick {
namespace {

TEST(ReadNumber, DecimalTextEmptyIsZeroAndAnythingElseIsNoNumber)
{
    struct Case {
        char const* text;
        std::optional<double> number;
    };
    // Blank text counts as 0, and white space around a number is ignored. A number too large for a
    // double becomes infinity, while the word "inf" is refused, as are hexadecimal digits and any
    // trailing characters.
    Case const cases[] = {
        { "1", 1.0 }, { " 1\n", 1.0 }, { "1.0", 1.0 }, { "+1", 1.0 }, { "-2", -2.0 }, { ".5", 0.5 }, { "5.", 5.0 },
        { "2e3", 2000.0 }, { "007", 7.0 }, { "1e999", std::numeric_limits<double>::infinity() }, { "", 0.0 },
        { " \t", 0.0 }, { "x", std::nullopt }, { "1x", std::nullopt }, { "1 2", std::nullopt }, { "0x1", std::nullopt },
        { "inf", std::nullopt }, { "nan", std::nullopt }, { ".", std::nullopt }, { "-", std::nullopt },
        { "1e", std::nullopt }, { "+-1", std::nullopt }, { "--1", std::nullopt },
        { "１", std::nullopt }, // a full-width digit is no decimal digit
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_number(c.text), c.number) << '"' << c.text << '"';
}

// Two different questions about the same text. The id test cuts to a whole number and takes
// unreadable text as 0; the equality test compares the full value, and unreadable text equals
// nothing. So "0.9" and "abc" have a zero id without reading as 0.
TEST(ReadNumber, TheIdTestAndTheEqualityTests)
{
    struct Case {
        char const* text;
        bool id_zero;
        bool is_one;
        bool is_zero;
    };
    constexpr Case cases[] = {
        { "1", false, true, false },
        { "1.0", false, true, false },
        { "0", true, false, true },
        { "-0", true, false, true },
        { "", true, false, true }, // empty reads as 0
        { "abc", true, false, false }, // no number: the id reads as 0 but equals nothing
        { "0.9", true, false, false }, // the id is taken as a whole number
        { "-1", false, false, false },
        { "12", false, false, false },
        { "1e3", false, false, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(id_is_zero(c.text), c.id_zero) << '"' << c.text << '"';
        EXPECT_EQ(reads_as(c.text, 1), c.is_one) << '"' << c.text << '"';
        EXPECT_EQ(reads_as(c.text, 0), c.is_zero) << '"' << c.text << '"';
    }
}

TEST(ReadNumber, SameNumberIsExactForWholeNumbers)
{
    struct Case {
        char const* a;
        char const* b;
        bool same;
    };
    // The two large ids differ by 1 but lie beyond the 53 bits a double holds exactly, so whole
    // numbers must be compared as integers. Unreadable text does not match even itself.
    constexpr Case cases[] = {
        { "9", "9", true },
        { "9", "09", true },
        { "9", " 9 ", true },
        { "9", "9.0", true },
        { "", "0", true },
        { "9", "10", false },
        // Both read as the same double, yet they are different ids.
        { "9223372036854775807", "9223372036854775806", false },
        { "-9223372036854775808", "-9223372036854775808", true },
        { "x", "x", false },
        { "x", "0", false },
    };
    // Both orders are tried, because the two sides may not be treated differently.
    for (auto const& c : cases) {
        EXPECT_EQ(same_number(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_number(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(Records, FieldsByPositionAndKindByCount)
{
    // Nine fields make a prize. Redeemed is the fifth field and the delivery kind the last.
    Record const prize_record { "7", "1", "星光抱枕", "3", "", "http://p/x.png", "e", "c", "1" };
    EXPECT_EQ(kind_of(prize_record), RecordKind::Prize);
    EXPECT_EQ(prize::id(prize_record), "7");
    EXPECT_EQ(prize::status(prize_record), "1");
    EXPECT_EQ(prize::text(prize_record), "星光抱枕");
    EXPECT_EQ(prize::redeemed(prize_record), "");
    EXPECT_EQ(prize::picture(prize_record), "http://p/x.png");
    EXPECT_EQ(prize::deliveryKind(prize_record), "1");
    EXPECT_TRUE(prize::is_held(prize_record));
    EXPECT_FALSE(prize::is_redeemed(prize_record));
    EXPECT_EQ(prize::delivery_of(prize_record), DeliveryKind::Short);

    // Eight fields make content. The fifth field is the text here but the redeemed flag in a
    // prize, so the accessors are only meaningful for a record of the matching kind.
    Record const content_record { "41", "2", "t", "s", "正文", "c", "1", "/pictures/a.png" };
    EXPECT_EQ(kind_of(content_record), RecordKind::Content);
    EXPECT_EQ(content::id(content_record), "41");
    EXPECT_EQ(content::text(content_record), "正文");
    EXPECT_EQ(content::picturePath(content_record), "/pictures/a.png");

    // Missing fields read as the empty text; ten fields or two are content.
    Record const short_record { "5", "1" };
    EXPECT_EQ(kind_of(short_record), RecordKind::Content);
    EXPECT_EQ(kind_of(Record(10)), RecordKind::Content);
    EXPECT_EQ(content::text(short_record), "");
    EXPECT_EQ(content::picturePath(short_record), std::nullopt);
    // Eight empty fields: the picture path exists but is empty, which reads as no picture, just
    // like the missing field above.
    EXPECT_EQ(content::picturePath(Record(8)), std::nullopt);
    EXPECT_EQ(prize::deliveryKind(short_record), "");
}

TEST(Records, HeldRedeemedAndDelivery)
{
    struct Case {
        char const* name;
        char const* status;
        char const* redeemed;
        bool held;
        bool is_redeemed;
    };
    // Held needs status 1 and a redeemed value of 0 or blank. Redeemed needs only the value 1,
    // whatever the status. The two never hold together, and records such as redeemed 2 are
    // neither.
    constexpr Case cases[] = {
        { "active, not claimed", "1", "0", true, false },
        { "active, empty redeemed", "1", "", true, false },
        { "padded numbers", " 1 ", "0.0", true, false },
        { "active, claimed", "1", "1", false, true },
        { "inactive, claimed", "0", "1", false, true },
        { "odd status, claimed", "x", "1", false, true },
        { "inactive", "0", "0", false, false },
        { "odd redeemed", "1", "x", false, false },
        { "odd status", "x", "0", false, false },
        { "redeemed 2", "1", "2", false, false },
    };
    for (auto const& c : cases) {
        Record record { "7", c.status, "t", "3", c.redeemed, "", "", "", "2" };
        EXPECT_EQ(prize::is_held(record), c.held) << c.name;
        EXPECT_EQ(prize::is_redeemed(record), c.is_redeemed) << c.name;
    }

    struct Delivery {
        char const* kind;
        DeliveryKind delivery;
    };
    // Only a value of 1 gives the short form; a blank or unreadable kind falls to the full one.
    constexpr Delivery deliveries[] = {
        { "1", DeliveryKind::Short },
        { "1.0", DeliveryKind::Short },
        { "2", DeliveryKind::Full },
        { "", DeliveryKind::Full },
        { "x", DeliveryKind::Full },
    };
    for (auto const& d : deliveries) {
        Record record { "7", "1", "t", "3", "0", "", "", "", d.kind };
        EXPECT_EQ(prize::delivery_of(record), d.delivery) << d.kind;
    }
}

} // namespace
} // namespace starpick
