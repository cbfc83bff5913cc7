// The desktop device: the app on an emulated phone, in a window or headless,
// driven by hand or by an automation script. See usage_text() for the options
// and script.h for the commands.

#include "app/device.h"
#include "app/driver.h"
#include "app/modules.h"
#include "app/options.h"
#include "app/script.h"
#include "base/version.h"
#include "host/app_shell.h"
#include "platform/desktop/file_io.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace starpick;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parse_options(args, defaults_from_environment());
    if (!parsed) {
        std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
        return exit_status::usage;
    }
    AppOptions const& options = *parsed;
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return exit_status::ok;
    }
    if (options.version) {
        std::printf("starpick %.*s\n", static_cast<int>(sp::app_version.size()), sp::app_version.data());
        return exit_status::ok;
    }

    // A script file is read and checked whole before the device starts, so a
    // bad line stops nothing half-way.
    std::vector<Command> commands;
    bool const from_stdin = options.script && *options.script == "-";
    if (options.script && !from_stdin) {
        auto text = sp::read_whole_file(*options.script);
        if (!text) {
            std::fprintf(stderr, "script: %s\n", text.error().message.c_str());
            return exit_status::usage;
        }
        auto script = parse_script(*text);
        if (!script) {
            std::fprintf(stderr, "%s\n", script.error().message.c_str());
            return exit_status::usage;
        }
        commands = std::move(*script);
    }

    auto opened = DesktopDevice::open(options);
    if (!opened) {
        std::fprintf(stderr, "starpick: %s\n", opened.error().message.c_str());
        return opened.error().code;
    }
    std::unique_ptr<DesktopDevice> device = opened.release_value();
    install_app(device->runtime(), options.server_url, app_modules());

    Driver driver(*device, options.clock);
    if (from_stdin)
        return driver.run_stream(std::cin);
    if (options.script)
        return driver.run_commands(commands);
    return driver.run_free(options.frames);
}
