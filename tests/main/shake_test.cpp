// Shake detection, the sky tap and the automatic timer on the manual clock,
// the seeded random source and the scripted accelerometer.

#include "tests/main/game_app.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

using test::draw_part;
using test::GameApp;
using test::GameOptions;

// Three ticks are exactly 100 ms of app time, two are 66 ms.
constexpr int ticks_100ms = 3;

TEST(ShakeDetection, ASampleSooner100msAfterTheLastIsIgnoredAndChangesNothing)
{
    GameApp app;
    MainScreen& s = app.main();
    app.sample(0.2, 0.3, 1);
    std::int64_t const first = s.shakeDetector.lastUpdateTime;
    EXPECT_GE(first, 100);
    ASSERT_TRUE(s.shakeDetector.last.has_value());
    app.t.frames(1); // 66 ms after the first sample
    app.sample(3, 3, 3);
    EXPECT_EQ(s.shakeDetector.lastUpdateTime, first);
    EXPECT_EQ(s.shakeDetector.last->x, 0.2);
    EXPECT_EQ(s.shakeDetector.last->y, 0.3);
    EXPECT_EQ(s.shakeDetector.last->z, 1);
    EXPECT_EQ(s.speeds, 0u);
    EXPECT_EQ(s.autoMode, 1u);
    // The next one, 100 ms after the first, is looked at and is a shake.
    app.sample(3, 3, 3);
    EXPECT_EQ(s.shakeDetector.lastUpdateTime, first + 100);
    EXPECT_EQ(s.shakeDetector.last->x, 3);
    EXPECT_EQ(s.speeds, 10u);
}

TEST(ShakeDetection, TheFirstSampleOnlyRecordsEvenWithAHugeAcceleration)
{
    GameApp app;
    app.sample(9, 9, 9);
    EXPECT_EQ(app.main().speeds, 0u);
    EXPECT_EQ(app.main().autoMode, 1u);
    EXPECT_EQ(app.main().shakeDetector.last->x, 9);
}

TEST(ShakeDetection, AChangeOf055gOver100msIsAShakeOnlyWithSensitiveOn)
{
    struct Case {
        int sensitive;
        double threshold;
        bool shake;
    };
    for (Case c : { Case { 1, 50, true }, Case { 0, 60, false } }) {
        GameApp app(GameOptions { .sensitive = c.sensitive });
        MainScreen& s = app.main();
        EXPECT_EQ(s.shakeDetector.SPEED_SHRESHOLD, c.threshold);
        app.sample(0, 0, 1);
        app.t.frames(ticks_100ms - 1);
        app.sample(0.55, 0, 1);
        EXPECT_EQ(s.speeds, c.shake ? 10u : 0u) << c.sensitive;
        EXPECT_EQ(s.autoMode, c.shake ? 2u : 1u) << c.sensitive;
        EXPECT_EQ(app.held_code() == "2", c.shake) << c.sensitive;
        EXPECT_EQ(s.autoTimer->running(), !c.shake) << c.sensitive;
    }
}

TEST(ShakeDetection, EachShakeAddsTenBelowFiftyElseSetsFifty)
{
    struct Case {
        std::uint32_t before, after;
    };
    for (Case c : { Case { 0, 10 }, Case { 45, 55 }, Case { 49, 59 }, Case { 50, 50 }, Case { 55, 50 } }) {
        GameApp app;
        MainScreen& s = app.main();
        app.sample(0, 0, 1);
        app.t.frames(ticks_100ms - 1);
        s.speeds = c.before;
        app.sample(1, 0, 1);
        EXPECT_EQ(s.speeds, c.after) << c.before;
    }
}

