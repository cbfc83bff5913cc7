#pragma once

#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "platform/device/sensors.h"

#include <SDL_keycode.h>

#include <functional>
#include <memory>
#include <vector>

struct _SDL_Sensor;

namespace sp {

// The subscribers of one accelerometer. A sample is posted to the loop and
// reaches, on the loop thread, every subscriber present when it runs.
class AccelerometerSubscribers {
public:
    AccelerometerSubscribers();
    // A new subscription; dropping it stops the samples (also from a handler).
    std::unique_ptr<AccelerometerSource::Subscription> add(std::function<void(Acceleration const&)> on_sample);
    // Posts one sample for the subscribers.
    void post(Loop& loop, Acceleration sample);

    // The list itself, shared with the subscriptions and the posted samples.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Whether a device has an accelerometer.
enum class SensorPresence { Present, Absent };

// The desktop's accelerometer: samples come from the automation (inject) and
// the keyboard. S shakes: six samples 100 ms apart alternating between
// (+1, +1, -1) g and (-1, -1, -1) g, then the resting sample. Arrow keys tilt:
// while any is held a sample every 100 ms of ±0.5 g on x (left/right) and y
// (up/down) with z = -1; on release the resting sample (0, 0, -1).
// An absent sensor reports no support and sends nothing.
class DesktopAccelerometer final : public AccelerometerSource {
public:
    static constexpr Acceleration resting { 0, 0, -1 };

    explicit DesktopAccelerometer(SensorPresence presence);
    // The loop samples are posted to; once, before the first sample.
    void attach(Loop& loop) { m_loop = &loop; }

    bool is_supported() const override { return m_presence == SensorPresence::Present; }
    std::unique_ptr<Subscription> subscribe(std::function<void(Acceleration const&)> on_sample) override;

    // Sends one sample to every subscriber (posted to the loop).
    void inject(Acceleration sample);
    // Keyboard input; returns true when the key belongs to the accelerometer.
    bool key_down(SDL_Keycode key, Micros now);
    bool key_up(SDL_Keycode key, Micros now);
    // Sends the keyboard's due samples; called once a frame with the app time.
    void update(Micros now);

private:
    Acceleration tilt() const;

    SensorPresence m_presence;
    Loop* m_loop { nullptr };
    AccelerometerSubscribers m_subscribers {};
    std::vector<Acceleration> m_burst {};
    Micros m_next_sample { 0 };
    bool m_left { false }, m_right { false }, m_up { false }, m_down { false };
};

// The phone's accelerometer through SDL's sensor API, readings in m/s² turned
// into g. It needs SDL's sensor subsystem; where there is no sensor (a desktop
// machine) it reports no support.
class SdlSensorAccelerometer final : public AccelerometerSource {
public:
    SdlSensorAccelerometer();
    ~SdlSensorAccelerometer() override;
    SdlSensorAccelerometer(SdlSensorAccelerometer const&) = delete;
    SdlSensorAccelerometer& operator=(SdlSensorAccelerometer const&) = delete;
    void attach(Loop& loop) { m_loop = &loop; }

    bool is_supported() const override { return m_sensor != nullptr; }
    std::unique_ptr<Subscription> subscribe(std::function<void(Acceleration const&)> on_sample) override;
    // Reads the sensor and sends the sample; called once a frame.
    void update();

    // A reading in m/s² as a sample in units of standard gravity.
    static Acceleration from_si(float const (&reading)[3]);

private:
    _SDL_Sensor* m_sensor { nullptr };
    bool m_started { false };
    Loop* m_loop { nullptr };
    AccelerometerSubscribers m_subscribers {};
};

} // namespace sp
