// The fixed record shapes of replies.
#include "server/xml_reply.h"
#include "tests/server/server_harness.h"

#include <gtest/gtest.h>

namespace starpick::server {
namespace {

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
