/*
 * Checks closing the navigation menu and returning to the main screen, on an app installed over
 * fake devices. The cases put a menu fixture or a stray container in the navigation layer, run a
 * step and read the objects back. App's hook notes what the host loads and whether the page
 * container was the target.
 */
#include "ui/menu_steps.h"

#include "background/bg.h"
#include "host/app_shell.h"
#include "host/contracts.h"
#include "host/host.h"
#include "tests/support/test_runtime.h"
#include "tests/ui/menu_fixture.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

using test::Menu;

struct App {
    App()
    {
        host = &install_app(t.rt(), t.server_url(), { register_background_modules });
        t.frames(2);
        // Added after two frames, so loads made during them are not listed. The hook keeps `this`,
        // so an App must stay where it was built.
        host->on_load.add([this](std::string const& path, sp::Container& target, unsigned) {
            loads.push_back(path + (&target == &host->pageContainer ? " > pageContainer" : " > elsewhere"));
        });
    }

    sp::test::TestRuntime t;
    Host* host { nullptr };
    std::vector<std::string> loads;
};

TEST(CloseMenu, HidesTheSubButtonsAtOnceAndClearsTheToggleWhereThereIsOne)
{
    using Kind = Menu::SetButtonKind;
    // Without a toggle to clear, the group must still be hidden.
    for (Kind kind : { Kind::Toggle, Kind::Plain, Kind::Missing }) {
        App app;
        Menu menu(kind);
        app.host->navContainer.add_child(menu.root);
        close_menu(*app.host);
        EXPECT_EQ(menu.subBtns->alpha, 0);
        EXPECT_FALSE(menu.subBtns->visible);
        if (menu.toggle) {
            EXPECT_EQ(menu.toggle->fag, 0u);
        }
    }
}

TEST(CloseMenu, StopsAFoldThatIsStillOpeningTheGroup)
{
    App app;
    Menu menu(Menu::SetButtonKind::Toggle);
    app.host->navContainer.add_child(menu.root);
    menu.subBtns->alpha = 0.2;
    // The fold runs 0.5 s; two frames leave it unfinished.
    app.t.rt().tweens().to(*menu.subBtns, 0.5, sp::TweenSpec().auto_alpha(1));
    app.t.frames(2);
    close_menu(*app.host);
    // Twice the fold's length: a tween still alive would have brought the alpha back to 1.
    app.t.advance_ms(1000);
    EXPECT_EQ(menu.subBtns->alpha, 0);
    EXPECT_FALSE(menu.subBtns->visible);
}

TEST(CloseMenu, LeavesALayerWithoutAMenuAlone)
{
    App app;
    close_menu(*app.host); // empty layer
    auto stray = std::make_shared<sp::Container>();
    stray->name = "subBtns"; // not under btn0: not the menu's group
    app.host->navContainer.add_child(stray);
    close_menu(*app.host);
    EXPECT_EQ(stray->alpha, 1);
    EXPECT_TRUE(stray->visible);
}

TEST(ReturnToMainScreen, ShowsTheMenuClosedRestartsTheSkyAndLoadsTheMainScreen)
{
    for (bool with_sky : { true, false }) {
        App app;
        Host& host = *app.host;
        Menu menu(Menu::SetButtonKind::Toggle);
        host.navContainer.add_child(menu.root);
        host.navContainer.visible = false;
        SkyScene* sky = nullptr;
        if (with_sky) {
            host.loadModule(host.bgContainer, "bg");
            app.t.frames(2);
            sky = sky_scene_in(host.bgContainer);
            ASSERT_NE(sky, nullptr);
            // Taken off the frame list first, so finding it there later shows that the return put
            // it back.
            unregisterOnFrame(app.t.stage(), *sky);
        }
        // Drops the sky's own load, so the list below can be compared whole.
        app.loads.clear();

        return_to_main_screen(host);
        EXPECT_TRUE(host.navContainer.visible);
        EXPECT_FALSE(menu.subBtns->visible);
        EXPECT_EQ(menu.toggle->fag, 0u);
        EXPECT_EQ(app.loads, std::vector<std::string> { "main-720-1280 > pageContainer" });
        if (sky) {
            EXPECT_TRUE(isOnFrameRegistered(app.t.stage(), *sky));
            // A second return keeps one registration: the stars take one step a tick.
            return_to_main_screen(host);
            // With two registrations the star would turn by 4 in the tick, not 2.
            auto& star = *dynamic_cast<Bg*>(sky)->starContainer->child_at(0);
            double rotation = star.rotation;
            app.t.frames(1);
            EXPECT_EQ(star.rotation, rotation + 2);
        }
    }
}

} // namespace
} // namespace starpick
