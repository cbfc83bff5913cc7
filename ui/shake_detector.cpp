/*
 * Compares each accepted sample with the one accepted before it; that sample and its time are the
 * state kept between calls.
 */
#include "ui/shake_detector.h"

#include <cmath>

namespace starpick {

bool ShakeDetector::updateHandler(sp::Acceleration const& sample, sp::Micros now)
{
    std::int64_t const t = now / 1000;
    // An ignored sample leaves the state untouched. Past this check dt is at least 100, so the
    // division below cannot meet zero.
    if (t - lastUpdateTime < UPTATE_INTERVAL_TIME)
        return false;
    auto const dt = static_cast<double>(t - lastUpdateTime);
    lastUpdateTime = t;
    std::optional<sp::Acceleration> const previous = last;
    last = sample;
    if (!previous)
        return false;
    double const dx = sample.x - previous->x, dy = sample.y - previous->y, dz = sample.z - previous->z;
    // With the default threshold, a change of 1 over 100 ms gives 100, a shake; over 200 ms it
    // gives 50, none.
    return std::sqrt(dx * dx + dy * dy + dz * dz) / dt * 10000 >= SPEED_SHRESHOLD;
}

void ShakeDetector::reset()
{
    lastUpdateTime = 0;
    last.reset();
}

} // namespace starpick