TEST(ShakeDetection, TheFirstShakeLoadsTheShakeClipAndTheSecondStartsItsFlightAndADraw)
{
    GameApp app;
    MainScreen& s = app.main();
    ASSERT_EQ(app.count(draw_part), 0u);
    app.sample(0, 0, 1);
    app.t.frames(ticks_100ms - 1);
    app.sample(1, 0, 1);
    EXPECT_EQ(s.autoMode, 2u);
    ASSERT_EQ(app.held_code(), "2");
    auto* shake = static_cast<ShakeClip*>(app.held());
    // It waits at rest on frame 1, the navigation layer and the bag shown.
    app.t.frames(5);
    EXPECT_EQ(app.frame(), 1);
    EXPECT_FALSE(shake->flying());
    EXPECT_TRUE(app.host->navContainer.visible);
    EXPECT_TRUE(s.bagBtn->visible);
    EXPECT_EQ(app.count(draw_part), 0u);
    EXPECT_EQ(s.isSending, 0u);

    app.sample(-1, 0, 1); // 200 ms later, a second shake (2 g: speed 100)
    EXPECT_EQ(s.speeds, 20u - 1); // the flight has used one unit on this tick
    EXPECT_EQ(app.frame(), 2);
    EXPECT_TRUE(shake->flying());
    EXPECT_FALSE(app.host->navContainer.visible);
    EXPECT_FALSE(s.bagBtn->visible);
    EXPECT_EQ(app.count(draw_part), 1u);
    EXPECT_EQ(s.isSending, 1u);

    // In flight (frames 2 to 43) a shake only adds energy.
    app.t.frames(ticks_100ms - 1);
    int before = app.frame();
    app.sample(1, 0, 1);
    EXPECT_EQ(app.frame(), before + 1);
    EXPECT_EQ(s.speeds, 19u - 3 + 10); // three ticks of flight, then the shake
    EXPECT_EQ(app.count(draw_part), 1u);

    // Past its catch frame a shake puts it back at rest on frame 1 and draws
    // again once the first draw has ended.
    ASSERT_TRUE(app.answer(draw_part, GameApp::reply({})));
    ASSERT_TRUE(app.play_to(44));
    EXPECT_EQ(s.speeds, 0u);
    app.sample(0, 0, 1); // long after the last one: too slow for a shake
    EXPECT_EQ(s.speeds, 0u);
    EXPECT_EQ(app.frame(), 45);
    app.t.frames(ticks_100ms - 1);
    app.sample(2, 0, 1);
    EXPECT_EQ(app.frame(), 1);
    EXPECT_FALSE(app.held()->anim()->is_playing());
    EXPECT_FALSE(shake->flying());
    EXPECT_TRUE(app.host->navContainer.visible);
    EXPECT_TRUE(s.bagBtn->visible);
    EXPECT_EQ(app.count(draw_part), 2u);
}

TEST(ShakeDetection, WithRockOffOrWithoutASensorNothingListens)
{
    {
        GameApp app(GameOptions { .rock = 0 });
        EXPECT_EQ(app.main().accl, nullptr);
        EXPECT_EQ(app.t.accelerometer.subscribers(), 0u);
    }
    {
        GameApp app;
        EXPECT_EQ(app.t.accelerometer.subscribers(), 1u);
    }
}

TEST(PickModes, LeavingTheSkyInShakeModeAndReturningEndsInAutomaticModeWithAnIdleClip)
{
    GameApp app;
    MainScreen& s = app.main();
    app.sample(0, 0, 1);
    app.t.frames(ticks_100ms - 1);
    app.sample(1, 0, 1);
    app.t.frames(ticks_100ms - 1);
    app.sample(-1, 0, 1); // the flight starts
    auto* shake = static_cast<ShakeClip*>(app.held());
    ASSERT_EQ(app.held_code(), "2");
    ASSERT_TRUE(shake->flying());
    auto keep = shake->shared_from_this();

    s.stopModeAction();
    EXPECT_EQ(s.starManContainer->num_children(), 0);
    EXPECT_FALSE(shake->flying());
    EXPECT_FALSE(shake->anim()->is_playing());
    EXPECT_FALSE(s.bg->visible);
    EXPECT_FALSE(s.autoTimer->running());
    EXPECT_EQ(app.t.accelerometer.subscribers(), 0u);
    EXPECT_EQ(s.meteorContainer->num_children(), 0);
    app.t.frames(30);
    EXPECT_EQ(s.meteorContainer->num_children(), 0);

    s.startModeAction();
    EXPECT_EQ(s.autoMode, 1u);
    EXPECT_TRUE(s.bg->visible);
    EXPECT_TRUE(s.autoTimer->running());
    EXPECT_EQ(app.t.accelerometer.subscribers(), 1u);
    EXPECT_EQ(s.meteorContainer->num_children(), 1);
    EXPECT_TRUE(app.host->navContainer.visible);
    EXPECT_EQ(app.host->navContainer.alpha, 1);
    app.t.frames(1);
    std::string idle = app.held_code();
    EXPECT_TRUE(idle == "111" || idle == "121" || idle == "131") << idle;
    // The next qualifying shake loads the shake clip again, without a draw.
    std::size_t draws = app.count(draw_part);
    app.sample(0, 0, 1);
    app.t.frames(ticks_100ms - 1);
    app.sample(1, 0, 1);
    EXPECT_EQ(s.autoMode, 2u);
    EXPECT_EQ(app.held_code(), "2");
    EXPECT_EQ(app.count(draw_part), draws);
}

