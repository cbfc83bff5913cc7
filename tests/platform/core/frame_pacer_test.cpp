#include "platform/core/frame_pacer.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

TEST(FramePacer, FramesFallDueEveryThirtiethOfASecondExactly)
{
    ManualClock clock;
    FramePacer pacer(clock, 30);
    EXPECT_EQ(pacer.due(0), 0);
    EXPECT_EQ(pacer.wait(0), 33'334); // frame 1 is due from 33 333.3 us on
    clock.advance(33'333);
    EXPECT_EQ(pacer.due(0), 0);
    clock.advance(1);
    EXPECT_EQ(pacer.due(0), 1);
    EXPECT_EQ(pacer.wait(0), 0);
    // 30 frames are exactly one second: no drift from rounding a frame to 33 ms.
    clock.set(1'000'000);
    EXPECT_EQ(pacer.due(29), 30);
    EXPECT_EQ(pacer.wait(30), 33'334);
}

TEST(FramePacer, AStallDropsTheBacklogInsteadOfFastForwarding)
{
    ManualClock clock;
    FramePacer pacer(clock, 30, 4);
    clock.set(133'334); // four frames behind: they are run
    EXPECT_EQ(pacer.due(0), 4);
    EXPECT_EQ(pacer.drops(), 0);
    clock.set(3'000'000); // the machine stalled for three seconds
    EXPECT_EQ(pacer.due(4), 5);
    EXPECT_EQ(pacer.drops(), 1);
    // From here frames follow the clock again, one every thirtieth of a second.
    EXPECT_EQ(pacer.due(5), 5);
    EXPECT_EQ(pacer.drops(), 1);
    clock.advance(pacer.wait(5));
    EXPECT_EQ(pacer.due(5), 6);
}

} // namespace
} // namespace sp
