#include "app/device.h"

#include "platform/desktop/file_io.h"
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
    , m_device_services(options.data_dir, m_events)
    , m_identifier(
          sp::DesktopIdentifier::Config { options.data_dir, options.imei, options.seed, options.imei_extension })
    , m_core(m_events, options.accelerometer, options.seed ? *options.seed : sp::fresh_seed(),
          [](std::string const& message) { std::fprintf(stderr, "%s\n", message.c_str()); })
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

    sp::RuntimeOptions runtime_options;
    runtime_options.device_width = options.device_width;
    runtime_options.device_height = options.device_height;
    runtime_options.asset_dir = options.asset_dir;
    runtime_options.emulated_keyboard_share = options.keyboard == KeyboardMode::Emulated ? emulated_keyboard_share : 0;
    DesktopDevice& d = *device;
    // A headless run is heard by nobody: it opens no audio device.
    d.m_core.start(DeviceCore::Parts { &d.m_http, &d.m_files, &d.m_device_services, &d.m_identifier,
                       [&d](sp::Loop& loop) {
                           d.m_http.attach(loop);
                           d.m_files.attach(loop);
                       } },
        runtime_options,
        options.window == WindowMode::Headless ? sp::MixerSoundPlayer::Output::Silent
                                               : sp::MixerSoundPlayer::Output::Device);
    sp::Runtime& runtime = d.runtime();
    d.m_http.debug = [&runtime](std::string const& message) { runtime.debug(message); };
    return device;
}

sp::Result<void> DesktopDevice::open_screen()
{
    // The bold face comes with the app package the device runs.
    sp::SdlScreen::FontFiles const fonts { STARPICK_FONT_FILE, m_options.asset_dir + "/" + sp::Fonts::bold_font_path };
    if (m_options.window == WindowMode::Windowed)
        return open_window(fonts);
    if (auto started = screen().start(SDL_INIT_EVENTS); !started)
        return sp::Error { "SDL: " + started.error().message, exit_status::failure };
    if (auto opened = screen().open_surface(m_options.device_width, m_options.device_height, fonts); !opened)
        return sp::Error { opened.error().message, exit_status::failure };
    return {};
}

sp::Result<void> DesktopDevice::open_window(sp::SdlScreen::FontFiles const& fonts)
{
    int const w = m_options.device_width;
    int const h = m_options.device_height;
    if (auto started = screen().start(SDL_INIT_VIDEO | SDL_INIT_EVENTS); !started)
        return sp::Error { "no display: " + started.error().message, exit_status::no_display };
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
    SDL_Window* window = SDL_CreateWindow(
        "starpick", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_w, window_h, SDL_WINDOW_RESIZABLE);
    if (!window)
        return sp::Error { std::string("no display: ") + SDL_GetError(), exit_status::no_display };
    // The renderer draws in device pixels, fitted into the window.
    if (auto opened = screen().open_window(window, w, h, fonts); !opened)
        return sp::Error { opened.error().message, exit_status::failure };
    m_device_services.set_window(window);
    return {};
}

DesktopDevice::~DesktopDevice()
{
    // The workers first: they post to the runtime's loop, which goes with the
    // runtime. Then the core: the display tree, whose modules may still
    // cancel requests (nothing is pending any more) or drop subscriptions,
    // then the sound and the screen.
    m_http.shutdown();
    m_files.shutdown();
}

sp::Result<void> DesktopDevice::screenshot(std::string const& path)
{
    render();
    auto image = screen().renderer().read_screen();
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
