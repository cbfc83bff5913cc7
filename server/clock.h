// Sources of time and chance for the server, behind interfaces so that tests
// can advance time by hand and script draws.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace starpick::server {

// Seconds since 1970-01-01 00:00:00 UTC.
using UnixSeconds = std::int64_t;

// Tells the current time.
class Clock {
public:
    virtual ~Clock() = default;
    // The current time; may be called from any thread.
    virtual UnixSeconds now() const = 0;
};

// The wall clock of the machine.
class SystemClock final : public Clock {
public:
    UnixSeconds now() const override;
};

// Hands out uniform fractions for draws and random catches.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform value in [0, 1); may be called from any thread.
    virtual double next_fraction() = 0;
};

// A seeded Mersenne Twister guarded by a mutex.
class SystemRandom final : public RandomSource {
public:
    // Seeds from the operating system's entropy source.
    SystemRandom();
    double next_fraction() override;

private:
    std::mutex m_mutex {};
    std::mt19937_64 m_engine {};
    std::uniform_real_distribution<double> m_uniform { 0.0, 1.0 };
};

} // namespace starpick::server
