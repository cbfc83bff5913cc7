/*
 * Feeds accelerometer samples to subscribers from two sources, the keyboard or injected samples
 * and a sensor opened through SDL. Both sources hand each sample to a shared subscriber list,
 * which posts it to the loop, so handlers run on a later loop step and not inside the call that
 * produced the sample. Key events only change state and set when the next sample is due; the
 * per-frame update then sends it, except that releasing the last arrow can send the resting sample
 * directly. A loop must be attached before a supported keyboard source sends anything.
 */
#include "platform/desktop/desktop_accelerometer.h"

#include "base/assert.h"

#include <SDL.h>

#include <algorithm>

namespace sp {

struct AccelerometerSubscribers::State {
    struct Entry {
        std::uint64_t id;
        std::function<void(Acceleration const&)> handler;
    };
    std::vector<Entry> entries;
    // Ids only count up and are not reused, so the id of a dropped subscription cannot match a
    // later entry.
    std::uint64_t next_id { 1 };

    bool has(std::uint64_t id) const
    {
        return std::any_of(entries.begin(), entries.end(), [&](auto& e) { return e.id == id; });
    }
};

namespace {

// Removes its entry from the list when destroyed. The weak pointer lets it outlive the
// accelerometer: once the list is gone, there is nothing left to remove.
class SubscriptionOf final : public AccelerometerSource::Subscription {
public:
    SubscriptionOf(std::weak_ptr<AccelerometerSubscribers::State> state, std::uint64_t id)
        : m_state(std::move(state))
        , m_id(id)
    {
    }
    ~SubscriptionOf() override
    {
        if (auto state = m_state.lock())
            std::erase_if(state->entries, [&](auto& e) { return e.id == m_id; });
    }

private:
    std::weak_ptr<AccelerometerSubscribers::State> m_state;
    std::uint64_t m_id;
};

constexpr Micros sample_interval = 100'000;
constexpr int burst_length = 6;

} // namespace

AccelerometerSubscribers::AccelerometerSubscribers()
    : m_state(std::make_shared<State>())
{
}

std::unique_ptr<AccelerometerSource::Subscription> AccelerometerSubscribers::add(
    std::function<void(Acceleration const&)> on_sample)
{
    std::uint64_t id = m_state->next_id++;
    m_state->entries.push_back({ id, std::move(on_sample) });
    return std::make_unique<SubscriptionOf>(m_state, id);
}

void AccelerometerSubscribers::post(Loop& loop, Acceleration sample)
{
    // The task holds the list weakly, so a sample still queued when the accelerometer is destroyed
    // reaches nobody. While it runs, the locked pointer keeps the list alive even if a handler
    // destroys the accelerometer.
    loop.post([weak = std::weak_ptr<State>(m_state), sample] {
        auto state = weak.lock();
        if (!state)
            return;
        // A handler may drop its own or another subscription: each entry is
        // checked again just before it is called.
        auto snapshot = state->entries;
        // Iterating the copy keeps this loop valid when a handler adds or drops subscriptions, and
        // keeps the running handler alive if it drops its own. A subscriber added by a handler
        // first hears the next sample.
        for (auto& entry : snapshot) {
            if (state->has(entry.id))
                entry.handler(sample);
        }
    });
}

DesktopAccelerometer::DesktopAccelerometer(SensorPresence presence)
    : m_presence(presence)
{
}

std::unique_ptr<AccelerometerSource::Subscription> DesktopAccelerometer::subscribe(
    std::function<void(Acceleration const&)> on_sample)
{
    return m_subscribers.add(std::move(on_sample));
}

void DesktopAccelerometer::inject(Acceleration sample)
{
    // Tested before the assertion, so an absent sensor needs no loop.
    if (!is_supported())
        return;
    SP_ASSERT(m_loop != nullptr);
    m_subscribers.post(*m_loop, sample);
}

Acceleration DesktopAccelerometer::tilt() const
{
    // Opposite arrows cancel out: left and right together give x = 0, while right and down give
    // (0.5, 0.5, -1).
    return { (m_right ? 0.5 : 0.0) - (m_left ? 0.5 : 0.0), (m_down ? 0.5 : 0.0) - (m_up ? 0.5 : 0.0), -1 };
}

bool DesktopAccelerometer::key_down(SDL_Keycode key, Micros now)
{
    switch (key) {
    case SDLK_s:
        // Taken from the back: the burst first, then the resting sample.
        m_burst.assign(1, resting);
        // Filled from i = 5 down to 0, so the last element, sent first, is i = 0 with sign +1,
        // then i = 1 with -1, and so on. Pressing S again replaces whatever was left of the
        // earlier burst.
        for (int i = burst_length - 1; i >= 0; --i) {
            double sign = i % 2 == 0 ? 1.0 : -1.0;
            m_burst.push_back({ sign, sign, -1 });
        }
        m_next_sample = now;
        return true;
    case SDLK_LEFT:
        m_left = true;
        break;
    case SDLK_RIGHT:
        m_right = true;
        break;
    case SDLK_UP:
        m_up = true;
        break;
    case SDLK_DOWN:
        m_down = true;
        break;
    default:
        return false;
    }
    // Due now, so the next update sends a sample without waiting out the interval.
    m_next_sample = now;
    return true;
}

bool DesktopAccelerometer::key_up(SDL_Keycode key, Micros now)
{
    bool* held = nullptr;
    switch (key) {
    case SDLK_LEFT:
        held = &m_left;
        break;
    case SDLK_RIGHT:
        held = &m_right;
        break;
    case SDLK_UP:
        held = &m_up;
        break;
    case SDLK_DOWN:
        held = &m_down;
        break;
    // Releasing S changes nothing: the burst plays to its end, but the key still counts as
    // handled.
    case SDLK_s:
        return true;
    default:
        return false;
    }
    *held = false;
    // With a burst still queued no resting sample is needed here, since the burst ends with one.
    if (!m_left && !m_right && !m_up && !m_down && m_burst.empty())
        inject(resting);
    m_next_sample = now + sample_interval;
    return true;
}

void DesktopAccelerometer::update(Micros now)
{
    if (now < m_next_sample)
        return;
    // A burst takes precedence over held arrows; tilt samples resume once it is empty.
    if (!m_burst.empty()) {
        inject(m_burst.back());
        m_burst.pop_back();
    } else if (m_left || m_right || m_up || m_down) {
        inject(tilt());
    } else {
        return;
    }
    // Counted from this frame and not from the missed due time, so a late frame causes no catch-up
    // samples: one due at 100 ms but sent at 130 ms puts the next at 230 ms.
    m_next_sample = now + sample_interval;
}

SdlSensorAccelerometer::SdlSensorAccelerometer()
{
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0)
        return;
    // Remembered apart from the sensor, because the subsystem must be quit even when no
    // accelerometer was found.
    m_started = true;
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
            // A sensor that fails to open leaves the pointer null and the search goes on to the
            // next one.
            m_sensor = SDL_SensorOpen(i);
            if (m_sensor)
                break;
        }
    }
}

SdlSensorAccelerometer::~SdlSensorAccelerometer()
{
    // The sensor has to be closed before its subsystem is shut down.
    if (m_sensor)
        SDL_SensorClose(m_sensor);
    if (m_started)
        SDL_QuitSubSystem(SDL_INIT_SENSOR);
}

std::unique_ptr<AccelerometerSource::Subscription> SdlSensorAccelerometer::subscribe(
    std::function<void(Acceleration const&)> on_sample)
{
    return m_subscribers.add(std::move(on_sample));
}

Acceleration SdlSensorAccelerometer::from_si(float const (&reading)[3])
{
    return { reading[0] / SDL_STANDARD_GRAVITY, reading[1] / SDL_STANDARD_GRAVITY, reading[2] / SDL_STANDARD_GRAVITY };
}

void SdlSensorAccelerometer::update()
{
    if (!m_sensor || !m_loop)
        return;
    // Refreshes SDL's stored readings, which the call below only copies out. A failed read sends
    // no sample.
    SDL_SensorUpdate();
    float reading[3] {};
    if (SDL_SensorGetData(m_sensor, reading, 3) == 0)
        m_subscribers.post(*m_loop, from_si(reading));
}

} // namespace sp
