// The start-up chain: the start-up stage `x` and its settings file, the splash
// `index` and its wait, the first run and the later runs. The update screen is
// stood in for; its own tests are in tests/update/.

#include "host/contracts.h"
#include "host/startup.h"
#include "platform/runtime.h"
#include "tests/host/settings_files.h"
#include "tests/host/startup_app.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

using Root = sp::FileStorage::Root;
using test::settings_file;
using test::StartupApp;

TEST(StartupChain, TheStartUpStageWritesTheSettingsThenLoadsTheUpdateScreen)
{
    StartupApp app;
    EXPECT_FALSE(app.t.files.get(Root::Private, "star/setting.xml")) << "written once the start-up stage is placed";
    app.t.frames(1);
    EXPECT_EQ(app.t.files.get(Root::Private, "star/setting.xml"), settings_file("1"));
    ASSERT_EQ(app.loads_of("updata"), 1);
    EXPECT_EQ(app.first_load("updata")->target, "pageContainer");
    EXPECT_EQ(app.first_load("updata")->mode, 0u);
    app.t.frames(1);
    EXPECT_TRUE(app.update_screen_shown());
    EXPECT_TRUE(dynamic_cast<SplashScreen*>(app.host->bgContainer.child_at(0))) << "the splash is placed";
    app.t.advance_ms(5000);
    EXPECT_EQ(app.loads_of("intro-720-1280"), 0) << "the splash waits for the update check";
}

TEST(StartupChain, FirstRunOpensTheIntroTwoSecondsAfterTheCheck)
{
    StartupApp app;
    app.t.frames(3);
    app.finish_update_check();
    double checked_at = app.t.rt().now_ms();
    EXPECT_EQ(app.host->pageContainer.num_children(), 0);

    app.t.frames(59); // 2000 ms is 60 frames
    EXPECT_EQ(app.loads_of("intro-720-1280"), 0);
    app.t.frames(1);
    ASSERT_EQ(app.loads_of("intro-720-1280"), 1);
    auto const* intro = app.first_load("intro-720-1280");
    EXPECT_DOUBLE_EQ(intro->at_ms - checked_at, 2000);
    EXPECT_EQ(intro->target, "pageContainer");
    EXPECT_EQ(intro->mode, 0u);
    EXPECT_EQ(app.t.files.get(Root::Private, "star/setting.xml"), settings_file("0"));
    EXPECT_EQ(app.host->statusArr[5].text(), "0");
    EXPECT_EQ(app.loads_of("main-720-1280"), 0);

    // The splash leaves at once; the snapshot of it in the cache layer fades
    // out over 0.5 s (quadratic ease-out) while the intro's layer fades in.
    EXPECT_EQ(app.host->bgContainer.num_children(), 0);
    ASSERT_EQ(app.host->cacheContainer.num_children(), 1);
    EXPECT_EQ(app.host->pageContainer.alpha, 0);
    app.t.frames(6); // 200 ms: 1 - (1 - 0.4)^2 = 0.64 of the way
    EXPECT_NEAR(app.host->cacheContainer.alpha, 0.36, 1e-9);
    EXPECT_NEAR(app.host->pageContainer.alpha, 0.64, 1e-9);
    app.t.frames(8); // 466.7 ms
    EXPECT_NEAR(app.host->cacheContainer.alpha, 0.004444, 1e-6); // (1 - 14/15)^2, frames in whole microseconds
    ASSERT_EQ(app.host->cacheContainer.num_children(), 1);
    app.t.frames(1); // 500 ms: the fade is over and the snapshot gone
    EXPECT_EQ(app.host->cacheContainer.alpha, 0);
    EXPECT_EQ(app.host->pageContainer.alpha, 1);
    EXPECT_EQ(app.host->cacheContainer.num_children(), 0);
}

TEST(StartupChain, LaterRunLoadsNavMainAndBackgroundInThatOrder)
{
    StartupApp app(
        [](sp::test::TestRuntime& t) { t.files.put(Root::Private, "star/setting.xml", settings_file("0")); });
    app.t.frames(3);
    app.finish_update_check();
    app.t.advance_ms(2100);
    std::vector<test::Load> after_check;
    for (auto const& l : app.loads) {
        // Loads into the Host's layers; the splash's picture goes elsewhere.
        bool layer = l.target == "navContainer" || l.target == "pageContainer" || l.target == "bgContainer";
        if (layer && l.path != "x" && l.path != "updata" && l.path != "index")
            after_check.push_back(l);
    }
    ASSERT_EQ(after_check.size(), 3u);
    EXPECT_EQ(after_check[0].path, "nav-720-1280");
    EXPECT_EQ(after_check[0].target, "navContainer");
    EXPECT_EQ(after_check[1].path, "main-720-1280");
    EXPECT_EQ(after_check[1].target, "pageContainer");
    EXPECT_EQ(after_check[2].path, "bg");
    EXPECT_EQ(after_check[2].target, "bgContainer");
    EXPECT_EQ(app.t.files.writes, 0) << "a later run leaves the settings file alone";
    EXPECT_EQ(app.t.files.get(Root::Private, "star/setting.xml"), settings_file("0"));
}

TEST(StartupChain, ACheckFinishingBeforeTheSplashArrivedStillOpensTheFirstScreen)
{
    StartupApp app;
    app.t.frames(3);
    // Hold the splash back: the background layer is empty when the check ends.
    app.host->bgContainer.remove_children();
    app.finish_update_check();
    app.t.advance_ms(3000);
    EXPECT_EQ(app.loads_of("intro-720-1280"), 0);

    // The splash arrives; its 2000 ms wait starts at once.
    app.host->loadModule(app.host->bgContainer, "index");
    app.t.frames(1);
    ASSERT_TRUE(dynamic_cast<SplashScreen*>(app.host->bgContainer.child_at(0)));
    double placed_at = app.t.rt().now_ms();
    app.t.advance_ms(2100);
    auto const* intro = app.first_load("intro-720-1280");
    ASSERT_NE(intro, nullptr);
    EXPECT_DOUBLE_EQ(intro->at_ms - placed_at, 2000);
}

} // namespace
} // namespace starpick
