#include "app/web_device.h"

#include "protocol/urls.h"

#include <SDL.h>

#include <algorithm>

namespace starpick {

WebDevice::WebDevice(int device_width, int device_height)
    : m_device_width(device_width)
    , m_device_height(device_height)
    , m_files(web_paths::data, m_persistence)
    , m_http(m_transport, m_events, urls::personal_parameters())
    , m_device_services(web_paths::data, m_events, [] { sp::web_page::reload(); })
    , m_identifier(web_paths::data, m_persistence)
    , m_core(m_events, sp::web_page::has_motion_sensor() ? sp::SensorPresence::Present : sp::SensorPresence::Absent,
          sp::fresh_seed(), [](std::string const& message) { sp::web_page::log_message(message); })
{
}

sp::Result<std::unique_ptr<WebDevice>> WebDevice::open()
{
    // The phone is held upright: the longer side of the viewport is its height.
    int const w = std::max(1, sp::web_page::viewport_width());
    int const h = std::max(1, sp::web_page::viewport_height());
    std::unique_ptr<WebDevice> device(new WebDevice(std::min(w, h), std::max(w, h)));
    SP_TRY(device->open_screen());

    sp::RuntimeOptions runtime_options;
    runtime_options.device_width = device->m_device_width;
    runtime_options.device_height = device->m_device_height;
    runtime_options.asset_dir = web_paths::assets;
    WebDevice& d = *device;
    d.m_core.start(DeviceCore::Parts { &d.m_http, &d.m_files, &d.m_device_services, &d.m_identifier,
                       [&d](sp::Loop& loop) {
                           d.m_http.attach(loop);
                           d.m_files.attach(loop);
                       } },
        runtime_options, sp::MixerSoundPlayer::Output::Device);
    sp::web_page::set_http_client(&d.m_http);
    return device;
}

sp::Result<void> WebDevice::open_screen()
{
    // Keys reach SDL only while the canvas has the focus, so the overlaid text
    // input keeps its own (Backspace, the input method's keys).
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (auto started = screen().start(SDL_INIT_VIDEO | SDL_INIT_EVENTS); !started)
        return sp::Error { "SDL: " + started.error().message };
    // The page sizes the canvas (the whole viewport); its backing store has
    // the viewport's device pixels.
    SDL_Window* window = SDL_CreateWindow("starpick", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, m_device_width,
        m_device_height, SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!window)
        return sp::Error { std::string("no canvas: ") + SDL_GetError() };
    // The renderer draws in device pixels, fitted into the canvas with its
    // aspect kept. The page's package (web.cmake) carries the bold face with
    // the app's other assets.
    std::string const bold = std::string(web_paths::assets) + "/" + sp::Fonts::bold_font_path;
    return screen().open_window(window, m_device_width, m_device_height, { web_paths::font, bold });
}

WebDevice::~WebDevice() { sp::web_page::set_http_client(nullptr); }

} // namespace starpick
