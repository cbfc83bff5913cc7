/*
 * Starts the host with the main screen on the test runtime and plays the server's part for it. The
 * constructor installs the app, loads the screen and runs two frames after each step. answer and
 * fail both wait for a matching open request through wait_for, settle it and run one more frame,
 * while reply, content and prize build the XML that is passed to answer.
 */
#include "tests/main/main_app.h"

#include "host/app_shell.h"
#include "main/main_screen.h"

namespace starpick::test {

MainApp::MainApp(sp::test::TestRuntimeOptions options)
    : t(std::move(options))
{
    host = &install_app(t.rt(), t.server_url(), { register_main_modules });
    t.frames(2);
    host->loadModule(host->pageContainer, "main" + host->Prefix);
    t.frames(2);
}

MainScreen* MainApp::screen() const
{
    auto* bottom = host->pageContainer.child_at(0);
    return dynamic_cast<MainScreen*>(bottom);
}

std::optional<sp::RequestId> MainApp::wait_for(std::string const& part)
{
    // The address is looked up before each tick, so a request that is already open costs no frame.
    for (int i = 0; i < 60; ++i) {
        auto open = t.http.open_matching(part);
        if (!open.empty())
            return open.front();
        t.frames(1);
    }
    return std::nullopt;
}

bool MainApp::answer(std::string const& part, std::string const& body)
{
    auto id = wait_for(part);
    if (!id)
        return false;
    t.http.reply(*id, body);
    t.frames(1);
    return true;
}

bool MainApp::fail(std::string const& part)
{
    auto id = wait_for(part);
    if (!id)
        return false;
    t.http.fail(*id);
    t.frames(1);
    return true;
}

void MainApp::first_load(std::string const& all, std::string const& prizes, std::string const& numbered)
{
    // The order matters: numbered_part is also the start of the address in all_part, so a match
    // below means the numbered request only once the "all" request has been answered and is no
    // longer open.
    answer(all_part, all);
    answer(prizes_part, prizes);
    // The numbered request goes out only for an empty basket.
    if (!t.http.open_matching(numbered_part).empty())
        answer(numbered_part, numbered);
}

std::vector<std::string> MainApp::sent(std::string const& part) const
{
    std::vector<std::string> out;
    for (auto const& url : t.http.urls()) {
        if (url.find(part) != std::string::npos)
            out.push_back(url);
    }
    return out;
}

sp::DisplayObject* MainApp::tip(char const* name) const { return host->tipContainer.child_by_name(name); }

void MainApp::tap(sp::DisplayObject const& object)
{
    // The bounds are in stage units but a tap is given in device pixels, so the centre goes
    // through the stage transform. A box at x 100 with width 40 is tapped at stage x 120.
    sp::Rect r = object.bounds_in(nullptr);
    sp::Point p = t.stage().stage_to_device().apply(sp::Point { r.x + r.w / 2, r.y + r.h / 2 });
    t.tap(p.x, p.y);
}

std::string MainApp::reply(std::vector<std::string> const& records)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><list>";
    for (auto const& r : records)
        out += r;
    return out + "</list>";
}

std::string MainApp::content(std::string const& id)
{
    return "<data><id>" + id
        + "</id><group>1</group><title>星空</title><source>夜空</source><text>正文</text><kind>1</kind><n/>"
          "<picturePath>/pic/c.jpg</picturePath></data>";
}

std::string MainApp::prize(
    std::string const& id, std::string const& status, std::string const& redeemed, std::string const& deliveryKind)
{
    return "<data><id>" + id + "</id><status>" + status + "</status><text>奖品</text><x/><redeemed>" + redeemed
        + "</redeemed><picture>http://pic.test/p.jpg</picture><y/><z/><deliveryKind>" + deliveryKind
        + "</deliveryKind></data>";
}

} // namespace starpick::test
