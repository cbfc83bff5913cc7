#pragma once

#include <functional>
#include <memory>

namespace sp {

// One accelerometer sample, in units of standard gravity.
struct Acceleration {
    double x { 0 }, y { 0 }, z { 0 };
};

// The device's accelerometer. Each user holds its own subscription; samples
// arrive on the loop thread.
class AccelerometerSource {
public:
    virtual ~AccelerometerSource() = default;
    virtual bool is_supported() const = 0;

    class Subscription {
    public:
        virtual ~Subscription() = default;
    };
    // Delivers samples to `on_sample` until the subscription is dropped. Without a
    // sensor no samples come.
    virtual std::unique_ptr<Subscription> subscribe(std::function<void(Acceleration const&)> on_sample) = 0;
};

} // namespace sp
