#include "app/device.h"

#include "platform/desktop/file_io.h"
#include "platform/desktop/masking.h"
#include "platform/render/image_io.h"
#include "protocol/urls.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace starpick {

namespace {

// The emulated phone's on-screen keyboard covers this share of the screen's
// height while a text field has the focus (a phone's keyboard with its
// suggestion bar, held upright).
constexpr double emulated_keyboard_share = 0.4;

// The screen with the emulated keyboard drawn over its lowest `rows` rows: a
// dark, nearly opaque panel with four rows of ten keys, so screenshots show
// what the app keeps clear of.
sp::Image with_emulated_keyboard(sp::Image const& screen, int rows)
{
    int const w = screen.width(), h = screen.height();
    std::vector<std::uint8_t> rgba = screen.rgba();
    int const top = std::max(0, h - rows);
    auto blend = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, int alpha) {
        std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        p[0] = static_cast<std::uint8_t>((p[0] * (255 - alpha) + r * alpha) / 255);
        p[1] = static_cast<std::uint8_t>((p[1] * (255 - alpha) + g * alpha) / 255);
        p[2] = static_cast<std::uint8_t>((p[2] * (255 - alpha) + b * alpha) / 255);
        p[3] = 255;
    };
    double const key_w = w / 10.0, key_h = (h - top) / 4.0;
    double const gap = std::max(2.0, key_w * 0.08);
    for (int y = top; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double kx = std::fmod(x, key_w), ky = std::fmod(y - top, key_h);
            bool key = kx >= gap && kx < key_w - gap && ky >= gap && ky < key_h - gap;
            if (key)
                blend(x, y, 0x4A, 0x4F, 0x5C, 240);
            else
                blend(x, y, 0x1B, 0x1E, 0x25, 235);
        }
    }
    return sp::Image(w, h, std::move(rgba));
}

} // namespace

DesktopDevice::DesktopDevice(AppOptions const& options)
    : m_options(options)
    , m_files(options.data_dir)
    , m_http(m_events, urls::personal_parameters())
    , m_accelerometer(options.accelerometer)
    , m_device_services(options.data_dir, m_events)
    , m_identifier(
          sp::DesktopIdentifier::Config { options.data_dir, options.imei, options.seed, options.imei_extension })
    , m_lifecycle(m_events)
    , m_random(options.seed ? *options.seed : sp::fresh_seed())
{
}

sp::Result<std::unique_ptr<DesktopDevice>> DesktopDevice::open(AppOptions const& options)
{
    if (auto made = sp::make_folders(options.data_dir); !made)
        return sp::Error { made.error().message, exit_status::failure };
    std::unique_ptr<DesktopDevice> device(new DesktopDevice(options));
    if (options.ca_file) {
        if (auto trusted = device->m_http.trust_extra_authorities(*options.ca_file); !trusted)
            return sp::Error { trusted.error().message, exit_status::failure };
    }
    SP_TRY(device->open_screen());

    // A headless run is heard by nobody: it opens no audio device.
    device->m_sound = std::make_unique<sp::MixerSoundPlayer>(options.asset_dir, device->m_events,
        options.window == WindowMode::Headless ? sp::MixerSoundPlayer::Output::Silent
                                               : sp::MixerSoundPlayer::Output::Device);

    sp::RuntimeOptions runtime_options;
    runtime_options.device_width = options.device_width;
    runtime_options.device_height = options.device_height;
    runtime_options.asset_dir = options.asset_dir;
    runtime_options.emulated_keyboard_share = options.keyboard == KeyboardMode::Emulated ? emulated_keyboard_share : 0;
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

    // Debug output goes to stderr with personal data hidden, whoever wrote it.
    auto masked = urls::personal_parameters();
    runtime.debug_sink = [masked](std::string const& message) {
        std::fprintf(stderr, "[debug] %s\n", sp::mask_query_values(message, masked).c_str());
    };
    device->m_http.debug = [&runtime](std::string const& message) { runtime.debug(message); };
    runtime.set_text_measurer(device->m_fonts.get());
    runtime.set_renderer(device->m_renderer.get());
    return device;
}

