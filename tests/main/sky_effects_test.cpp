// Meteors, the thrown star and the tap mark.

#include "tests/main/game_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace starpick {
namespace {

using test::GameApp;
using test::MainApp;

// Each createMeteor() call takes the place of the meteor before it, so the container holds one
// after all 300 calls. It starts 20 px right of the 720 px screen on a whole-pixel row from 240 to
// 880. With the 400 px drop it ends between 640 and 1280, which is the lower half.
TEST(Meteor, StartsJustBeyondTheRightEdgeInARowOfTheLowerHalfAndDrops400px)
{
    GameApp app;
    MainScreen& s = app.main();
    s.stopModeAction1(); // the mascot may throw no star meanwhile
    // Both start outside the possible rows, so the first meteor sets them.
    double lowest = 2000, highest = -2000;
    for (int i = 0; i < 300; ++i) {
        s.createMeteor();
        ASSERT_EQ(s.meteorContainer->num_children(), 1);
        auto* meteor = s.meteorContainer->child_at(0);
        EXPECT_EQ(meteor->name, "meteor");
        EXPECT_EQ(meteor->x, 740);
        EXPECT_GE(meteor->y, 240);
        EXPECT_LE(meteor->y, 880);
        EXPECT_EQ(meteor->y, std::floor(meteor->y));
        EXPECT_GE(meteor->scale_x, 0.7);
        EXPECT_LT(meteor->scale_x, 0.9);
        EXPECT_GE(meteor->alpha, 0);
        EXPECT_LT(meteor->alpha, 1);
        lowest = std::min(lowest, meteor->y);
        highest = std::max(highest, meteor->y);
    }
    // The rows spread over the whole lower half.
    EXPECT_LT(lowest, 260);
    // With evenly spread rows, 20 of the 641 lie beyond each of these two limits, so 300 meteors
    // leave very little chance of missing either end.
    EXPECT_GT(highest, 860);

    auto* meteor = s.meteorContainer->child_at(0);
    // Keeps the meteor alive once the container drops it. Its y can still be read, and its address
    // cannot be reused by the next meteor, which would spoil the comparison of pointers below.
    auto keep = meteor->shared_from_this();
    double y0 = meteor->y;
    // One tick before the end of a 90-tick drop. At an even speed the meteor would still be 4.4 px
    // short, so the 0.1 px tolerance holds only because the drop slows towards its end.
    app.t.frames(89);
    EXPECT_NEAR(meteor->y, y0 + 400, 0.1);
    EXPECT_LT(meteor->x, 0);
    app.t.frames(1);
    // The next one has started.
    ASSERT_EQ(s.meteorContainer->num_children(), 1);
    EXPECT_NE(s.meteorContainer->child_at(0), meteor);
    EXPECT_EQ(meteor->y, y0 + 400);
}

TEST(Meteor, ItsTiltFollowsThe400pxDropOverTheScreenAndItsWidth)
{
    GameApp app;
    MainScreen& s = app.main();
    s.stopModeAction1();
    s.createMeteor();
    auto* meteor = s.meteorContainer->child_at(0);
    double rotation = meteor->rotation;
    // The tilt is taken off before measuring, so that it does not count in the width that the
    // expected angle is worked out from.
    meteor->rotation = 0;
    double w = meteor->width();
    // A width above 10 also keeps the angle within the last bound: atan(400 / 760) is about 27.8
    // degrees, just under 28.
    EXPECT_GT(w, 10);
    // About -14 degrees for 400 px over the 750 px from x = 740 to the left of x = -10.
    EXPECT_NEAR(rotation, -std::atan(400 / (740 + w + 10)) * 180 / 3.141592653589793, 1e-9);
    EXPECT_LT(rotation, -10);
    EXPECT_GT(rotation, -28);
}

// The flight time comes from the distance to the bag. Here that is zero, so the star is put on the
// stage, stops the sky and lands on the very next tick.
TEST(Throw, AStarThrownFromTheBagLandsAtOnce)
{
    GameApp app;
    MainScreen& s = app.main();
    // Set without touching the bag's text, so the 5 read there later was written by the landing.
    s.totalNum = 5;
    s.starManContainer->x = s.bagBtn->x;
    s.starManContainer->y = s.bagBtn->y;
    s.createThrow();
    ASSERT_TRUE(s.child_by_name("throwMC"));
    EXPECT_EQ(s.child_at(s.num_children() - 1)->name, "throwMC");
    EXPECT_FALSE(s.bg->visible);
    EXPECT_EQ(s.meteorContainer->num_children(), 0);
    app.t.frames(1);
    EXPECT_FALSE(s.child_by_name("throwMC"));
    EXPECT_TRUE(s.bg->visible);
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "5");
    EXPECT_EQ(s.bagBtn->current_frame(), 2);
    EXPECT_TRUE(s.bagBtn->is_playing());
    // The landing animation comes to rest on frame 1.
    app.t.frames(s.bagBtn->total_frames());
    // From frame 2 the clip needs total_frames() - 1 ticks to come round to frame 1. The one tick
    // more shows that it stays there.
    EXPECT_EQ(s.bagBtn->current_frame(), 1);
    EXPECT_FALSE(s.bagBtn->is_playing());
}

