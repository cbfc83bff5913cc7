/*
 * Checks the two helpers that turn values into query text: one escapes a string byte by byte, the
 * other writes a fraction as plain decimal digits that read back as the same double.
 */
#include "protocol/query.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace starpick {
namespace {

TEST(PercentEncode, KeepsTheUnreservedSetAndEncodesEverythingElse)
{
    struct Case {
        char const* in;
        char const* out;
    };
    // Escaping works on UTF-8 bytes, so one Chinese character becomes three escapes. A space
    // becomes %20 and not "+", and a literal "+" becomes %2B.
    constexpr Case cases[] = {
        { "860000000000001", "860000000000001" },
        { "AZaz09-_.!~*'()", "AZaz09-_.!~*'()" },
        { "138-0000-0000", "138-0000-0000" },
        { "a&flag=1#x", "a%26flag%3D1%23x" },
        { "a b+c/d?e", "a%20b%2Bc%2Fd%3Fe" },
        { "张三", "%E5%BC%A0%E4%B8%89" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(FractionText, ReadsBackAsTheSameNumber)
{
    for (double u : { 0.0, 0.5, 0.1, 0.7322594332624432, 0.9999999999999999 }) {
        std::string text = fraction_text(u);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), u) << text;
    }
    EXPECT_EQ(fraction_text(0.25), "0.25");
    // Small values are written out in full, never with an exponent.
    EXPECT_EQ(fraction_text(1.234e-05), "0.00001234");
    // 5e-324 is the smallest positive double, so without an exponent its text needs more than 300
    // zeros after the point and still has to read back exactly.
    std::string tiny = fraction_text(5e-324);
    EXPECT_EQ(tiny.substr(0, 8), "0.000000");
    EXPECT_EQ(tiny.find('e'), std::string::npos);
    EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), 5e-324);
}

} // namespace
} // namespace starpick
