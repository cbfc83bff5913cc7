/*
 * Drives the app from outside the way a player and a server would. The constructor hands
 * register_update_modules to the base class, and the lookups walk the live display tree on each
 * call, so they give null as soon as the screen or dialog has gone. Touches start from an object's
 * current bounds, so a test has to look the object up and let it finish moving before pressing it.
 */
#include "tests/update/update_app.h"

namespace starpick::test {

UpdateApp::UpdateApp(sp::test::TestRuntimeOptions options, std::function<void(sp::test::TestRuntime&)> const& prepare)
    : StartupApp(std::move(options), prepare, { register_update_modules })
{
}

std::optional<sp::RequestId> UpdateApp::wait_for_request(std::string const& part)
{
    // Looks before it ticks, so a request that is already open costs no frame and the app's clock
    // stays put.
    for (int i = 0; i < 120; ++i) {
        auto open = t.http.open_matching(part);
        if (!open.empty())
            return open.back();
        t.frames(1);
    }
    return std::nullopt;
}

Updata* UpdateApp::screen() const
{
    for (auto const& child : host->pageContainer.children()) {
        if (auto* u = dynamic_cast<Updata*>(child.get()))
            return u;
    }
    return nullptr;
}

sp::Clip* UpdateApp::dialog(char const* name) const
{
    Updata* u = screen();
    if (!u || !u->txtTipContainer)
        return nullptr;
    return u->txtTipContainer->child_as<sp::Clip>(name);
}

namespace {

sp::Point device_point_of(sp::test::TestRuntime& t, sp::DisplayObject const& object)
{
    // The bounds are in stage units while touches are in device pixels, so the centre goes through
    // the stage's transform.
    sp::Rect r = object.bounds_in(nullptr);
    return t.stage().stage_to_device().apply(sp::Point { r.x + r.w / 2, r.y + r.h / 2 });
}

} // namespace

void UpdateApp::press(sp::DisplayObject const& object)
{
    sp::Point p = device_point_of(t, object);
    t.press(p.x, p.y);
}

void UpdateApp::release(sp::DisplayObject const& object)
{
    sp::Point p = device_point_of(t, object);
    t.release(p.x, p.y);
}

void UpdateApp::tap(sp::DisplayObject const& object)
{
    sp::Point p = device_point_of(t, object);
    t.tap(p.x, p.y);
}

std::string manifest(
    std::string const& version, std::string const& gamename, std::string const& apkPath, std::string const& sha)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><versions><version>" + version + "</version>";
    if (!gamename.empty())
        out += "<gamename>" + gamename + "</gamename>";
    out += "<apkPath2014>" + apkPath + "</apkPath2014>";
    if (!sha.empty())
        out += "<apkSha256>" + sha + "</apkSha256>";
    return out + "</versions>";
}

} // namespace starpick::test
