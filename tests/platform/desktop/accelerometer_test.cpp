/*
 * Feeds accelerometer sources by hand and checks which samples reach their subscribers. A sample,
 * injected or produced by keys and update(), is posted to the attached loop, and handlers see it
 * once run_posted() runs. The tests therefore attach first, subscribe, and run the loop before
 * they look. Time is passed in as microseconds, so no test waits.
 */
#include "platform/desktop/desktop_accelerometer.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

// Turns a sample into short text, so that whole sequences compare as string lists. Three %g values
// take at most 13 characters each, so with commas and terminator they fit the buffer.
std::string show(Acceleration const& a)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g,%g,%g", a.x, a.y, a.z);
    return buffer;
}

TEST(DesktopAccelerometer, InjectedSamplesArriveThroughTheLoop)
{
    Loop loop;
    DesktopAccelerometer accelerometer(SensorPresence::Present);
    accelerometer.attach(loop);
    EXPECT_TRUE(accelerometer.is_supported());

    std::vector<std::string> first, second;
    auto a = accelerometer.subscribe([&](Acceleration const& s) { first.push_back(show(s)); });
    auto b = accelerometer.subscribe([&](Acceleration const& s) { second.push_back(show(s)); });
    accelerometer.inject({ 0.5, -0.25, -1 });
    EXPECT_TRUE(first.empty()) << "delivered before the loop ran";
    loop.run_posted();
    EXPECT_EQ(first, std::vector<std::string> { "0.5,-0.25,-1" });
    EXPECT_EQ(second, first);

    // Dropping the subscription object ends the subscription; only the first handler gets the next
    // sample.
    b.reset();
    accelerometer.inject({ 1, 1, 1 });
    loop.run_posted();
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 1u);
}

TEST(DesktopAccelerometer, AHandlerMayDropAnotherSubscription)
{
    Loop loop;
    DesktopAccelerometer accelerometer(SensorPresence::Present);
    accelerometer.attach(loop);
    std::unique_ptr<AccelerometerSource::Subscription> later;
    int later_samples = 0;
    // Runs before the later handler for the same sample, so the drop has to take effect in the
    // middle of the delivery.
    auto first = accelerometer.subscribe([&](Acceleration const&) { later.reset(); });
    later = accelerometer.subscribe([&](Acceleration const&) { ++later_samples; });
    accelerometer.inject({});
    loop.run_posted();
    EXPECT_EQ(later_samples, 0);
}

TEST(DesktopAccelerometer, AbsentSensorSendsNothing)
{
    Loop loop;
    DesktopAccelerometer accelerometer(SensorPresence::Absent);
    accelerometer.attach(loop);
    EXPECT_FALSE(accelerometer.is_supported());
    int samples = 0;
    auto s = accelerometer.subscribe([&](Acceleration const&) { ++samples; });
    accelerometer.inject({ 1, 0, 0 });
    accelerometer.key_down(SDLK_s, 0);
    // Thirty-one updates cover a second after the key press, so a shake would have had time to
    // show.
    for (Micros t = 0; t <= 1'000'000; t += 33'333)
        accelerometer.update(t);
    loop.run_posted();
    EXPECT_EQ(samples, 0);
}

TEST(DesktopAccelerometer, KeysShakeAndTilt)
{
    Loop loop;
    DesktopAccelerometer accelerometer(SensorPresence::Present);
    accelerometer.attach(loop);
    std::vector<std::string> samples;
    auto s = accelerometer.subscribe([&](Acceleration const& a) { samples.push_back(show(a)); });
    auto run_frames = [&](Micros from, Micros to) {
        // A step just over a thirtieth of a second, with the loop run after each update as in a
        // frame.
        for (Micros t = from; t < to; t += 33'334) {
            accelerometer.update(t);
            loop.run_posted();
        }
    };

    EXPECT_TRUE(accelerometer.key_down(SDLK_s, 0));
    EXPECT_TRUE(accelerometer.key_up(SDLK_s, 10'000));
    run_frames(0, 1'000'000);
    // The key was down for only 10 ms, yet the shake plays out in full: six samples alternating in
    // x and y, then one at rest.
    EXPECT_EQ(samples,
        (std::vector<std::string> { "1,1,-1", "-1,-1,-1", "1,1,-1", "-1,-1,-1", "1,1,-1", "-1,-1,-1", "0,0,-1" }));

    samples.clear();
    accelerometer.key_down(SDLK_LEFT, 1'000'000);
    accelerometer.key_down(SDLK_DOWN, 1'000'000);
    run_frames(1'000'000, 1'250'000);
    accelerometer.key_up(SDLK_LEFT, 1'250'000);
    accelerometer.key_up(SDLK_DOWN, 1'250'000);
    loop.run_posted();
    run_frames(1'250'000, 2'000'000);
    // Both arrows add up to one tilt, left in x and down in y. Eight updates fall within the 250
    // ms but only three samples arrive, so samples are spaced wider than frames; the release adds
    // a single one at rest.
    EXPECT_EQ(samples, (std::vector<std::string> { "-0.5,0.5,-1", "-0.5,0.5,-1", "-0.5,0.5,-1", "0,0,-1" }));

    EXPECT_FALSE(accelerometer.key_down(SDLK_a, 0));
}

TEST(SdlSensorAccelerometer, ReadingsInMetresPerSecondSquaredBecomeG)
{
    float const reading[3] = { 9.80665f, -4.903325f, 0 };
    // Divides by standard gravity, 9.80665: the first value becomes 1 g and -4.903325 becomes -0.5
    // g.
    auto g = SdlSensorAccelerometer::from_si(reading);
    EXPECT_NEAR(g.x, 1.0, 1e-6);
    EXPECT_NEAR(g.y, -0.5, 1e-6);
    EXPECT_NEAR(g.z, 0.0, 1e-6);
    // No sensor on a desktop machine: no support, no samples.
    Loop loop;
    SdlSensorAccelerometer sensor;
    sensor.attach(loop);
    EXPECT_FALSE(sensor.is_supported());
    int samples = 0;
    auto s = sensor.subscribe([&](Acceleration const&) { ++samples; });
    sensor.update();
    loop.run_posted();
    EXPECT_EQ(samples, 0);
}

} // namespace
} // namespace sp
