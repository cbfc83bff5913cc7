// The shake detector on samples at chosen app times (microseconds).

#include "ui/shake_detector.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

TEST(ShakeDetector, LooksAtSamples100msApartAndMeasuresTheChangePerTime)
{
    struct Step {
        sp::Micros at;
        double x; // y 0, z -1
        bool shake;
        std::int64_t last_time; // ms, after the sample
        double last_x;
    };
    constexpr Step steps[] = {
        { 99'999, 5, false, 0, 0 }, // sooner than 100 ms after 0: ignored, nothing recorded
        { 100'000, 0, false, 100, 0 }, // the first looked at only records
        { 199'999, 9, false, 100, 0 }, // 99 whole ms later: ignored
        { 200'000, 0.6, true, 200, 0.6 }, // 0.6 g in 100 ms: speed 60, the threshold
        { 300'999, 1.19, false, 300, 1.19 }, // 0.59 g in 100 ms: speed 59
        { 500'000, 2.39, true, 500, 2.39 }, // 1.2 g in 200 ms: speed 60
    };
    ShakeDetector detector;
    for (auto const& s : steps) {
        SCOPED_TRACE(s.at);
        EXPECT_EQ(detector.updateHandler({ s.x, 0, -1 }, s.at), s.shake);
        EXPECT_EQ(detector.lastUpdateTime, s.last_time);
        EXPECT_EQ(detector.last.has_value() ? detector.last->x : 0, s.last_x);
    }
    // After a reset the next sample only records again, however strong.
    detector.reset();
    EXPECT_FALSE(detector.updateHandler({ 50, 0, -1 }, 600'000));
    EXPECT_EQ(detector.lastUpdateTime, 600);
    EXPECT_TRUE(detector.updateHandler({ 49.4, 0, -1 }, 700'000)); // 0.6 g in 100 ms
}

} // namespace
} // namespace starpick
