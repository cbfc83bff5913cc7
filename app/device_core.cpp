/*
 * Assembles the runtime around the services a build brings. The constructor keeps what is needed
 * later, and start() makes the sound player, fills in the service table and builds the runtime
 * from it. Nothing may call runtime() or stage() before start(), because m_runtime is still null
 * until then.
 */
#include "app/device_core.h"

#include "platform/desktop/masking.h"
#include "protocol/urls.h"

namespace starpick {

DeviceCore::DeviceCore(sp::EventLog& events, sp::SensorPresence accelerometer, std::uint64_t seed,
    std::function<void(std::string const&)> say)
    : m_events(&events)
    , m_say(std::move(say))
    , m_accelerometer(accelerometer)
    , m_lifecycle(events)
    , m_random(seed)
{
}

void DeviceCore::start(Parts const& parts, sp::RuntimeOptions const& options, sp::MixerSoundPlayer::Output sound)
{
    // A font failure is reported and start-up goes on.
    if (auto fonts = m_screen.fonts().check(); !fonts)
        say("fonts: " + fonts.error().message + " (texts are not drawn)");
    m_sound = std::make_unique<sp::MixerSoundPlayer>(options.asset_dir, *m_events, sound);

    sp::Services services;
    services.http = parts.http;
    services.files = parts.files;
    services.accelerometer = &m_accelerometer;
    services.device = parts.device;
    services.identifier = parts.identifier;
    services.sound = m_sound.get();
    services.lifecycle = &m_lifecycle;
    services.events = m_events;
    m_runtime = std::make_unique<sp::Runtime>(options, m_random, services);

    sp::Runtime& runtime = *m_runtime;
    // The loop is reached through the runtime, so whatever posts to it can be attached only after
    // the runtime has been made.
    if (parts.attach)
        parts.attach(runtime.loop());
    m_accelerometer.attach(runtime.loop());

    // Debug output with personal data hidden, whoever wrote it.
    runtime.debug_sink = [masked = urls::personal_parameters(), this](
                             std::string const& message) { say("[debug] " + sp::mask_query_values(message, masked)); };
    runtime.set_text_measurer(&m_screen.fonts());
    runtime.set_renderer(&m_screen.renderer());
}

} // namespace starpick
