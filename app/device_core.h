#pragma once

#include "platform/core/random.h"
#include "platform/desktop/desktop_accelerometer.h"
#include "platform/desktop/desktop_lifecycle.h"
#include "platform/desktop/mixer_sound_player.h"
#include "platform/desktop/sdl_screen.h"
#include "platform/runtime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace starpick {

// What the desktop device and the web device are both made of: the
// accelerometer, the lifecycle, the sound, the random source, the screen and
// the runtime on the services each build brings (Parts). A device holds one
// after its own services, so they outlive the runtime: module roots still talk
// to them while the display tree is taken down.
class DeviceCore {
public:
    // `say` shows a human message (standard error, the page's console).
    DeviceCore(sp::EventLog& events, sp::SensorPresence accelerometer, std::uint64_t seed,
        std::function<void(std::string const&)> say);
    DeviceCore(DeviceCore const&) = delete;
    DeviceCore& operator=(DeviceCore const&) = delete;

    // The services of one build.
    struct Parts {
        sp::HttpClient* http { nullptr };
        sp::FileStorage* files { nullptr };
        sp::DeviceServices* device { nullptr };
        sp::DeviceIdentifier* identifier { nullptr };
        // Hands the runtime's loop to the build's services that post to it.
        std::function<void(sp::Loop&)> attach;
    };
    // Makes the sound player and the runtime once the screen is open, and
    // says when the screen's fonts cannot draw. Debug output goes to `say`
    // with the claim's personal data masked.
    void start(Parts const& parts, sp::RuntimeOptions const& options, sp::MixerSoundPlayer::Output sound);

    sp::SdlScreen& screen() { return m_screen; }
    sp::Runtime& runtime() { return *m_runtime; }
    sp::Stage& stage() { return m_runtime->stage(); }
    sp::DesktopAccelerometer& accelerometer() { return m_accelerometer; }
    sp::DesktopLifecycle& lifecycle() { return m_lifecycle; }
    sp::EventLog& events() { return *m_events; }
    void say(std::string const& message) const { m_say(message); }

    // Draws the stage on the screen.
    void render() { m_screen.renderer().render(stage()); }

private:
    // Declared in the order they are made; taken down the other way: the
    // runtime, the sound, then the screen (SDL last).
    sp::EventLog* m_events;
    std::function<void(std::string const&)> m_say;
    sp::DesktopAccelerometer m_accelerometer;
    sp::DesktopLifecycle m_lifecycle;
    sp::SeededRandom m_random;
    sp::SdlScreen m_screen {};
    std::unique_ptr<sp::MixerSoundPlayer> m_sound {};
    std::unique_ptr<sp::Runtime> m_runtime {};
};

} // namespace starpick
