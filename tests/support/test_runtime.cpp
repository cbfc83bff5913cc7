/*
 * Builds a runtime on the fake services and turns a test's calls into ticks. Each pointer call
 * queues one event and ticks at once, so the event has been handed to a tick when the call
 * returns. Taps and swipes are made of these single steps.
 */
#include "tests/support/test_runtime.h"

#include "platform/display/gestures.h"

#include <cstdio>
#include <cstdlib>

namespace sp::test {

TestRuntime::TestRuntime(TestRuntimeOptions options)
    : random(options.seed)
    , m_server_url(options.server_url)
{
    Services services;
    services.http = options.network ? &http : nullptr;
    services.files = &files;
    services.accelerometer = &accelerometer;
    services.device = &device;
    services.identifier = &identifier;
    services.sound = &sound;
    services.lifecycle = &lifecycle;
    services.events = &events;
    RuntimeOptions ro;
    ro.device_width = options.width;
    ro.device_height = options.height;
    ro.asset_dir = options.asset_dir;
    ro.emulated_keyboard_share = options.emulated_keyboard_share;
    m_runtime = std::make_unique<Runtime>(ro, random, services);
    m_runtime->debug_sink = [](std::string const& m) {
        if (std::getenv("SP_TEST_DEBUG"))
            fprintf(stderr, "debug: %s\n", m.c_str());
    };
    // The loop belongs to the runtime, so the fakes can get it only once the runtime is built.
    http.attach(m_runtime->loop());
    files.attach(m_runtime->loop());
}

TestRuntime::~TestRuntime() = default;

void TestRuntime::frames(int n)
{
    for (int i = 0; i < n; ++i)
        m_runtime->tick();
}

void TestRuntime::advance_ms(double ms)
{
    // Ends on the first tick at or past the target. At 30 frames a second, 50 ms takes two ticks,
    // about 67 ms; 0 or less takes none.
    Micros target = m_runtime->now() + micros_from_ms(ms);
    while (m_runtime->now() < target)
        m_runtime->tick();
}

void TestRuntime::press(double x, double y)
{
    m_runtime->queue_input({ InputEvent::Kind::PointerDown, { x, y }, {} });
    m_runtime->tick();
}

void TestRuntime::move(double x, double y)
{
    m_runtime->queue_input({ InputEvent::Kind::PointerMove, { x, y }, {} });
    m_runtime->tick();
}

void TestRuntime::release(double x, double y)
{
    m_runtime->queue_input({ InputEvent::Kind::PointerUp, { x, y }, {} });
    m_runtime->tick();
}

void TestRuntime::tap(double x, double y)
{
    press(x, y);
    release(x, y);
}

void TestRuntime::swipe(int direction)
{
    auto path = swipe_path(m_runtime->options().device_width, m_runtime->options().device_height, direction);
    press(path.front().x, path.front().y);
    // The last point gets a move and then the release in the same place.
    for (std::size_t i = 1; i < path.size(); ++i)
        move(path[i].x, path[i].y);
    release(path.back().x, path.back().y);
}

} // namespace sp::test
