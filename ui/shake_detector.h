#pragma once

#include "platform/core/clock.h"
#include "platform/device/sensors.h"

#include <cstdint>
#include <optional>

namespace starpick {

// Tells shakes in the accelerometer's samples, for the main screen and the
// demo alike. Times are whole milliseconds of app time. A sample less than
// UPTATE_INTERVAL_TIME after the last one looked at is ignored; the first one
// looked at only records; every later one is a shake when its change from the
// last, per time, reaches SPEED_SHRESHOLD: |a - last| / dt * 10000.
struct ShakeDetector {
    static constexpr std::int64_t UPTATE_INTERVAL_TIME = 100; // ms between samples looked at
    double SPEED_SHRESHOLD { 60 };
    std::int64_t lastUpdateTime { 0 }; // when the last sample looked at came, ms
    std::optional<sp::Acceleration> last {}; // the last sample looked at

    // Looks at a sample that arrives at app time `now`; true for a shake.
    bool updateHandler(sp::Acceleration const& sample, sp::Micros now);
    // Forgets the last sample: the next one looked at only records.
    void reset();
};

} // namespace starpick
