#include "app/device.h"

#include "platform/desktop/file_io.h"
#include "platform/render/image_io.h"
#include "protocol/urls.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace starpick {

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
    if (auto made = sp::make_folders(sp::parent_folder(path)); !made)
        return sp::Error { "screenshot " + path + ": " + made.error().message };
    if (auto saved = sp::save_png(*image, path); !saved)
        return sp::Error { "screenshot " + path + ": " + saved.error().message };
    m_events.line("screenshot " + path);
    return {};
}

} // namespace starpick
