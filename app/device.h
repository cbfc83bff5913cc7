#pragma once

#include "app/device_core.h"
#include "app/options.h"
#include "platform/desktop/curl_http_client.h"
#include "platform/desktop/desktop_device_services.h"
#include "platform/desktop/desktop_file_storage.h"
#include "platform/desktop/desktop_identifier.h"
#include "platform/desktop/stdout_event_log.h"

#include <memory>
#include <string>

struct SDL_Window;

namespace starpick {

// The emulated phone: its services (libcurl's HTTP, the desktop's storage,
// identifier and native services) on the shared device core, its screen a
// window scaled to fit the monitor or an off-screen surface. Made by open();
// the app is not installed yet.
class DesktopDevice {
public:
    // Starts SDL and the services and makes the runtime. A failure's code is
    // the exit status: exit_status::no_display when a window is wanted and
    // none can be opened, else exit_status::failure.
    static sp::Result<std::unique_ptr<DesktopDevice>> open(AppOptions const& options);
    ~DesktopDevice();
    DesktopDevice(DesktopDevice const&) = delete;
    DesktopDevice& operator=(DesktopDevice const&) = delete;

    sp::Runtime& runtime() { return m_core.runtime(); }
    sp::Stage& stage() { return m_core.stage(); }
    sp::SdlScreen& screen() { return m_core.screen(); }
    sp::DesktopAccelerometer& accelerometer() { return m_core.accelerometer(); }
    sp::DesktopLifecycle& lifecycle() { return m_core.lifecycle(); }
    sp::DesktopDeviceServices& device_services() { return m_device_services; }
    sp::EventLog& events() { return m_events; }
    SDL_Window* window() { return m_core.screen().window(); }
    AppOptions const& options() const { return m_options; }

    // Draws the stage to the screen (the window, or the off-screen surface).
    void render() { m_core.render(); }
    // Renders the stage and writes the screen as a PNG file, its folders made;
    // emits "screenshot PATH".
    sp::Result<void> screenshot(std::string const& path);

private:
    explicit DesktopDevice(AppOptions const& options);
    // The screen: a window (open_window) or an off-screen surface.
    sp::Result<void> open_screen();
    sp::Result<void> open_window(sp::SdlScreen::FontFiles const& fonts);

    AppOptions m_options;
    // The services first: they outlive the core's runtime.
    sp::StdoutEventLog m_events {};
    sp::DesktopFileStorage m_files;
    sp::CurlHttpClient m_http;
    sp::DesktopDeviceServices m_device_services;
    sp::DesktopIdentifier m_identifier;
    DeviceCore m_core;
};

} // namespace starpick
