#pragma once

#include <chrono>
#include <cstdint>

namespace sp {

// Time in whole microseconds. Frame times are kept exact (frame n starts at
// n * 1'000'000 / 30 us), so clips and tweens never drift.
using Micros = std::int64_t;

constexpr Micros micros_from_ms(double ms) { return static_cast<Micros>(ms * 1000.0 + (ms >= 0 ? 0.5 : -0.5)); }
constexpr double ms_from_micros(Micros us) { return static_cast<double>(us) / 1000.0; }

// A running clock. The desktop device paces frames by it; tests use ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since an arbitrary fixed start; never goes backwards.
    virtual Micros now() const = 0;
};

// The machine's monotonic clock.
class SystemClock final : public Clock {
public:
    Micros now() const override
    {
        auto d = std::chrono::steady_clock::now() - m_start;
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    }

private:
    std::chrono::steady_clock::time_point m_start { std::chrono::steady_clock::now() };
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    Micros now() const override { return m_now; }
    void advance(Micros us) { m_now += us; }
    void set(Micros us) { m_now = us; }

private:
    Micros m_now { 0 };
};

} // namespace sp