TEST(Throw, FliesAlongItsCurveAt500pxASecondShrinkingToAFifth)
{
    GameApp app;
    MainScreen& s = app.main();
    // Leaving the sky empties the mascot's container, so no clip throws a second star that
    // child_by_name could find instead.
    s.stopModeAction();
    // 500 px straight above the bag at (600, 1140): 1 s, 30 ticks.
    s.starManContainer->x = 600;
    s.starManContainer->y = 640;
    s.createThrow();
    auto* star = s.child_by_name("throwMC");
    ASSERT_TRUE(star);
    EXPECT_EQ(star->x, 600);
    EXPECT_EQ(star->y, 640);
    // Control point (634, 673.33). Half the time in, the eased progress is 0.75:
    // 0.0625 * start + 0.375 * control + 0.5625 * end.
    app.t.frames(15);
    EXPECT_NEAR(star->x, 612.75, 1e-9);
    EXPECT_NEAR(star->y, 933.75, 1e-9);
    // The scale runs from 1 to 0.2 on the same eased progress: 1 - 0.8 * 0.75 = 0.4.
    EXPECT_NEAR(star->scale_x, 0.4, 1e-9);
    app.t.frames(14);
    ASSERT_TRUE(s.child_by_name("throwMC"));
    auto keep = star->shared_from_this();
    app.t.frames(1);
    EXPECT_FALSE(s.child_by_name("throwMC"));
    EXPECT_NEAR(star->x, 600, 1e-9);
    EXPECT_NEAR(star->y, 1140, 1e-9);
    EXPECT_NEAR(star->scale_x, 0.2, 1e-9);
}

// The first star takes 30 ticks. The second leaves at tick 10 and takes 45, so it lands at tick
// 55. The sky comes back at tick 30 although the second star is still flying.
TEST(Throw, TwoStarsInFlightLandOneByOneAndEachLandingResumesTheSky)
{
    GameApp app;
    MainScreen& s = app.main();
    s.starManContainer->remove_children(); // no mascot clip throws of its own
    // Counts by name over all children, since child_by_name gives one star at most.
    auto stars = [&s] {
        int n = 0;
        for (auto const& c : s.children())
            n += c->name == "throwMC";
        return n;
    };
    s.starManContainer->x = 600;
    s.starManContainer->y = 640; // 1 s
    s.createThrow();
    app.t.frames(10);
    s.starManContainer->x = 600;
    s.starManContainer->y = 390; // 750 px: 1.5 s
    s.createThrow();
    EXPECT_EQ(stars(), 2);
    app.t.frames(20);
    EXPECT_EQ(stars(), 1);
    EXPECT_TRUE(s.bg->visible);
    // Stops the sky again, so that the checks below do not merely see what the first landing
    // brought back.
    s.stopModeAction1();
    app.t.frames(25);
    EXPECT_EQ(stars(), 0);
    EXPECT_TRUE(s.bg->visible);
    EXPECT_EQ(s.meteorContainer->num_children(), 1);
}

