/*
 * Steps clips by hand, one advance_all() to a tick, and checks which frame a clip is on and which
 * frame actions ran. begin() enters frame 1 and runs its action; after that a tick moves a playing
 * clip on by one frame, and an action runs when its frame is entered, by a tick or by a jump. Some
 * actions steer their own clip or destroy another, so several tests cover changes made in the
 * middle of a tick.
 */
#include "platform/display/clip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sp {
namespace {

// A clip whose frame actions append "frame" entries to a log.
struct LoggingClip {
    // Declared before the clip, which is built with it and so must not outlive it.
    ClipScheduler scheduler;
    std::shared_ptr<Clip> clip;
    std::vector<int> log;

    explicit LoggingClip(int frames, std::vector<int> action_frames)
        : clip(std::make_shared<Clip>(scheduler, frames))
    {
        // The actions hold this, so a LoggingClip must stay where it was built; a copy's actions
        // would still write to the first one's log.
        for (int f : action_frames)
            clip->set_frame_action(f, [this, f] { log.push_back(f); });
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            scheduler.advance_all();
    }
};

TEST(Clip, PlaysFromCreationWhenFrameOneHasNoAction)
{
    LoggingClip c(5, { 3 });
    c.clip->begin();
    EXPECT_EQ(c.clip->current_frame(), 1);
    c.ticks(2);
    EXPECT_EQ(c.clip->current_frame(), 3);
    EXPECT_EQ(c.log, std::vector<int>({ 3 }));
}

TEST(Clip, WrapsToFrameOneAndEntersIt)
{
    LoggingClip c(3, { 1, 3 });
    c.clip->begin();
    c.ticks(3); // 2, 3, 1
    EXPECT_EQ(c.clip->current_frame(), 1);
    EXPECT_EQ(c.log, std::vector<int>({ 1, 3, 1 }));
}

TEST(Clip, OneFrameClipDoesNotReenterItsFrame)
{
    LoggingClip c(1, { 1 });
    c.clip->begin();
    c.ticks(5);
    EXPECT_EQ(c.log, std::vector<int>({ 1 }));
}

TEST(Clip, JumpToCurrentFrameRunsNoActionButJumpBackDoes)
{
    LoggingClip c(10, { 1, 4 });
    c.clip->begin();
    // Entering 4 logs it once. The next two jumps find the clip already there, so they only stop
    // it and set it playing again.
    c.clip->goto_and_stop(4);
    c.clip->goto_and_stop(4);
    c.clip->goto_and_play(4);
    EXPECT_EQ(c.log, std::vector<int>({ 1, 4 }));
    EXPECT_TRUE(c.clip->is_playing());
    c.ticks(1);
    c.clip->goto_and_play(4); // back to a frame left one tick ago
    c.clip->goto_and_stop(1);
    c.clip->goto_and_play(1); // already on frame 1: no action, plays on
    EXPECT_EQ(c.log, std::vector<int>({ 1, 4, 4, 1 }));
    c.ticks(1);
    EXPECT_EQ(c.clip->current_frame(), 2);
}

TEST(Clip, StoppedClipStaysAndStopInActionHolds)
{
    ClipScheduler scheduler;
    auto clip = std::make_shared<Clip>(scheduler, 10);
    // Captured by reference: a copy of the shared_ptr held in the clip's own action would keep the
    // clip alive for good.
    clip->set_frame_action(3, [&] { clip->stop(); });
    clip->begin();
    // Two ticks reach frame 3; without the stop, six would reach frame 7.
    for (int i = 0; i < 6; ++i)
        scheduler.advance_all();
    EXPECT_EQ(clip->current_frame(), 3);
    EXPECT_FALSE(clip->is_playing());
}

TEST(Clip, SelfNavigationTakesEffectAfterTheActionReturns)
{
    ClipScheduler scheduler;
    auto clip = std::make_shared<Clip>(scheduler, 10);
    std::vector<std::string> log;
    clip->set_frame_action(2, [&] {
        // The jump is only noted while the action runs, so the log line after it still sees frame
        // 2. Frame 7 is entered, and its action run, within the same tick.
        clip->goto_and_play(7);
        log.push_back("2 still at " + std::to_string(clip->current_frame()));
    });
    clip->set_frame_action(7, [&] { log.push_back("7"); });
    clip->begin();
    scheduler.advance_all();
    EXPECT_EQ(log, std::vector<std::string>({ "2 still at 2", "7" }));
    EXPECT_EQ(clip->current_frame(), 7);
    EXPECT_TRUE(clip->is_playing());
}

TEST(Clip, AnActionsJumpToItsOwnFrameDoesNotRunItAgain)
{
    ClipScheduler scheduler;
    auto clip = std::make_shared<Clip>(scheduler, 10);
    int runs = 0;
    // Counts as a jump to the current frame: no second run, but the stop still takes effect.
    clip->set_frame_action(3, [&] { ++runs, clip->goto_and_stop(3); });
    clip->begin();
    scheduler.advance_all();
    scheduler.advance_all();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clip->current_frame(), 3);
    EXPECT_FALSE(clip->is_playing());
    scheduler.advance_all();
    EXPECT_EQ(runs, 1);
}

TEST(Clip, EndlessJumpChainStopsInsteadOfHanging)
{
    ClipScheduler scheduler;
    auto clip = std::make_shared<Clip>(scheduler, 3);
    int runs = 0;
    // Frames 2 and 3 send the clip to each other without end, all inside one tick.
    clip->set_frame_action(2, [&] { ++runs, clip->goto_and_play(3); });
    clip->set_frame_action(3, [&] { ++runs, clip->goto_and_play(2); });
    clip->begin();
    scheduler.advance_all();
    EXPECT_EQ(runs, 64); // the chain is cut after 64 actions
}

TEST(Clip, ClipOffTheDisplayKeepsPlayingUntilStopped)
{
    ClipScheduler scheduler;
    auto parent = std::make_shared<Container>();
    auto clip = std::make_shared<Clip>(scheduler, 100);
    clip->begin();
    parent->add_child(clip);
    scheduler.advance_all();
    // Ticks come from the scheduler and not from the parent, and the local pointer keeps the clip
    // alive. Three ticks from frame 1 make 4.
    parent->remove_child(*clip);
    scheduler.advance_all();
    scheduler.advance_all();
    EXPECT_EQ(clip->current_frame(), 4);
    clip->stop();
    scheduler.advance_all();
    EXPECT_EQ(clip->current_frame(), 4);
}

TEST(Clip, ClipDestroyedByAnotherClipsActionIsSkipped)
{
    ClipScheduler scheduler;
    std::shared_ptr<Clip> victim;
    auto killer = std::make_shared<Clip>(scheduler, 5);
    victim = std::make_shared<Clip>(scheduler, 5);
    // Drops the only owner, so the victim is destroyed while the scheduler is in the middle of its
    // round. The scheduler must hold no ownership of its own, or the live count would stay at 2.
    killer->set_frame_action(2, [&] { victim.reset(); });
    killer->begin();
    victim->begin();
    scheduler.advance_all();
    scheduler.advance_all();
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(scheduler.live_count(), 1u);
}

TEST(Clip, UnbegunClipBeginsAtItsFirstTick)
{
    LoggingClip c(4, { 1, 2 });
    // The first tick is spent on beginning: it enters frame 1 and does not go on to 2.
    c.ticks(1);
    EXPECT_EQ(c.log, std::vector<int>({ 1 }));
    c.ticks(1);
    EXPECT_EQ(c.log, std::vector<int>({ 1, 2 }));
}

} // namespace
} // namespace sp
