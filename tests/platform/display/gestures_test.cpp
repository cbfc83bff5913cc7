/*
 * Checks the points swipe_path produces for a horizontal swipe, whose sign argument picks left
 * (-1) or right (1).
 */
#include "platform/display/gestures.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

TEST(Gestures, SwipeGoesFromTheCentreToFortyPercentOfTheWidthInSixMoves)
{
    auto left = swipe_path(720, 1280, -1);
    ASSERT_EQ(left.size(), 7u);
    EXPECT_EQ(left.front().x, 360);
    EXPECT_EQ(left.front().y, 640);
    // 40% of 720 is 288, so each of the six moves covers 48: 360 - 48 = 312.
    EXPECT_DOUBLE_EQ(left[1].x, 312);
    EXPECT_DOUBLE_EQ(left.back().x, 72);
    for (std::size_t i = 1; i < left.size(); ++i) {
        EXPECT_LT(left[i].x, left[i - 1].x);
        EXPECT_EQ(left[i].y, 640);
    }
    EXPECT_DOUBLE_EQ(swipe_path(480, 800, 1).back().x, 432);
}

} // namespace
} // namespace sp