TEST(MascotDrag, APressOnTheMascotDragsItKeepingTheGraspUntilARelease)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("123"); // the mascot's body takes presses
    ASSERT_EQ(s.starManContainer->x, 360);
    ASSERT_EQ(s.starManContainer->y, 640);
    app.t.press(370, 650);
    EXPECT_EQ(s.oldX, 370);
    EXPECT_EQ(s.oldY, 650);
    app.t.move(470, 550);
    EXPECT_EQ(s.starManContainer->x, 460);
    EXPECT_EQ(s.starManContainer->y, 540);
    app.t.move(20, 1270); // no bounds
    EXPECT_EQ(s.starManContainer->x, 10);
    EXPECT_EQ(s.starManContainer->y, 1260);
    app.t.release(20, 1270);
    app.t.move(300, 300);
    EXPECT_EQ(s.starManContainer->x, 10);
    EXPECT_EQ(s.starManContainer->y, 1260);
    EXPECT_EQ(app.count(draw_part), 0u); // a press on the mascot is no sky tap
}

TEST(PickModes, AScreenThatLeftTheStageNoLongerHearsShakesOrItsTimer)
{
    GameApp app;
    auto keep = app.main().shared_from_this();
    MainScreen& s = app.main();
    ASSERT_EQ(app.t.accelerometer.subscribers(), 1u);
    app.host->pageContainer.remove_children();
    EXPECT_EQ(app.t.accelerometer.subscribers(), 0u);
    EXPECT_FALSE(s.autoTimer->running());
}

TEST(SkyTap, ADrawInFlightAndNothingPendingShowsTheMissClipAndSendsNoSecondDraw)
{
    GameApp app;
    MainScreen& s = app.main();
    app.t.tap(200, 300);
    app.t.frames(1);
    EXPECT_EQ(s.autoMode, 0u);
    EXPECT_FALSE(s.autoTimer->running());
    EXPECT_EQ(app.held_code(), "01");
    EXPECT_EQ(s.starManContainer->x, 200);
    EXPECT_EQ(s.starManContainer->y, 300);
    EXPECT_EQ(s.clickContainer->x, 200);
    EXPECT_EQ(s.clickContainer->y, 300);
    EXPECT_EQ(app.count(draw_part), 1u);
    EXPECT_EQ(s.isSending, 1u);

    app.t.tap(400, 200);
    app.t.frames(1);
    EXPECT_EQ(app.held_code(), "01");
    EXPECT_EQ(s.starManContainer->x, 400);
    EXPECT_EQ(app.count(draw_part), 1u);
}

TEST(SkyTap, APendingCatchIsShownByTheCatchClipAndTheBagShowsTheCount)
{
    GameApp app;
    MainScreen& s = app.main();
    s.dataNum = 1;
    s.totalNum = 2;
    app.t.tap(200, 300);
    app.t.frames(1);
    EXPECT_EQ(app.held_code(), "02");
    EXPECT_EQ(s.dataNum, 0u);
    EXPECT_EQ(app.count(draw_part), 0u);
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "2");
}

