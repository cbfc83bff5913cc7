/*
 * Turns the command line into one AppOptions value. The environment and the build's macros give an
 * OptionDefaults; parse_options() copies from it first and then lets a table of options overwrite
 * single fields, each entry holding a lambda that checks and stores its own value. A rule that
 * concerns several options is checked only after the whole line has been read. A failure returns
 * an error in place of the options, so a half-filled AppOptions never reaches the caller.
 */
#include "app/options.h"

#include "base/options.h"
#include "base/text.h"

#include <cstdlib>

namespace starpick {

namespace {

// Splits at the first 'x': "1080x1920" gives 1080 and 1920. Both sides must be between 1 and 8192,
// limits included, so "0x100" and "8193x100" are refused. The range is tested after the outputs
// are stored, so they may have changed even when the result is false; use them only after true.
bool parse_size(std::string_view text, int& width, int& height)
{
    auto x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    auto w = sp::read_exact<int>(text.substr(0, x));
    auto h = sp::read_exact<int>(text.substr(x + 1));
    if (!w || !h)
        return false;
    width = *w;
    height = *h;
    return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

// Removes every slash at the end, so "base//" becomes "base", and a text of slashes alone becomes
// empty. Only a --server value passes through here; the default address is taken as it stands.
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
    // getenv() returns null for an unset variable, and a std::string must not be assigned from
    // null, so the field then simply stays empty.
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
    // An empty XDG_DATA_HOME counts as unset. With it empty and HOME=/home/u the folder is
    // /home/u/.local/share/starpick; with both empty it is .starpick, relative to the working
    // directory. A --data value replaces whichever was chosen.
    if (!defaults.xdg_data_home.empty())
        o.data_dir = defaults.xdg_data_home + "/starpick";
    else if (!defaults.home.empty())
        o.data_dir = defaults.home + "/.local/share/starpick";
    else
        o.data_dir = ".starpick";

    // Options that set a flag.
    auto flag = [](std::string_view name, auto set) {
        // The setter is copied into the handler, so the temporary lambda passed to flag() may go
        // away. What that lambda captured by reference, the local `o`, must still live when the
        // handler runs.
        return sp::Option { name, sp::OptionTakes::Nothing, [set](std::string_view) -> sp::Result<void> {
                               set();
                               return {};
                           } };
    };
    // Options whose value is any text but the empty one.
    auto text = [](std::string_view name, auto set) {
        return sp::Option { name, sp::OptionTakes::Value,
            [name, set](std::string_view v) -> sp::Result<void> {
                // Refusing the empty text here, before the setter runs, covers the six options
                // made with text(), so their setters need no check. For --server the check comes
                // before the slashes are cut.
                if (v.empty())
                    return sp::Error { "options: " + std::string(name) + " needs a value that is not empty" };
                set(std::string(v));
                return {};
            } };
    };
    // The handlers write straight into `o`, so the table must be used while `o` is alive. A new
    // option needs an entry here and a line in usage_text().
    sp::Option const table[] = {
        flag("--help", [&] { o.help = true; }),
        flag("-h", [&] { o.help = true; }),
        flag("--version", [&] { o.version = true; }),
        flag("--headless", [&] { o.window = WindowMode::Headless; }),
        flag("--virtual-clock", [&] { o.clock = ClockMode::Virtual; }),
        flag("--no-imei-extension", [&] { o.imei_extension = sp::ExtensionPresence::Absent; }),
        flag("--no-accelerometer", [&] { o.accelerometer = sp::SensorPresence::Absent; }),
        flag("--no-keyboard", [&] { o.keyboard = KeyboardMode::None; }),
        { "--device", sp::OptionTakes::Value,
            [&](std::string_view v) -> sp::Result<void> {
                if (!parse_size(v, o.device_width, o.device_height))
                    return sp::Error { "options: --device wants WIDTHxHEIGHT in pixels, not \"" + std::string(v)
                        + "\"" };
                return {};
            } },
        text("--data", [&](std::string v) { o.data_dir = std::move(v); }),
        text("--script", [&](std::string v) { o.script = std::move(v); }),
        text("--server", [&](std::string v) { o.server_url = without_trailing_slash(std::move(v)); }),
        text("--imei", [&](std::string v) { o.imei = std::move(v); }),
        text("--ca-file", [&](std::string v) { o.ca_file = std::move(v); }),
        text("--assets", [&](std::string v) { o.asset_dir = std::move(v); }),
        { "--seed", sp::OptionTakes::Value,
            [&](std::string_view v) -> sp::Result<void> {
                // Zero is a valid seed and differs from no seed at all, because the field is an
                // optional.
                auto seed = sp::read_exact<std::uint64_t>(v);
                if (!seed)
                    return sp::Error { "options: --seed wants a non-negative integer, not \"" + std::string(v) + "\"" };
                o.seed = *seed;
                return {};
            } },
        { "--frames", sp::OptionTakes::Value,
            [&](std::string_view v) -> sp::Result<void> {
                auto frames = sp::read_exact<std::int64_t>(v);
                // The number is read as signed, so "-5" can parse and has to be turned down by the
                // second test.
                if (!frames || *frames < 0)
                    return sp::Error { "options: --frames wants a non-negative integer, not \"" + std::string(v)
                        + "\"" };
                o.frames = *frames;
                return {};
            } },
    };
    // These views point into `args` and copy nothing, so `args` must outlive them.
    std::vector<std::string_view> const arg_views(args.begin(), args.end());
    SP_TRY(sp::read_options(arg_views, table));
    // Checked after all options are read, so --frames may stand before or after --virtual-clock.
    // The test is whether a value was given, not how large it is: --frames 0 is enough.
    if (o.clock == ClockMode::Virtual && !o.script && !o.frames)
        return sp::Error { "options: --virtual-clock needs --script or --frames (app time would never move)" };
    return o;
}

std::string usage_text()
{
    return R"(usage: starpick [options]
The app on an emulated phone. A value follows its option (--seed 7) or an
equals sign (--seed=7).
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
  --no-keyboard       no emulated on-screen keyboard over the lower part of
                      the screen while a text field has the focus
  --assets DIR        the app package folder (default the build's)
  --frames N          without --script: run N frames, then exit
  --version           print the app's version and end
Keys in the window: S shakes, arrow keys tilt, Backspace deletes, Enter or Tab
is the keyboard's action key.
Exit status: 0 done, 1 failure, 2 bad option or script line, 3 no display.
)";
}

} // namespace starpick