TEST(Throw, AStarLandingAfterTheBasketOpenedCountsButPicksNothingUntilTheReturnToTheSky)
{
    GameApp app;
    MainScreen& s = app.main();
    // A pending catch makes the tap show the catch clip without sending a draw, so the count of
    // draws checked further down starts from zero.
    s.dataNum = 1;
    app.t.tap(100, 300);
    app.t.frames(1);
    ASSERT_EQ(app.held_code(), "02");
    s.totalNum = 2; // a draw counted meanwhile
    ASSERT_TRUE(app.play_to(28)); // the throw: 59 ticks to the bag
    ASSERT_TRUE(s.child_by_name("throwMC"));
    app.tap(*s.bagBtn); // the basket opens while the star flies
    app.t.frames(60);
    ASSERT_FALSE(s.child_by_name("throwMC"));
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "2"); // counted
    // Still off the sky: nothing comes back over the panel and nothing picks.
    EXPECT_FALSE(s.bg->visible);
    EXPECT_FALSE(s.bagBtn->visible);
    EXPECT_FALSE(app.host->navContainer.visible);
    EXPECT_FALSE(s.autoTimer->running());
    EXPECT_EQ(app.t.accelerometer.subscribers(), 0u);
    EXPECT_EQ(s.meteorContainer->num_children(), 0);
    // Two samples 100 ms apart that differ by 2 g would pass as a shake if the screen were still
    // subscribed.
    app.t.accelerometer.emit({ 0, 0, -1 });
    app.t.advance_ms(100);
    app.t.accelerometer.emit({ 2, 0, -1 });
    app.t.frames(1);
    EXPECT_EQ(app.count(test::draw_part), 0u);

    ASSERT_TRUE(app.answer(test::all_part, MainApp::reply({})));
    ASSERT_TRUE(app.answer(test::prizes_part, MainApp::reply({})));
    app.t.advance_ms(600); // the panel has grown
    app.tap(*s.starsBtn->child_by_name("closeBtn"));
    EXPECT_TRUE(s.bg->visible);
    EXPECT_TRUE(s.bagBtn->visible);
    EXPECT_TRUE(s.autoTimer->running());
    EXPECT_EQ(app.t.accelerometer.subscribers(), 1u);
    EXPECT_EQ(s.meteorContainer->num_children(), 1);
}

// Leaving the sky cuts every flight short: the star is taken off where it is, yet its catch is
// counted and the bag's landing animation starts.
TEST(Throw, StarsInFlightWhenTheSkyIsLeftLandAtOnceAndNeverCrossTheOpenBasket)
{
    GameApp app;
    MainScreen& s = app.main();
    s.dataNum = 1;
    app.t.tap(100, 300);
    app.t.frames(1);
    ASSERT_EQ(app.held_code(), "02");
    s.totalNum = 2; // a draw counted meanwhile
    ASSERT_TRUE(app.play_to(28)); // the throw: 59 ticks to the bag
    app.t.frames(10);
    auto* star = s.child_by_name("throwMC");
    ASSERT_TRUE(star);
    auto keep = star->shared_from_this();
    // A second star thrown before the first has landed.
    s.starManContainer->x = 600;
    s.starManContainer->y = 640;
    s.createThrow();
    // Still the number written by the tap, as neither star has landed.
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "1");
    double x = star->x, y = star->y;

    // Emitted directly so that no tick passes before the checks. The stars are gone because the
    // sky was left, not because their flights ran out.
    s.bagBtn->on_click.emit(sp::PointerEvent {}); // the basket opens
    EXPECT_EQ(s.child_by_name("throwMC"), nullptr);
    EXPECT_EQ(star->parent(), nullptr);
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "2"); // counted
    EXPECT_EQ(s.bagBtn->current_frame(), 2);
    // Landed where it was: its flight no longer runs.
    app.t.frames(30);
    EXPECT_DOUBLE_EQ(star->x, x);
    EXPECT_DOUBLE_EQ(star->y, y);
    // Nothing comes back over the panel.
    EXPECT_FALSE(s.bg->visible);
    EXPECT_FALSE(s.bagBtn->visible);
    EXPECT_FALSE(s.autoTimer->running());
    EXPECT_EQ(s.meteorContainer->num_children(), 0);
}