TEST(SkyTap, TheMascotGoesAsNearToTheTapAsItStaysWhollyOnTheScreenAndOffTheSetButton)
{
    struct Case {
        char const* name;
        sp::Point tap, at;
    };
    // 720x1280: the mascot reaches 112 px from its point; a stand-in set
    // button covers (0, 0) to (100, 100).
    constexpr Case cases[] = {
        { "in the sky", { 360, 640 }, { 360, 640 } },
        { "at the left edge", { 20, 700 }, { 112, 700 } },
        { "at the top edge", { 400, 5 }, { 400, 112 } },
        { "in the bottom-right corner", { 715, 1275 }, { 608, 1168 } },
        { "near the set button", { 60, 150 }, { 112, 212 } },
    };
    for (Case const& c : cases) {
        GameApp app;
        MainScreen& s = app.main();
        auto menu = std::make_shared<sp::Container>();
        auto btn0 = std::make_shared<sp::Container>();
        btn0->name = "btn0";
        auto setBtn = std::make_shared<sp::Shape>();
        setBtn->name = "setBtn";
        setBtn->fill_rect({ 0, 0, 100, 100 }, sp::Color::hex(0x23CBF2), 1);
        btn0->add_child(setBtn);
        menu->add_child(btn0);
        app.host->navContainer.add_child_at(menu, 0);
        s.bg->on_click.emit(sp::PointerEvent { c.tap, s.bg });
        EXPECT_DOUBLE_EQ(s.starManContainer->x, c.at.x) << c.name;
        EXPECT_DOUBLE_EQ(s.starManContainer->y, c.at.y) << c.name;
        // The tap mark stays where the finger was.
        EXPECT_DOUBLE_EQ(s.clickContainer->x, c.tap.x) << c.name;
        EXPECT_DOUBLE_EQ(s.clickContainer->y, c.tap.y) << c.name;
    }
}

TEST(SkyTap, WhileAThrownStarFliesTheSkyIsHiddenAndDeaf)
{
    GameApp app;
    MainScreen& s = app.main();
    s.dataNum = 1;
    app.t.tap(100, 300);
    app.t.frames(1);
    ASSERT_EQ(app.held_code(), "02");
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "1");
    s.totalNum = 2; // a draw counted meanwhile
    ASSERT_TRUE(app.play_to(28)); // the throw
    ASSERT_TRUE(s.child_by_name("throwMC"));
    EXPECT_FALSE(s.bg->visible);
    EXPECT_EQ(app.t.accelerometer.subscribers(), 0u);
    EXPECT_EQ(s.meteorContainer->num_children(), 0);
    app.t.tap(300, 200);
    app.t.frames(1);
    EXPECT_EQ(app.count(draw_part), 0u);
    EXPECT_EQ(s.starManContainer->x, 112); // where the first tap put it, its reach from the edge
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "1");
    // From (112, 300) to the bag at (600, 1140): 971.5 px, 1.943 s, 59 ticks.
    app.t.frames(55); // 58 ticks since the throw, with the tap's three
    EXPECT_TRUE(s.child_by_name("throwMC"));
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "1");
    app.t.frames(1);
    EXPECT_FALSE(s.child_by_name("throwMC"));
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "2");
    EXPECT_TRUE(s.bg->visible);
    EXPECT_EQ(app.t.accelerometer.subscribers(), 1u);
    EXPECT_EQ(s.meteorContainer->num_children(), 1);
}

TEST(AutoTimer, FiresEveryTenMinutesAndDrawsOnlyWhenNoDrawIsInFlight)
{
    GameApp app;
    MainScreen& s = app.main();
    ASSERT_TRUE(s.autoTimer);
    EXPECT_EQ(s.autoTimer->period_ms(), 600000);
    EXPECT_EQ(s.autoTimer->repeat_count(), 0);
    double start = app.t.rt().now_ms();
    app.t.advance_ms(600000 - 100);
    EXPECT_EQ(app.count(draw_part), 0u);
    app.t.advance_ms(100 + 34);
    EXPECT_EQ(app.count(draw_part), 1u);
    // The draw is still in flight at the next firing: no second draw.
    app.t.advance_ms(600000);
    EXPECT_EQ(app.count(draw_part), 1u);
    ASSERT_TRUE(app.answer(draw_part, GameApp::reply({})));
    app.t.advance_ms(600000);
    EXPECT_EQ(app.count(draw_part), 2u);
    EXPECT_GE(app.t.rt().now_ms() - start, 1800000);
}

TEST(AutoTimer, WithAFullBasketEachFiringShowsTheToastAndSendsNothing)
{
    GameApp app(GameOptions { .records = 20 });
    app.t.advance_ms(600000 + 34);
    EXPECT_EQ(app.count(draw_part), 0u);
    auto* toast = dynamic_cast<sp::Container*>(app.tip("autoTip"));
    ASSERT_TRUE(toast);
    EXPECT_EQ(GameApp::text_of(*toast, "txt"), "星采满了,去清清吧!");
}

} // namespace
} // namespace starpick
