#pragma once

#include "platform/core/clock.h"

#include <functional>
#include <vector>

namespace sp {

class Timer;

// Keeps every live timer and fires the due ones on the frame tick.
class TimerScheduler {
public:
    TimerScheduler() = default;
    ~TimerScheduler();
    TimerScheduler(TimerScheduler const&) = delete;
    TimerScheduler& operator=(TimerScheduler const&) = delete;

    // Fires every running timer whose next tick is due at app time `now`.
    void update(Micros now);
    Micros now() const { return m_now; }
    // The app time timers started from now count from.
    void set_now(Micros now) { m_now = now; }

private:
    friend class Timer;
    void add(Timer* t);
    void remove(Timer* t);
    std::vector<Timer*> m_timers;
    Micros m_now { 0 };
};

// A timer with a period and a repeat count (0 = without end), driven by the
// loop's clock. Ticks come at start + period, start + 2 * period, ... (checked
// once a frame: a frame fires every tick that fell due since the last one, up
// to `max_catch_up`); after `repeat_count` ticks it stops and completes.
class Timer {
public:
    // The most ticks one frame makes up; a longer backlog is dropped.
    static constexpr int max_catch_up = 10;

    Timer(TimerScheduler& scheduler, double period_ms, int repeat_count = 0);
    ~Timer();
    Timer(Timer const&) = delete;
    Timer& operator=(Timer const&) = delete;

    // Starts counting a full period from now; does nothing while running.
    void start();
    // Stops; the count is kept.
    void stop();
    // Stops and sets the count back to 0.
    void reset();

    bool running() const { return m_running; }
    int current_count() const { return m_count; }
    double period_ms() const { return m_period_ms; }
    int repeat_count() const { return m_repeat; }

    std::function<void()> on_tick;
    std::function<void()> on_complete;

private:
    friend class TimerScheduler;
    // Returns false when the timer was destroyed by one of its own handlers.
    bool fire_due(Micros now);

    TimerScheduler* m_scheduler;
    double m_period_ms;
    int m_repeat;
    int m_count { 0 };
    bool m_running { false };
    Micros m_next { 0 };
    bool* m_alive_flag { nullptr };
};

} // namespace sp
