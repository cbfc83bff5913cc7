#pragma once

// The whole app on the test runtime, from install to the update screen and
// beyond, with every load the Host starts recorded.

#include "host/host.h"
#include "tests/support/test_runtime.h"
#include "update/update_screen.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace starpick::test {

struct Load {
    std::string path;
    std::string target; // the target container's name
    unsigned mode;
    double at_ms; // app time when the load was asked for
};

class UpdateApp {
public:
    // `prepare` runs on the fake devices before the app is installed (to put a
    // settings file, change the device identifier, ...).
    explicit UpdateApp(
        sp::test::TestRuntimeOptions options = {}, std::function<void(sp::test::TestRuntime&)> const& prepare = {});

    sp::test::TestRuntime t;
    Host* host { nullptr };
    std::vector<Load> loads;

    // Ticks until an open request whose address contains `part` exists (at most
    // 120 frames); its id, or nothing.
    std::optional<sp::RequestId> wait_for_request(std::string const& part);
    // The update screen on the page layer, or null.
    Updata* screen() const;
    // The open dialog of the update screen by its name ("updataTip", "errorTip"), or null.
    sp::Clip* dialog(char const* name) const;
    // The paths of the loads asked for so far.
    std::vector<std::string> load_paths() const;
    // Taps the centre of a display object (press and release, one tick each).
    void tap(sp::DisplayObject const& object);
    void press(sp::DisplayObject const& object);
    void release(sp::DisplayObject const& object);
};

// The default manifest reply the tests send; an empty `gamename` or `sha`
// leaves that element out.
std::string manifest(std::string const& version, std::string const& gamename = "摘星星",
    std::string const& apkPath = "http://dl.test/star.apk", std::string const& sha = "");

inline constexpr char const* manifest_part = "/download/app/versions.xml";

} // namespace starpick::test
