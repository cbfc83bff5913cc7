#pragma once

#include "base/result.h"
#include "platform/desktop/desktop_accelerometer.h"
#include "platform/desktop/desktop_identifier.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace starpick {

enum class WindowMode { Windowed, Headless };
// Wall: app time follows the machine's clock. Virtual: app time moves only
// through the script (or --frames), as fast as the machine allows, and holds
// still while an operation is in flight.
enum class ClockMode { Wall, Virtual };
// Emulated: while a text field has the focus, an on-screen keyboard covers
// the lower part of the screen, as on a phone. None: typing comes from the
// desktop's keyboard alone and covers nothing.
enum class KeyboardMode { Emulated, None };

// The command line of the desktop device.
struct AppOptions {
    int device_width { 720 };
    int device_height { 1280 };
    std::string data_dir {};
    WindowMode window { WindowMode::Windowed };
    std::optional<std::string> script {}; // a file, or "-" for standard input
    std::optional<std::uint64_t> seed {};
    ClockMode clock { ClockMode::Wall };
    std::string server_url {};
    std::optional<std::string> ca_file {}; // extra certificate authorities for https
    std::optional<std::string> imei {};
    sp::ExtensionPresence imei_extension { sp::ExtensionPresence::Present };
    sp::SensorPresence accelerometer { sp::SensorPresence::Present };
    KeyboardMode keyboard { KeyboardMode::Emulated };
    std::string asset_dir {};
    std::optional<std::int64_t> frames {};
    bool help { false };
    bool version { false }; // print the build's version and end
};

// What the defaults are made from.
struct OptionDefaults {
    std::string xdg_data_home {}; // $XDG_DATA_HOME, empty when unset
    std::string home {}; // $HOME
    std::string server_url {};
    std::string asset_dir {};
};

// The defaults from the environment and the build.
OptionDefaults defaults_from_environment();

// Reads the arguments (without the program name). Errors name the option.
sp::Result<AppOptions> parse_options(std::vector<std::string> const& args, OptionDefaults const& defaults);

// The text printed for --help.
std::string usage_text();

// Process exit statuses.
namespace exit_status {
constexpr int ok = 0;
constexpr int failure = 1; // the device could not start, or a screenshot or dump failed
constexpr int usage = 2; // a bad option or a bad script line
constexpr int no_display = 3; // a window was asked for and none can be opened
} // namespace exit_status

} // namespace starpick