sp::Result<void> DesktopDevice::open_screen()
{
    if (m_options.window == WindowMode::Windowed)
        SP_TRY(open_window());
    else
        SP_TRY(open_surface());
    // The bold face comes with the app package the device runs.
    m_fonts = std::make_unique<sp::Fonts>(STARPICK_FONT_FILE, m_options.asset_dir + "/" + sp::Fonts::bold_font_path);
    if (auto fonts = m_fonts->check(); !fonts)
        std::fprintf(stderr, "fonts: %s (texts are not drawn)\n", fonts.error().message.c_str());
    m_renderer
        = std::make_unique<sp::SdlRenderer>(m_sdl_renderer, m_options.device_width, m_options.device_height, *m_fonts);
    return {};
}

sp::Result<void> DesktopDevice::open_window()
{
    int const w = m_options.device_width;
    int const h = m_options.device_height;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return sp::Error { std::string("no display: ") + SDL_GetError(), exit_status::no_display };
    m_sdl_started = true;
    // Without a display SDL falls back to drivers whose windows nobody sees.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy")
        return sp::Error { "no display (only the " + driver + " video driver is available)", exit_status::no_display };
    // The phone's screen scaled down, aspect kept, to fit the monitor's usable area.
    SDL_Rect usable { 0, 0, w, h };
    SDL_GetDisplayUsableBounds(0, &usable);
    double fit = std::min({ 1.0, usable.w / double(w), usable.h * 0.95 / double(h) });
    int window_w = std::max(1, int(std::lround(w * fit)));
    int window_h = std::max(1, int(std::lround(h * fit)));
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    m_window = SDL_CreateWindow(
        "starpick", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_w, window_h, SDL_WINDOW_RESIZABLE);
    if (!m_window)
        return sp::Error { std::string("no display: ") + SDL_GetError(), exit_status::no_display };
    m_sdl_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!m_sdl_renderer)
        m_sdl_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_sdl_renderer)
        return sp::Error { std::string("no renderer: ") + SDL_GetError(), exit_status::failure };
    // The renderer draws in device pixels; SDL scales them to the window
    // and maps mouse positions back to device pixels.
    SDL_RenderSetLogicalSize(m_sdl_renderer, w, h);
    m_device_services.set_window(m_window);
    return {};
}

sp::Result<void> DesktopDevice::open_surface()
{
    if (SDL_Init(SDL_INIT_EVENTS) != 0)
        return sp::Error { std::string("SDL: ") + SDL_GetError(), exit_status::failure };
    m_sdl_started = true;
    // The textures' own format: copies onto the surface need no conversion.
    m_surface.reset(SDL_CreateRGBSurfaceWithFormat(
        0, m_options.device_width, m_options.device_height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (m_surface)
        m_sdl_renderer = SDL_CreateSoftwareRenderer(m_surface.get());
    if (!m_sdl_renderer)
        return sp::Error { std::string("no software renderer: ") + SDL_GetError(), exit_status::failure };
    return {};
}

DesktopDevice::~DesktopDevice()
{
    // The workers first: they post to the runtime's loop, which goes with the
    // runtime. Then the display tree, whose modules may still cancel requests
    // (nothing is pending any more) or drop subscriptions; then the screen.
    m_http.shutdown();
    m_files.shutdown();
    m_runtime.reset();
    m_sound.reset();
    m_renderer.reset();
    m_fonts.reset();
    if (m_sdl_renderer)
        SDL_DestroyRenderer(m_sdl_renderer);
    m_surface.reset();
    if (m_window)
        SDL_DestroyWindow(m_window);
    if (m_sdl_started)
        SDL_Quit();
}

void DesktopDevice::render() { m_renderer->render(stage()); }

sp::Result<void> DesktopDevice::screenshot(std::string const& path)
{
    render();
    auto image = m_renderer->read_screen();
    if (!image)
        return sp::Error { "screenshot " + path + ": nothing to read" };
    if (int rows = int(std::lround(stage().keyboard_device_pixels())); rows > 0)
        image = std::make_shared<sp::Image const>(with_emulated_keyboard(*image, rows));
    if (auto made = sp::make_folders(sp::parent_folder(path)); !made)
        return sp::Error { "screenshot " + path + ": " + made.error().message };
    if (auto saved = sp::save_png(*image, path); !saved)
        return sp::Error { "screenshot " + path + ": " + saved.error().message };
    m_events.line("screenshot " + path);
    return {};
}

} // namespace starpick
