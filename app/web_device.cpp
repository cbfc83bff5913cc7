#include "app/web_device.h"

#include "platform/desktop/masking.h"
#include "protocol/urls.h"

#include <SDL.h>

#include <algorithm>

namespace starpick {

WebDevice::WebDevice(int device_width, int device_height)
    : m_device_width(device_width)
    , m_device_height(device_height)
    , m_files(web_paths::data, m_persistence)
    , m_http(m_transport, m_events, urls::personal_parameters())
    , m_accelerometer(sp::web_page::has_motion_sensor() ? sp::SensorPresence::Present : sp::SensorPresence::Absent)
    , m_device_services(web_paths::data, m_events, [] { sp::web_page::reload(); })
    , m_identifier(web_paths::data, m_persistence)
    , m_lifecycle(m_events)
    , m_random(sp::fresh_seed())
{
}

sp::Result<std::unique_ptr<WebDevice>> WebDevice::open()
{
    // The phone is held upright: the longer side of the viewport is its height.
    int const w = std::max(1, sp::web_page::viewport_width());
    int const h = std::max(1, sp::web_page::viewport_height());
    std::unique_ptr<WebDevice> device(new WebDevice(std::min(w, h), std::max(w, h)));
    SP_TRY(device->open_screen());
    device->m_sound = std::make_unique<sp::MixerSoundPlayer>(web_paths::assets, device->m_events);

    sp::RuntimeOptions runtime_options;
    runtime_options.device_width = device->m_device_width;
    runtime_options.device_height = device->m_device_height;
    runtime_options.asset_dir = web_paths::assets;
    sp::Services services;
    services.http = &device->m_http;
    services.files = &device->m_files;
    services.accelerometer = &device->m_accelerometer;
    services.device = &device->m_device_services;
    services.identifier = &device->m_identifier;
    services.sound = device->m_sound.get();
    services.lifecycle = &device->m_lifecycle;
    services.events = &device->m_events;
    device->m_runtime = std::make_unique<sp::Runtime>(runtime_options, device->m_random, services);

    sp::Runtime& runtime = *device->m_runtime;
    device->m_http.attach(runtime.loop());
    device->m_files.attach(runtime.loop());
    device->m_accelerometer.attach(runtime.loop());
    sp::web_page::set_http_client(&device->m_http);

    // Debug output goes to the console with personal data hidden.
    auto masked = urls::personal_parameters();
    runtime.debug_sink = [masked](std::string const& message) {
        sp::web_page::log_message("[debug] " + sp::mask_query_values(message, masked));
    };
    runtime.set_text_measurer(device->m_fonts.get());
    runtime.set_renderer(device->m_renderer.get());
    return device;
}

sp::Result<void> WebDevice::open_screen()
{
    // Keys reach SDL only while the canvas has the focus, so the overlaid text
    // input keeps its own (Backspace, the input method's keys).
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return sp::Error { std::string("SDL: ") + SDL_GetError() };
    // The page sizes the canvas (the whole viewport); its backing store has
    // the viewport's device pixels.
    m_window = SDL_CreateWindow("starpick", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, m_device_width,
        m_device_height, SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!m_window)
        return sp::Error { std::string("no canvas: ") + SDL_GetError() };
    m_sdl_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!m_sdl_renderer)
        m_sdl_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_sdl_renderer)
        return sp::Error { std::string("no renderer: ") + SDL_GetError() };
    // The renderer draws in device pixels; SDL scales them to the canvas,
    // aspect kept, and maps touches back to device pixels.
    SDL_RenderSetLogicalSize(m_sdl_renderer, m_device_width, m_device_height);
    m_fonts = std::make_unique<sp::Fonts>(web_paths::font);
    if (auto fonts = m_fonts->check(); !fonts)
        sp::web_page::log_message("fonts: " + fonts.error().message + " (texts are not drawn)");
    m_renderer = std::make_unique<sp::SdlRenderer>(m_sdl_renderer, m_device_width, m_device_height, *m_fonts);
    return {};
}

WebDevice::~WebDevice()
{
    sp::web_page::set_http_client(nullptr);
    m_runtime.reset();
    m_sound.reset();
    m_renderer.reset();
    m_fonts.reset();
    if (m_sdl_renderer)
        SDL_DestroyRenderer(m_sdl_renderer);
    if (m_window)
        SDL_DestroyWindow(m_window);
    SDL_Quit();
}

void WebDevice::render() { m_renderer->render(stage()); }

} // namespace starpick
