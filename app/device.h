#pragma once

#include "app/options.h"
#include "platform/core/random.h"
#include "platform/desktop/curl_http_client.h"
#include "platform/desktop/desktop_accelerometer.h"
#include "platform/desktop/desktop_device_services.h"
#include "platform/desktop/desktop_file_storage.h"
#include "platform/desktop/desktop_identifier.h"
#include "platform/desktop/desktop_lifecycle.h"
#include "platform/desktop/mixer_sound_player.h"
#include "platform/desktop/stdout_event_log.h"
#include "platform/render/fonts.h"
#include "platform/render/sdl_renderer.h"
#include "platform/render/sdl_surface.h"
#include "platform/runtime.h"

#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace starpick {

// The emulated phone: its services, its screen (a window scaled to fit the
// monitor, or an off-screen surface), the renderer and the runtime. Made by
// open(); the app is not installed yet.
class DesktopDevice {
public:
    // Starts SDL and the services and makes the runtime. A failure's code is
    // the exit status: exit_status::no_display when a window is wanted and
    // none can be opened, else exit_status::failure.
    static sp::Result<std::unique_ptr<DesktopDevice>> open(AppOptions const& options);
    ~DesktopDevice();
    DesktopDevice(DesktopDevice const&) = delete;
    DesktopDevice& operator=(DesktopDevice const&) = delete;

    sp::Runtime& runtime() { return *m_runtime; }
    sp::Stage& stage() { return m_runtime->stage(); }
    sp::SdlRenderer& renderer() { return *m_renderer; }
    sp::DesktopAccelerometer& accelerometer() { return m_accelerometer; }
    sp::DesktopLifecycle& lifecycle() { return m_lifecycle; }
    sp::DesktopDeviceServices& device_services() { return m_device_services; }
    sp::EventLog& events() { return m_events; }
    SDL_Window* window() const { return m_window; }
    AppOptions const& options() const { return m_options; }

    // Draws the stage to the screen (the window, or the off-screen surface).
    void render();
    // Renders the stage and writes the screen as a PNG file, its folders made;
    // emits "screenshot PATH".
    sp::Result<void> screenshot(std::string const& path);

private:
    explicit DesktopDevice(AppOptions const& options);
    // The screen: a window (open_window) or an off-screen surface
    // (open_surface), with its renderer and fonts.
    sp::Result<void> open_screen();
    sp::Result<void> open_window();
    sp::Result<void> open_surface();

    AppOptions m_options;
    // The services outlive the runtime: module roots still talk to them while
    // the display tree is taken down.
    sp::StdoutEventLog m_events {};
    sp::DesktopFileStorage m_files;
    sp::CurlHttpClient m_http;
    sp::DesktopAccelerometer m_accelerometer;
    sp::DesktopDeviceServices m_device_services;
    sp::DesktopIdentifier m_identifier;
    sp::DesktopLifecycle m_lifecycle;
    std::unique_ptr<sp::MixerSoundPlayer> m_sound {};
    sp::SeededRandom m_random;

    bool m_sdl_started { false };
    SDL_Window* m_window { nullptr };
    sp::SurfacePtr m_surface {};
    SDL_Renderer* m_sdl_renderer { nullptr };
    std::unique_ptr<sp::Fonts> m_fonts {};
    std::unique_ptr<sp::SdlRenderer> m_renderer {};
    std::unique_ptr<sp::Runtime> m_runtime {};
};

} // namespace starpick
