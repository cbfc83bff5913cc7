#pragma once

#include "platform/core/random.h"
#include "platform/desktop/desktop_accelerometer.h"
#include "platform/desktop/desktop_identifier.h"
#include "platform/desktop/desktop_lifecycle.h"
#include "platform/desktop/mixer_sound_player.h"
#include "platform/render/fonts.h"
#include "platform/render/sdl_renderer.h"
#include "platform/runtime.h"
#include "platform/web/web_file_storage.h"
#include "platform/web/web_http_client.h"
#include "platform/web/web_page.h"
#include "platform/web/web_services.h"

#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace starpick {

// Where the page keeps things: the storage the browser keeps (mounted by
// starpick-page.js before the app starts) and the app package and font
// loaded with the page.
namespace web_paths {
inline constexpr char const* data = "/data";
inline constexpr char const* assets = "/assets";
inline constexpr char const* font = "/fonts/wqy-microhei.ttc";
} // namespace web_paths

// The phone in the browser: the page's services, the canvas (the viewport in
// device pixels, portrait, the stage scaled into it when the page is resized
// or turned) with its renderer, and the runtime. Made by open(); the app is
// not installed yet.
class WebDevice {
public:
    static sp::Result<std::unique_ptr<WebDevice>> open();
    ~WebDevice();
    WebDevice(WebDevice const&) = delete;
    WebDevice& operator=(WebDevice const&) = delete;

    sp::Runtime& runtime() { return *m_runtime; }
    sp::Stage& stage() { return m_runtime->stage(); }
    sp::DesktopAccelerometer& accelerometer() { return m_accelerometer; }
    sp::DesktopLifecycle& lifecycle() { return m_lifecycle; }
    sp::EventLog& events() { return m_events; }
    int device_width() const { return m_device_width; }
    int device_height() const { return m_device_height; }

    // Draws the stage on the canvas.
    void render();

private:
    WebDevice(int device_width, int device_height);
    sp::Result<void> open_screen();

    int m_device_width;
    int m_device_height;
    // The services outlive the runtime: module roots still talk to them while
    // the display tree is taken down.
    sp::WebEventLog m_events {};
    sp::web_page::DatabasePersistence m_persistence {};
    sp::WebFileStorage m_files;
    sp::web_page::FetchTransport m_transport {};
    sp::WebHttpClient m_http;
    sp::DesktopAccelerometer m_accelerometer;
    sp::WebDeviceServices m_device_services;
    sp::WebIdentifier m_identifier;
    sp::DesktopLifecycle m_lifecycle;
    std::unique_ptr<sp::MixerSoundPlayer> m_sound {};
    sp::SeededRandom m_random;

    SDL_Window* m_window { nullptr };
    SDL_Renderer* m_sdl_renderer { nullptr };
    std::unique_ptr<sp::Fonts> m_fonts {};
    std::unique_ptr<sp::SdlRenderer> m_renderer {};
    std::unique_ptr<sp::Runtime> m_runtime {};
};

} // namespace starpick
