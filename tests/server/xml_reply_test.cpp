// Escaping of texts in replies and the fixed record shapes.
#include "server/xml_reply.h"
#include "tests/server/server_harness.h"

#include <gtest/gtest.h>

namespace starpick::server {
namespace {

TEST(ServerXmlEscape, EscapesMarkupAndReplacesWhatXmlCannotCarry)
{
    struct Case {
        char const* name;
        std::string_view in;
        std::string_view out;
    };
    Case const cases[] = {
        { "plain", "abc 星", "abc 星" },
        { "markup", "<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;" },
        { "white space kept", "a\tb\nc\rd", "a\tb\nc&#13;d" },
        { "control characters",
            std::string_view("a\x01"
                             "b\0c",
                5),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c" },
        { "a stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz" },
        { "a cut sequence", "\xE6\x98", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "four bytes", "\xF0\x9F\x8C\x9F", "\xF0\x9F\x8C\x9F" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(xml_escape(c.in), c.out) << c.name;
}

TEST(ServerXmlReply, FixedRecordsHaveTheirShapes)
{
    auto no_prize = testing::records_of(no_prize_record());
    ASSERT_EQ(no_prize.size(), 1u);
    EXPECT_EQ(no_prize[0].size(), 9u);
    EXPECT_EQ(no_prize[0][1], "0");

    auto missing = testing::records_of(missing_content_record());
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].size(), 8u);
    EXPECT_EQ(missing[0][0], "0");

    EXPECT_TRUE(testing::records_of(content_records({})).empty());
    EXPECT_EQ(format_time(0), "1970-01-01 00:00:00");
}

} // namespace
} // namespace starpick::server