TEST(Throw, APackageWithoutTheThrownStarLandsItAtOnceAndTheSkyGoesOn)
{
    namespace fs = std::filesystem;
    fs::path package = fs::path(testing::TempDir()) / "package_without_throw";
    // Clears what an earlier run may have left, since a failed ASSERT returns before the removal
    // at the end.
    fs::remove_all(package);
    fs::create_directories(package);
    for (auto const& entry : fs::directory_iterator(STARPICK_ASSET_DIR)) {
        std::string name = entry.path().filename().string();
        if (name != "tools" && name != "server")
            fs::copy(entry.path(), package / name, fs::copy_options::recursive);
    }
    // Removed from the copy only; the real asset directory stays whole for the other tests.
    fs::remove(package / "library" / "main" / "Throw0.xml");
    {
        // The app lives in an inner block, so it is destroyed before its package directory is
        // deleted.
        GameApp app({ .asset_dir = package.string() });
        MainScreen& s = app.main();
        s.dataNum = 1;
        app.t.tap(100, 300);
        app.t.frames(1);
        ASSERT_EQ(app.held_code(), "02");
        s.totalNum = 3;
        ASSERT_TRUE(app.play_to(28)); // the catch clip throws
        EXPECT_FALSE(s.child_by_name("throwMC"));
        EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "3");
        EXPECT_TRUE(s.bg->visible);
        EXPECT_TRUE(s.autoTimer->running());
        EXPECT_EQ(app.t.accelerometer.subscribers(), 1u);
        EXPECT_EQ(s.meteorContainer->num_children(), 1);
        app.t.frames(1);
        // The first tap used up the one pending catch, so this one has nothing to show and asks
        // for a draw.
        app.t.tap(300, 200); // the sky takes taps again: a draw goes out
        app.t.frames(1);
        EXPECT_EQ(app.count(test::draw_part), 1u);
    }
    fs::remove_all(package);
}

TEST(TapMark, ATapWithinElevenFramesReplaysTheMarkAtTheNewPointALaterOneLoadsItAgain)
{
    GameApp app;
    MainScreen& s = app.main();
    std::vector<std::string> loads;
    // Added once the app is up, and filtered by name because the mascot's clips may load
    // meanwhile. It tells a replayed mark from one loaded anew.
    app.host->on_load.add([&loads](std::string const& url, sp::Container&, unsigned) {
        if (url.starts_with("click"))
            loads.push_back(url);
    });
    s.createClick({ 100, 200 });
    app.t.frames(1);
    ASSERT_EQ(s.clickContainer->num_children(), 1);
    auto* mark = dynamic_cast<sp::Clip*>(s.clickContainer->child_at(0));
    ASSERT_TRUE(mark);
    app.t.frames(5);
    s.createClick({ 300, 400 });
    EXPECT_EQ(s.clickContainer->child_at(0), mark);
    // The mark was several frames in; the second tap rewinds the same clip instead of loading
    // another.
    EXPECT_EQ(mark->current_frame(), 1);
    EXPECT_EQ(s.clickContainer->x, 300);
    EXPECT_EQ(s.clickContainer->y, 400);
    app.t.frames(9);
    EXPECT_EQ(mark->current_frame(), 10);
    app.t.frames(1);
    // The tick that would bring frame 11 takes the mark off, ten ticks after the replay, so the
    // next tap has to load it again.
    EXPECT_EQ(s.clickContainer->num_children(), 0);
    s.createClick({ 50, 60 });
    app.t.frames(1);
    EXPECT_EQ(s.clickContainer->num_children(), 1);
    EXPECT_EQ(loads, (std::vector<std::string> { "click-720-1280", "click-720-1280" }));
}

} // namespace
} // namespace starpick
