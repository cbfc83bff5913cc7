#pragma once

#include "app/device_core.h"
#include "platform/web/web_file_storage.h"
#include "platform/web/web_http_client.h"
#include "platform/web/web_page.h"
#include "platform/web/web_services.h"

#include <memory>
#include <string>

namespace starpick {

// Where the page keeps things: the storage the browser keeps (mounted by
// starpick-page.js before the app starts) and the app package and font
// loaded with the page.
namespace web_paths {
inline constexpr char const* data = "/data";
inline constexpr char const* assets = "/assets";
inline constexpr char const* font = "/fonts/wqy-microhei.ttc";
} // namespace web_paths

// The phone in the browser: the page's services (fetch, the browser's
// database, the random identifier, the reload that stands in for an
// installer) on the shared device core, its screen the canvas (the viewport
// in device pixels, portrait, the stage fitted into it when the page is
// resized or turned). Made by open(); the app is not installed yet.
class WebDevice {
public:
    static sp::Result<std::unique_ptr<WebDevice>> open();
    ~WebDevice();
    WebDevice(WebDevice const&) = delete;
    WebDevice& operator=(WebDevice const&) = delete;

    sp::Runtime& runtime() { return m_core.runtime(); }
    sp::Stage& stage() { return m_core.stage(); }
    sp::SdlScreen& screen() { return m_core.screen(); }
    sp::DesktopAccelerometer& accelerometer() { return m_core.accelerometer(); }
    sp::DesktopLifecycle& lifecycle() { return m_core.lifecycle(); }
    sp::EventLog& events() { return m_events; }
    int device_width() const { return m_device_width; }
    int device_height() const { return m_device_height; }

    // Draws the stage on the canvas.
    void render() { m_core.render(); }

private:
    WebDevice(int device_width, int device_height);
    sp::Result<void> open_screen();

    int m_device_width;
    int m_device_height;
    // The services first: they outlive the core's runtime.
    sp::WebEventLog m_events {};
    sp::web_page::DatabasePersistence m_persistence {};
    sp::WebFileStorage m_files;
    sp::web_page::FetchTransport m_transport {};
    sp::WebHttpClient m_http;
    sp::WebDeviceServices m_device_services;
    sp::WebIdentifier m_identifier;
    DeviceCore m_core;
};

} // namespace starpick
