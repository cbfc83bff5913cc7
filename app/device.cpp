#include "app/device.h"

#include "platform/desktop/file_io.h"
#include "platform/render/image_io.h"
#include "protocol/urls.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace starpick {

namespace {

// The emulated phone's on-screen keyboard covers this share of the screen's
// height while a text field has the focus (a phone's keyboard with its
// suggestion bar, held upright).
constexpr double emulated_keyboard_share = 0.4;

// The emulated keyboard over the lowest `rows` rows of a w x h screen: a dark,
// nearly opaque panel with four rows of ten keys, so the window and the
// screenshots show what the app keeps clear of.
struct KeyboardPanel {
    SDL_Rect panel {};
    std::vector<SDL_Rect> keys {};
};
constexpr SDL_Color keyboard_colour { 0x1B, 0x1E, 0x25, 235 };
constexpr SDL_Color key_colour { 0x4A, 0x4F, 0x5C, 240 };

KeyboardPanel emulated_keyboard(int w, int h, int rows)
{
    int const top = std::max(0, h - rows);
    KeyboardPanel keyboard { .panel = { 0, top, w, h - top } };
    double const key_w = w / 10.0, key_h = (h - top) / 4.0;
    double const gap = std::max(2.0, key_w * 0.08);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 10; ++column) {
            int x0 = int(std::lround(column * key_w + gap)), x1 = int(std::lround((column + 1) * key_w - gap));
            int y0 = top + int(std::lround(row * key_h + gap)), y1 = top + int(std::lround((row + 1) * key_h - gap));
            if (x1 > x0 && y1 > y0)
                keyboard.keys.push_back({ x0, y0, x1 - x0, y1 - y0 });
        }
    }
    return keyboard;
}

// The screen with the emulated keyboard drawn over its lowest `rows` rows.
sp::Image with_emulated_keyboard(sp::Image const& screen, int rows)
{
    int const w = screen.width(), h = screen.height();
    std::vector<std::uint8_t> rgba = screen.rgba();
    auto fill = [&](SDL_Rect const& r, SDL_Color c) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, h); ++y) {
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, w); ++x) {
                std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                p[0] = static_cast<std::uint8_t>((p[0] * (255 - c.a) + c.r * c.a) / 255);
                p[1] = static_cast<std::uint8_t>((p[1] * (255 - c.a) + c.g * c.a) / 255);
                p[2] = static_cast<std::uint8_t>((p[2] * (255 - c.a) + c.b * c.a) / 255);
                p[3] = 255;
            }
        }
    };
    KeyboardPanel const keyboard = emulated_keyboard(w, h, rows);
    fill(keyboard.panel, keyboard_colour);
    for (auto const& key : keyboard.keys)
        fill(key, key_colour);
    return sp::Image(w, h, std::move(rgba));
}

// The same keyboard drawn into the window, over the frame before it is shown.
void draw_emulated_keyboard(SDL_Renderer* renderer, int w, int h, int rows)
{
    KeyboardPanel const keyboard = emulated_keyboard(w, h, rows);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, keyboard_colour.r, keyboard_colour.g, keyboard_colour.b, keyboard_colour.a);
    SDL_RenderFillRect(renderer, &keyboard.panel);
    SDL_SetRenderDrawColor(renderer, key_colour.r, key_colour.g, key_colour.b, key_colour.a);
    SDL_RenderFillRects(renderer, keyboard.keys.data(), int(keyboard.keys.size()));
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
    // Over each frame the window shows, the emulated keyboard while it is up.
    screen().renderer().set_overlay([this, w, h](SDL_Renderer* renderer) {
        if (int rows = int(std::lround(stage().keyboard_device_pixels())); rows > 0)
            draw_emulated_keyboard(renderer, w, h, rows);
    });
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
