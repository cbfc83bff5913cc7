/*
 * Reads the system clock in whole seconds and draws random fractions from one seeded engine.
 */
#include "server/clock.h"

#include <chrono>

namespace starpick::server {

UnixSeconds SystemClock::now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SystemRandom::SystemRandom()
{
    std::random_device device;
    std::seed_seq seed { device(), device(), device(), device() };
    m_engine.seed(seed);
}

double SystemRandom::next_fraction()
{
    // A draw changes the engine's state, so concurrent callers must take turns.
    std::lock_guard lock(m_mutex);
    return m_uniform(m_engine);
}

} // namespace starpick::server
