/*
 * Drives timers through a scheduler whose clock is moved by hand, so each result depends on the
 * given microsecond times and not on real time. A timer is bound to its scheduler when it is
 * built, is started, and then ticks from inside update(), which calls on_tick and, once a repeat
 * count is used up, on_complete. The cases cover when ticks fall, how several due ticks are made
 * up in one update, and what happens when a handler stops or destroys the timer that is calling
 * it.
 */
#include "platform/anim/timer.h"

#include <gtest/gtest.h>

#include <memory>

namespace sp {
namespace {

// Runs frames of 1/30 s up to `until_ms`.
void run(TimerScheduler& s, double until_ms, std::int64_t& frame)
{
    // The limit is an absolute time and is included: a frame at exactly until_ms still runs. The
    // caller keeps the frame counter, so a later call goes on from where the last one ended. Each
    // time is worked out from the index, so rounding does not add up, and the counter is already
    // one ahead while handlers run.
    while (frame * 1'000'000 / 30 <= micros_from_ms(until_ms))
        s.update(frame++ * 1'000'000 / 30);
}

TEST(Timer, RepeatCountStopsAndCompletes)
{
    struct Case {
        int repeat;
        double run_ms;
        int ticks;
        bool completed;
    };
    // A repeat of 0 means no end: five ticks in 5000 ms and the timer still runs. The fifth falls
    // on frame 150, exactly 5000 ms, which the included limit lets through. With 10 repeats and
    // 2500 ms just two periods have passed, so completion must not be reported.
    for (Case c : { Case { 1, 5000, 1, true }, Case { 3, 5000, 3, true }, Case { 0, 5000, 5, false },
             Case { 10, 2500, 2, false } }) {
        TimerScheduler s;
        std::int64_t frame = 0;
        Timer t(s, 1000, c.repeat);
        int ticks = 0;
        bool completed = false;
        t.on_tick = [&] { ++ticks; };
        t.on_complete = [&] { completed = true; };
        t.start();
        run(s, c.run_ms, frame);
        EXPECT_EQ(ticks, c.ticks) << "repeat " << c.repeat;
        EXPECT_EQ(completed, c.completed) << "repeat " << c.repeat;
        EXPECT_EQ(t.running(), !c.completed) << "repeat " << c.repeat;
    }
}

TEST(Timer, TicksOnTheFrameThePeriodEnds)
{
    TimerScheduler s;
    std::int64_t frame = 0;
    s.set_now(0);
    Timer t(s, 2000);
    std::int64_t fired_at = -1;
    t.on_tick = [&] {
        // Keeps the first tick only. The counter was raised before update() began, so the frame
        // now running is frame - 1.
        if (fired_at < 0)
            fired_at = frame - 1;
    };
    t.start();
    run(s, 3000, frame);
    EXPECT_EQ(fired_at, 60); // 2000 ms at 30 frames a second, exactly
}

TEST(Timer, APeriodShorterThanAFrameFiresAsOftenAsItElapsedUpToTheCatchUpCap)
{
    struct Case {
        double period_ms;
        int repeat;
        int frames; // frames run after the start at 0, 1/30 s each
        int ticks;
        bool completed;
    };
    // Without the cap the count is the elapsed time divided by the period, rounded down: 966.7 /
    // 25 gives 38. The cap allows at most 10 ticks in one update.
    constexpr Case cases[] = {
        { 25, 40, 1, 1, false }, // 33.3 ms: one tick due
        { 25, 40, 2, 2, false }, // 66.7 ms: two
        { 25, 40, 3, 4, false }, // 100 ms: four
        { 25, 40, 29, 38, false }, // 966.7 ms
        { 25, 40, 30, 40, true }, // forty 25 ms ticks take exactly 1 s
        { 25, 40, 45, 40, true }, { 10, 0, 3, 10, false }, // 3 or 4 a frame, all made up
        { 100, 0, 3, 1, false }, // a longer period is untouched
        { 1, 0, 1, 10, false }, // 33 due, the cap makes up 10
        { 1, 0, 3, 30, false }, // and the backlog is dropped each frame
    };
    for (Case const& c : cases) {
        TimerScheduler s;
        Timer t(s, c.period_ms, c.repeat);
        int ticks = 0;
        bool completed = false;
        t.on_tick = [&] { ++ticks; };
        t.on_complete = [&] { completed = true; };
        t.start();
        // Multiplying before dividing keeps frame 3 at exactly 100000 µs. Adding up steps of 33333
        // µs would give 99999 and miss the fourth 25 ms tick.
        for (std::int64_t frame = 1; frame <= c.frames; ++frame)
            s.update(frame * 1'000'000 / 30);
        EXPECT_EQ(ticks, c.ticks) << c.period_ms << " ms, " << c.frames << " frames";
        EXPECT_EQ(t.current_count(), c.ticks) << c.period_ms << " ms, " << c.frames << " frames";
        EXPECT_EQ(completed, c.completed) << c.period_ms << " ms, " << c.frames << " frames";
    }
}

TEST(Timer, ACatchUpEndsWhenATickStopsOrDestroysItsTimer)
{
    TimerScheduler s;
    Timer stopped(s, 5);
    int stopped_ticks = 0;
    stopped.on_tick = [&] {
        // The second of six due ticks stops the timer, so the remaining four must be dropped
        // although they were already due.
        if (++stopped_ticks == 2)
            stopped.stop();
    };
    auto destroyed = std::make_unique<Timer>(s, 5);
    int destroyed_ticks = 0;
    destroyed->on_tick = [&] {
        // Counted before the reset, since the reset may take this handler away together with its
        // timer.
        ++destroyed_ticks;
        destroyed.reset();
    };
    stopped.start();
    destroyed->start();
    s.update(1'000'000 / 30); // six ticks due for each
    EXPECT_EQ(stopped_ticks, 2);
    EXPECT_FALSE(stopped.running());
    EXPECT_EQ(destroyed_ticks, 1);
    EXPECT_EQ(destroyed, nullptr);
}

TEST(Timer, StopResetAndRestart)
{
    TimerScheduler s;
    std::int64_t frame = 0;
    Timer t(s, 100);
    int ticks = 0;
    t.on_tick = [&] { ++ticks; };
    t.start();
    run(s, 250, frame);
    EXPECT_EQ(ticks, 2);
    t.stop();
    run(s, 1000, frame);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(t.current_count(), 2);
    // stop() keeps the count and reset() clears it. The variable ticks belongs to the test and
    // goes on counting across both.
    t.reset();
    EXPECT_EQ(t.current_count(), 0);
    t.start();
    // The restart happens at 1000 ms, so one tick falls at 1100 ms and the next would be due at
    // 1200 ms, past the limit. Time spent stopped earns no ticks.
    run(s, 1150, frame);
    EXPECT_EQ(ticks, 3);
}

TEST(Timer, HandlerMayDestroyItsOwnTimer)
{
    TimerScheduler s;
    std::int64_t frame = 0;
    // With a repeat of 1 the completion would follow this very tick, so the scheduler must notice
    // that the timer is gone before it reports the end.
    auto t = std::make_unique<Timer>(s, 100, 1);
    bool completed = false;
    t->on_tick = [&] { t.reset(); };
    t->on_complete = [&] { completed = true; };
    t->start();
    run(s, 500, frame);
    EXPECT_EQ(t, nullptr);
    EXPECT_FALSE(completed);
}

TEST(Timer, OneShotStoppedByItsOwnTickFiresOncePerStart)
{
    TimerScheduler s;
    std::int64_t frame = 0;
    // Without a repeat count the timer goes on repeating: 10 s would give five ticks of 2000 ms.
    // Stopping in the handler leaves one for each start.
    Timer t(s, 2000);
    int ticks = 0;
    t.on_tick = [&] {
        ++ticks;
        t.stop();
    };
    t.start();
    run(s, 10000, frame);
    EXPECT_EQ(ticks, 1);
    t.start();
    run(s, 20000, frame);
    EXPECT_EQ(ticks, 2);
}

} // namespace
} // namespace sp
