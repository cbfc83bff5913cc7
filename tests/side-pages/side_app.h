#pragma once

#include "background/bg.h"
#include "host/app_shell.h"
#include "host/contracts.h"
#include "host/host.h"
#include "side-pages/nav.h"
#include "side-pages/side_pages.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace starpick::test {

// Stands in for the main screen at the bottom of the page layer: marked by
// `starsBtn` like the real one, it counts the calls the menu makes on it.
class StandInMain final : public sp::Module, public BasketScreen {
public:
    explicit StandInMain(sp::Runtime& rt)
        : sp::Module(rt)
    {
        auto marker = std::make_shared<sp::Container>();
        marker->name = "starsBtn";
        add_child(marker);
    }
    void getInfosXML(std::string const&, unsigned) override { }
    void stopModeAction() override { ++stops; }
    int stops { 0 };
};

// The app as the menu finds it over a running main screen: the Host, the
// background scene in its layer, a stand-in main screen in the page layer and
// the profile's menu `nav` in the navigation layer. Every load from then on is
// written down as "path > layer"; debug output is kept.
struct SideApp {
    explicit SideApp(int w = 720, int h = 1280)
        : t({ .width = w, .height = h })
    {
        register_background_modules(t.rt().classes());
        register_side_pages_modules(t.rt().classes());
        t.rt().debug_sink = [this](std::string const& line) { debug.push_back(line); };
        host = &install_app(t.rt(), t.server_url());
        t.frames(2); // the start-up stage and the update screen arrive, and wait
        host->loadModule(host->bgContainer, "bg");
        host->loadModule(host->navContainer, "nav" + host->Prefix);
        t.frames(2);
        auto stand_in = std::make_shared<StandInMain>(t.rt());
        host->pageContainer.remove_children();
        host->pageContainer.add_child(stand_in);
        main = stand_in.get();
        sky = sky_scene_in(host->bgContainer);
        nav = dynamic_cast<Nav*>(host->navContainer.child_at(0));
        EXPECT_NE(nav, nullptr);
        EXPECT_NE(sky, nullptr);
        host->on_load.add([this](std::string const& path, sp::Container& target, unsigned) {
            loads.push_back(path + " > " + target.name);
        });
    }

    // The centre of an object on the stage.
    sp::Point centre_of(sp::DisplayObject const& o) const
    {
        sp::Rect r = o.bounds_in(nullptr);
        return { r.x + r.w / 2, r.y + r.h / 2 };
    }
    void tap_on(sp::DisplayObject const& o)
    {
        sp::Point p = centre_of(o);
        t.tap(p.x, p.y);
    }
    // Opens the menu fully (one click, then the whole fade).
    void open_menu()
    {
        tap_on(*nav->setBtn);
        t.frames(16);
    }
    // The side page in the page layer once the load has run, or null.
    template <typename Page> Page* page() { return dynamic_cast<Page*>(host->pageContainer.child_at(0)); }

    sp::test::TestRuntime t;
    Host* host { nullptr };
    Nav* nav { nullptr };
    StandInMain* main { nullptr };
    SkyScene* sky { nullptr };
    std::vector<std::string> loads;
    std::vector<std::string> debug;
};

} // namespace starpick::test
