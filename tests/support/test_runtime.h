#pragma once

#include "platform/runtime.h"
#include "tests/support/fake_services.h"

#include <memory>
#include <string>

namespace sp::test {

struct TestRuntimeOptions {
    int width { 720 };
    int height { 1280 };
    std::uint64_t seed { 1 };
    std::string asset_dir { STARPICK_ASSET_DIR };
    std::string server_url { "http://content.test" };
    // false: the runtime is given no HTTP service and uses its null one,
    // which fails every request.
    bool network { true };
    // The desktop's emulated on-screen keyboard (RuntimeOptions); 0: tests
    // set the keyboard's inset on the stage themselves.
    double emulated_keyboard_share { 0 };
};

// A runtime on fake devices with frames driven by the test: no window, no
// real time. Advance it frame by frame or by milliseconds of app time.
class TestRuntime {
public:
    explicit TestRuntime(TestRuntimeOptions options = {});
    ~TestRuntime();

    Runtime& rt() { return *m_runtime; }
    // The content server's address the app is installed with.
    std::string const& server_url() const { return m_server_url; }
    Stage& stage() { return m_runtime->stage(); }

    // Runs `n` ticks.
    void frames(int n);
    // Lets `ms` of app time pass (whole frames; at least the time asked).
    void advance_ms(double ms);
    // Pointer input in device pixels, each followed by one tick.
    void press(double x, double y);
    void move(double x, double y);
    void release(double x, double y);
    void tap(double x, double y);
    // The automation's horizontal swipe (swipe_path): direction -1 left, +1
    // right; a press, six moves and a release, one tick each.
    void swipe(int direction);

    SeededRandom random;
    FakeHttp http;
    FakeFiles files;
    FakeAccelerometer accelerometer;
    FakeDevice device;
    FakeIdentifier identifier;
    FakeSound sound;
    FakeLifecycle lifecycle;
    RecordingEvents events;

private:
    std::unique_ptr<Runtime> m_runtime;
    std::string m_server_url;
};

} // namespace sp::test
