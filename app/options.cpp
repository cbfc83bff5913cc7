#include "app/options.h"

#include <charconv>
#include <cstdlib>

namespace starpick {

namespace {

template <typename T> bool parse_integer(std::string const& text, T& out)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc {} && end == text.data() + text.size() && !text.empty();
}

bool parse_size(std::string const& text, int& width, int& height)
{
    auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    if (!parse_integer(text.substr(0, x), width) || !parse_integer(text.substr(x + 1), height))
        return false;
    return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

std::string without_trailing_slash(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

} // namespace

OptionDefaults defaults_from_environment()
{
    OptionDefaults d;
    if (char const* xdg = std::getenv("XDG_DATA_HOME"))
        d.xdg_data_home = xdg;
    if (char const* home = std::getenv("HOME"))
        d.home = home;
    d.server_url = STARPICK_SERVER_URL;
    d.asset_dir = STARPICK_ASSET_DIR;
    return d;
}

sp::Result<AppOptions> parse_options(std::vector<std::string> const& args, OptionDefaults const& defaults)
{
    AppOptions o;
    o.server_url = defaults.server_url;
    o.asset_dir = defaults.asset_dir;
    if (!defaults.xdg_data_home.empty())
        o.data_dir = defaults.xdg_data_home + "/starpick";
    else if (!defaults.home.empty())
        o.data_dir = defaults.home + "/.local/share/starpick";
    else
        o.data_dir = ".starpick";

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& arg = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        auto missing = [&] { return sp::Error { "options: " + arg + " needs a value" }; };

        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--headless") {
            o.window = WindowMode::Headless;
        } else if (arg == "--virtual-clock") {
            o.clock = ClockMode::Virtual;
        } else if (arg == "--no-imei-extension") {
            o.imei_extension = sp::ExtensionPresence::Absent;
        } else if (arg == "--no-accelerometer") {
            o.accelerometer = sp::SensorPresence::Absent;
        } else if (arg == "--device") {
            auto v = value();
            if (!v)
                return missing();
            if (!parse_size(*v, o.device_width, o.device_height))
                return sp::Error { "options: --device wants WIDTHxHEIGHT in pixels, not \"" + *v + "\"" };
        } else if (arg == "--data" || arg == "--script" || arg == "--server" || arg == "--imei" || arg == "--assets"
            || arg == "--ca-file") {
            auto v = value();
            if (!v)
                return missing();
            if (v->empty())
                return sp::Error { "options: " + arg + " needs a value that is not empty" };
            if (arg == "--data")
                o.data_dir = *v;
            else if (arg == "--script")
                o.script = *v;
            else if (arg == "--server")
                o.server_url = without_trailing_slash(*v);
            else if (arg == "--imei")
                o.imei = *v;
            else if (arg == "--ca-file")
                o.ca_file = *v;
            else
                o.asset_dir = *v;
        } else if (arg == "--seed") {
            auto v = value();
            if (!v)
                return missing();
            std::uint64_t seed = 0;
            if (!parse_integer(*v, seed))
                return sp::Error { "options: --seed wants a non-negative integer, not \"" + *v + "\"" };
            o.seed = seed;
        } else if (arg == "--frames") {
            auto v = value();
            if (!v)
                return missing();
            std::int64_t frames = 0;
            if (!parse_integer(*v, frames) || frames < 0)
                return sp::Error { "options: --frames wants a non-negative integer, not \"" + *v + "\"" };
            o.frames = frames;
        } else {
            return sp::Error { "options: unknown option " + arg + " (see --help)" };
        }
    }
    if (o.clock == ClockMode::Virtual && !o.script && !o.frames)
        return sp::Error { "options: --virtual-clock needs --script or --frames (app time would never move)" };
    return o;
}

std::string usage_text()
{
    return R"(usage: starpick [options]
The app on an emulated phone.
  --device WxH        screen resolution in pixels (default 720x1280)
  --data DIR          the device's storage (default $XDG_DATA_HOME/starpick
                      or ~/.local/share/starpick)
  --headless          no window: software rendering on an off-screen surface
  --script FILE|-     run automation commands from FILE or standard input
  --seed N            seed of the app's random numbers (and of a new device id)
  --virtual-clock     app time moves only through the script or --frames, and
                      waits for requests, loads and writes in flight
  --server URL        content server base address (default the build's)
  --ca-file FILE      also trust the certificate authorities in FILE (PEM)
                      for https; certificates and host names are still checked
  --imei TEXT         the device identifier
  --no-imei-extension the phone has no device-identifier extension
  --no-accelerometer  the phone has no accelerometer
  --assets DIR        the app package folder (default the build's)
  --frames N          without --script: run N frames, then exit
  --version           print the app's version and end
Keys in the window: S shakes, arrow keys tilt, Backspace deletes.
Exit status: 0 done, 1 failure, 2 bad option or script line, 3 no display.
)";
}

} // namespace starpick
