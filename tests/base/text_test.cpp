/*
 * Pins down the text helpers with tables of inputs and expected results: trimming, number reading,
 * XML escaping and UTF-8 decoding. The number readers answer with an optional, where an empty one
 * means the text was refused. Two of them accept surrounding spaces, while the exact reader does
 * not. For escaping and decoding, malformed bytes come out as U+FFFD instead of stopping the work.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace sp {
namespace {

TEST(Text, TrimmedDropsSpaceTabAndLineEndsAtBothEndsOnly)
{
    EXPECT_EQ(trimmed(" \t\r\n a b \n\t"), "a b");
    EXPECT_EQ(trimmed("a"), "a");
    EXPECT_EQ(trimmed(" \n "), "");
    EXPECT_EQ(trimmed("\v a"), "\v a"); // a vertical tab is not white space here
    EXPECT_FALSE(is_space('\f'));
    EXPECT_TRUE(is_space('\r'));
}

TEST(Text, ReadDecimalTakesDecimalNumbersOnly)
{
    struct Case {
        char const* text;
        std::optional<double> number;
    };
    // A number out of range is still a number here: 1e-999 becomes 0 and -1e999 becomes minus
    // infinity. The words inf and nan are refused all the same, as are hexadecimal and an exponent
    // without digits.
    Case const cases[] = {
        { " 12 ", 12.0 },
        { "+1.50", 1.5 },
        { "-3", -3.0 },
        { ".5", 0.5 },
        { "2E3", 2000.0 },
        { "1e-999", 0.0 },
        { "-1e999", -std::numeric_limits<double>::infinity() },
        { "", std::nullopt },
        { "  ", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "0x10", std::nullopt },
        { "1.2.3", std::nullopt },
        { "e5", std::nullopt },
        { "1e+", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_decimal(c.text), c.number) << '"' << c.text << '"';
}

TEST(Text, ReadWholeTakesSignAndDigitsThatFit64Bits)
{
    struct Case {
        char const* text;
        std::optional<long long> number;
    };
    // Both ends of the 64-bit range are read exactly, and one past the upper end is refused, not
    // clamped or wrapped. A single sign is taken, so "+-1" fails.
    Case const cases[] = {
        { "42", 42 },
        { " +7 ", 7 },
        { "-9223372036854775808", std::numeric_limits<long long>::min() },
        { "9223372036854775807", std::numeric_limits<long long>::max() },
        { "9223372036854775808", std::nullopt },
        { "1.0", std::nullopt },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "+-1", std::nullopt },
        { "1e3", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_whole(c.text), c.number) << '"' << c.text << '"';
}

TEST(Text, ReadExactTakesTheWholeTextOrNothing)
{
    struct Whole {
        char const* text;
        std::optional<int> value;
    };
    Whole const wholes[] = {
        { "0", 0 },
        { "65535", 65535 },
        { "-7", -7 },
        { "2147483647", 2147483647 },
        { "2147483648", std::nullopt }, // one past int
        { "", std::nullopt },
        { "12x", std::nullopt }, // left over
        { " 12", std::nullopt }, // no white space
        { "+12", std::nullopt },
        { "1.5", std::nullopt },
    };
    for (auto const& c : wholes)
        EXPECT_EQ(sp::read_exact<int>(c.text), c.value) << '"' << c.text << '"';

    // A minus sign makes an unsigned read fail; it does not wrap round to a large number.
    EXPECT_EQ(sp::read_exact<unsigned>("-1"), std::nullopt);
    EXPECT_EQ(sp::read_exact<unsigned>("4294967295"), 4294967295u);
    // The second argument is the base. With base 16 the digits stand without a prefix, and the 'g'
    // in the next case refuses the whole text.
    EXPECT_EQ(sp::read_exact<std::uint32_t>("ff8000", 16), 0xff8000u);
    EXPECT_EQ(sp::read_exact<std::uint32_t>("ffg", 16), std::nullopt);

    struct Decimal {
        char const* text;
        std::optional<double> value;
    };
    // Here 1e999 gives nothing, where read_decimal would give infinity, so the two readers cannot
    // be swapped for each other without changing how overflow is handled.
    Decimal const decimals[] = {
        { "2.5", 2.5 },
        { "-0.125", -0.125 },
        { "1e3", 1000.0 },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "1e999", std::nullopt }, // too large for a double
        { "3px", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : decimals)
        EXPECT_EQ(sp::read_exact<double>(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, XmlEscapeWritesMarkupAsReferencesAndReplacesWhatXmlCannotCarry)
{
    struct Case {
        char const* name;
        std::string in;
        std::string out;
    };
    // The bytes EF BF BD are U+FFFD in UTF-8, and one is written for each byte that cannot be
    // kept: the cut-off E6 91 gives two, the surrogate's three bytes give three. The NUL case
    // passes its length, since the text would otherwise end at the NUL. Its expected text is split
    // in two literals because a 'c' straight after \xBD would be read as another hex digit.
    Case const cases[] = {
        { "plain", "abc 123", "abc 123" },
        { "markup", "a<b>&c", "a&lt;b&gt;&amp;c" },
        { "quotes", "\"'", "&quot;&apos;" },
        { "carriage return kept", "a\rb\n\tc", "a&#13;b\n\tc" },
        { "Chinese unchanged", "摘星星", "摘星星" },
        { "control character", std::string("a\x01z"), "a\xEF\xBF\xBDz" },
        { "NUL", std::string("b\0c", 3),
            "b\xEF\xBF\xBD"
            "c" },
        { "lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz" },
        { "cut-off sequence at the end", "a\xE6\x91", "a\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "non-character U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "four bytes", "\xF0\x9F\x8C\x9F", "\xF0\x9F\x8C\x9F" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(xml_escape(c.in), c.out) << c.name;
}

TEST(Text, Utf8DecodesWellFormedSequencesAndReplacesEachBadByte)
{
    struct Case {
        char const* name;
        std::string in;
        std::u32string out;
    };
    // A bad sequence costs one replacement per bad byte, and decoding resumes at the next byte. In
    // E6 'x' 9F the 'x' survives between two replacements, because the lead byte does not swallow
    // what follows it.
    Case const cases[] = {
        { "ASCII", "a-1", U"a-1" },
        { "two, three and four bytes", "\xC3\xA9\xE6\x98\x9F\xF0\x9F\x8C\x9F", U"\u00E9\u661F\U0001F31F" },
        { "a lone continuation byte", "a\x80z", U"a\uFFFDz" },
        { "a sequence cut at the end", "a\xE6\x98", U"a\uFFFD\uFFFD" },
        { "a lead byte before ASCII", "\xE6z", U"\uFFFDz" },
        { "an invalid lead byte", "\xFFz", U"\uFFFDz" },
        { "a continuation missing in the middle", "\xE6x\x9F", U"\uFFFDx\uFFFD" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(decode_utf8(c.in), c.out) << c.name;
        // Step by step, each call moves past one code point.
        std::u32string stepped;
        // The loop has no step of its own: next_code_point moves the position forward, also past a
        // bad byte, or the loop would not end.
        for (std::size_t at = 0; at < c.in.size();)
            stepped.push_back(next_code_point(c.in, at));
        EXPECT_EQ(stepped, c.out) << c.name;
        // Encoding back is compared only when nothing was replaced, since U+FFFD no longer tells
        // which byte it stood for.
        if (c.out.find(U'\uFFFD') == std::u32string::npos) {
            std::string back;
            for (char32_t cp : c.out)
                append_utf8(back, cp);
            EXPECT_EQ(back, c.in) << c.name;
        }
    }
}

} // namespace
} // namespace sp
