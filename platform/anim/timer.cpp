#include "platform/anim/timer.h"

#include "base/assert.h"

#include <algorithm>

namespace sp {

void TimerScheduler::add(Timer* t) { m_timers.push_back(t); }

void TimerScheduler::remove(Timer* t)
{
    auto it = std::find(m_timers.begin(), m_timers.end(), t);
    if (it != m_timers.end())
        *it = nullptr;
}

TimerScheduler::~TimerScheduler()
{
    for (Timer* t : m_timers) {
        if (t)
            t->m_scheduler = nullptr;
    }
}

void TimerScheduler::update(Micros now)
{
    m_now = now;
    // Timers made by handlers during this pass wait for the next one.
    std::size_t count = m_timers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (Timer* t = m_timers[i])
            t->fire_due(now);
    }
    std::erase(m_timers, nullptr);
}

Timer::Timer(TimerScheduler& scheduler, double period_ms, int repeat_count)
    : m_scheduler(&scheduler)
    , m_period_ms(period_ms)
    , m_repeat(std::max(0, repeat_count))
{
    m_scheduler->add(this);
}

Timer::~Timer()
{
    if (m_alive_flag)
        *m_alive_flag = false;
    if (m_scheduler)
        m_scheduler->remove(this);
}

void Timer::start()
{
    if (m_running)
        return;
    if (m_repeat > 0 && m_count >= m_repeat)
        m_count = 0;
    m_running = true;
    m_next = (m_scheduler ? m_scheduler->now() : 0) + micros_from_ms(m_period_ms);
}

void Timer::stop() { m_running = false; }

void Timer::reset()
{
    m_running = false;
    m_count = 0;
}

bool Timer::fire_due(Micros now)
{
    // A period shorter than a frame fires as many times as it has elapsed, so
    // a count of ticks lasts its period times the count at any frame rate. At
    // most `max_catch_up` ticks are made up in one pass; ticks beyond that are
    // dropped and the next one counts a full period from now.
    bool alive = true;
    m_alive_flag = &alive;
    Micros period = std::max<Micros>(1, micros_from_ms(m_period_ms));
    for (int fired = 0; m_running && now >= m_next; ++fired) {
        if (fired == max_catch_up) {
            m_next = now + period;
            break;
        }
        ++m_count;
        m_next += period;
        bool finished = m_repeat > 0 && m_count >= m_repeat;
        if (finished)
            m_running = false;
        if (on_tick) {
            auto handler = on_tick;
            handler();
        }
        if (!alive)
            return false;
        if (finished && on_complete) {
            auto handler = on_complete;
            handler();
        }
        if (!alive)
            return false;
    }
    m_alive_flag = nullptr;
    return true;
}

} // namespace sp
