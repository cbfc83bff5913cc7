#pragma once

// The whole app on the test runtime with the real update screen, from install
// to the update check and beyond.

#include "tests/host/startup_app.h"
#include "update/update_screen.h"

#include <optional>
#include <string>

namespace starpick::test {

class UpdateApp : public StartupApp {
public:
    explicit UpdateApp(
        sp::test::TestRuntimeOptions options = {}, std::function<void(sp::test::TestRuntime&)> const& prepare = {});

    // Ticks until an open request whose address contains `part` exists (at most
    // 120 frames); its id, or nothing.
    std::optional<sp::RequestId> wait_for_request(std::string const& part);
    // The update screen on the page layer, or null.
    Updata* screen() const;
    // The open dialog of the update screen by its name ("updataTip", "errorTip"), or null.
    sp::Clip* dialog(char const* name) const;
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
