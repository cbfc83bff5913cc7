#pragma once

// The app from install_app() on, with every load the Host starts written
// down. By default a stand-in takes the update screen's place and lets
// start-up go on when the test says so; tests/update/ installs the real one.

#include "host/app_shell.h"
#include "host/host.h"
#include "tests/support/test_runtime.h"

#include <functional>
#include <string>
#include <vector>

namespace starpick::test {

struct Load {
    std::string path;
    std::string target; // the target container's name
    unsigned mode;
    double at_ms; // app time when the load was asked for
};

class StartupApp {
public:
    // `prepare` runs on the fake devices before the app is installed (to put a
    // settings file, change the device identifier, ...).
    explicit StartupApp(std::function<void(sp::test::TestRuntime&)> const& prepare = {});
    StartupApp(sp::test::TestRuntimeOptions options, std::function<void(sp::test::TestRuntime&)> const& prepare,
        std::vector<ModuleInstaller> const& installers);

    // With the stand-in: whether it is on the page layer.
    bool update_screen_shown() const;
    // With the stand-in: what the update screen does when the server names no
    // newer version; it lets start-up go on in the splash and leaves.
    void finish_update_check();

    // How many loads of `path` were asked for.
    int loads_of(std::string const& path) const;
    // The first load of `path`, or null.
    Load const* first_load(std::string const& path) const;

    sp::test::TestRuntime t;
    Host* host { nullptr };
    std::vector<Load> loads;
};

} // namespace starpick::test
