#include "side-pages/demo.h"

#include "tests/side-pages/side_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace starpick {
namespace {

using test::SideApp;

// The demo opened from the menu (entry 2), just loaded and playing.
struct DemoApp : SideApp {
    explicit DemoApp(int w = 720, int h = 1280, bool sensor = true)
        : SideApp(w, h)
    {
        t.accelerometer.supported = sensor;
        open_menu();
        tap_on(*nav->entries[2]);
        t.frames(1);
        demo = page<Demo>();
        EXPECT_NE(demo, nullptr);
        // Kept alive here: the main screen loaded at the end replaces it.
        keep = host->pageContainer.child_ptr_at(0);
        loads.clear();
    }
    sp::DisplayObject& part(char const* name) { return *demo->child_by_name(name); }

    // Runs ticks until the timeline stops; returns the frame it stopped on.
    int run_to_stop(int limit = 1000)
    {
        for (int i = 0; i < limit && demo->is_playing(); ++i)
            t.frames(1);
        return demo->current_frame();
    }
    // Runs ticks until the timeline plays again.
    void run_to_play(int limit = 200)
    {
        for (int i = 0; i < limit && !demo->is_playing(); ++i)
            t.frames(1);
    }
    // Two samples 100 ms apart (3 ticks) that differ by 1 g: speed 100, a shake.
    void shake()
    {
        t.accelerometer.emit({ 0, 0, -1 });
        t.advance_ms(100);
        t.accelerometer.emit({ 1, 0, -1 });
    }
    // Stops at step A, taps there and runs to step C.
    void to_step_c(double tap_x, double tap_y)
    {
        run_to_stop();
        t.tap(tap_x, tap_y);
        run_to_stop(); // B: the flight
        run_to_play();
        run_to_stop(); // C
    }
    // The bounce timer's count after each tick until it reaches `count`.
    void bounce_to(int count)
    {
        for (int i = 0; i < 100 && demo->bounceTimer()->current_count() < count; ++i)
            t.frames(1);
        ASSERT_EQ(demo->bounceTimer()->current_count(), count);
    }
    Demo* demo { nullptr };
    sp::DisplayPtr keep;
};

TEST(Demo, StopsAtTheNineScriptedFramesOfEachFrameSetAndReturnsAtTheEnd)
{
    struct Case {
        int w, h;
        std::vector<int> stops;
        char const* main;
    };
    Case const cases[] = {
        { 720, 1280, { 330, 360, 379, 425, 495, 545, 578, 631, 823 }, "main-720-1280 > pageContainer" },
        { 480, 800, { 333, 363, 382, 428, 498, 548, 581, 634, 826 }, "main-480-800 > pageContainer" },
        { 1080, 1920, { 333, 363, 382, 428, 498, 548, 581, 634, 826 }, "main-1080-1920 > pageContainer" },
    };
    for (auto const& c : cases) {
        DemoApp app(c.w, c.h);
        Demo& demo = *app.demo;
        EXPECT_EQ(demo.total_frames(), c.stops.back()) << c.w;
        std::vector<int> stops;
        stops.push_back(app.run_to_stop()); // A
        app.t.tap(c.w * 0.3, c.h * 0.5);
        stops.push_back(app.run_to_stop()); // B
        app.run_to_play();
        stops.push_back(app.run_to_stop()); // C
        app.shake();
        app.run_to_play();
        stops.push_back(app.run_to_stop()); // D
        app.t.tap(c.w * 0.5, c.h * 0.8);
        for (char const* button : { "zaidaoxingxing1", "zaidaoxingxing2", "zaidaoxingxing2_2", "zaidaoxingxing3" }) {
            stops.push_back(app.run_to_stop()); // E to H
            app.t.frames(1);
            app.tap_on(app.part(button));
            EXPECT_TRUE(demo.is_playing()) << c.w << " " << button;
        }
        EXPECT_TRUE(app.loads.empty());
        stops.push_back(app.run_to_stop()); // I
        EXPECT_EQ(stops, c.stops) << c.w;
        EXPECT_EQ(app.loads, std::vector<std::string> { c.main });
        EXPECT_TRUE(app.host->navContainer.visible);
        EXPECT_EQ(app.nav->setBtn->fag, 0u);
        EXPECT_FALSE(app.nav->subBtns->visible);
        EXPECT_TRUE(isOnFrameRegistered(app.t.stage(), *app.sky)) << "the sky kept moving all along";
        EXPECT_TRUE(app.debug.empty()) << app.debug.front();
    }
}

TEST(Demo, EachTapStepTakesOneTapOnItsOwnButton)
{
    DemoApp app;
    Demo& demo = *app.demo;
    EXPECT_EQ(app.run_to_stop(), 330);
    app.t.tap(200, 640);
    app.run_to_stop();
    app.run_to_play();
    app.run_to_stop();
    app.shake();
    app.run_to_play();
    ASSERT_EQ(app.run_to_stop(), 425);
    app.t.tap(360, 1000);
    ASSERT_EQ(app.run_to_stop(), 495);
    // The tap surface no longer answers at step E: only the step's button does.
    app.t.tap(360, 200);
    EXPECT_FALSE(demo.is_playing());
    app.tap_on(app.part("zaidaoxingxing1"));
    EXPECT_TRUE(demo.is_playing());
    ASSERT_EQ(app.run_to_stop(), 545);
    app.t.tap(360, 200);
    EXPECT_FALSE(demo.is_playing());
    app.tap_on(app.part("zaidaoxingxing2"));
    EXPECT_TRUE(demo.is_playing());
    ASSERT_EQ(app.run_to_stop(), 578);
}

TEST(Demo, TheTapPickPlacesTheMascotWhereTheUserTappedAndFliesTheStarToT)
{
    DemoApp app;
    Demo& demo = *app.demo;
    ASSERT_EQ(app.run_to_stop(), 330);
    auto& top = app.part("top_btn");
    EXPECT_EQ(top.x, 0);
    EXPECT_EQ(top.y, 0);
    app.t.tap(200, 640);
    auto& mascot = dynamic_cast<sp::Clip&>(app.part("thisxingzi"));
    EXPECT_EQ(mascot.x, 200);
    EXPECT_EQ(mascot.y, 640);
    EXPECT_TRUE(mascot.is_playing());
    EXPECT_TRUE(demo.is_playing());

    ASSERT_EQ(app.run_to_stop(), 360);
    auto& star = app.part("thisStar");
    // Put at (x - 15, y + 40) of the mascot; each 25 ms tick goes a tenth of the
    // way that is left towards T (640, 47).
    EXPECT_EQ(star.x, 185);
    EXPECT_EQ(star.y, 680);
    ASSERT_NE(demo.flightTimer(), nullptr);
    app.t.frames(1);
    ASSERT_EQ(demo.flightTimer()->current_count(), 1);
    EXPECT_NEAR(star.x, 230.5, 1e-9);
    EXPECT_NEAR(star.y, 616.7, 1e-9);
    app.t.frames(1);
    ASSERT_EQ(demo.flightTimer()->current_count(), 2);
    EXPECT_NEAR(star.x, 271.45, 1e-9);
    EXPECT_NEAR(star.y, 559.73, 1e-9);
    app.run_to_play();
    EXPECT_EQ(demo.flightTimer()->current_count(), 40);
    // 0.9^40 of the way is left: 1.48 %.
    EXPECT_NEAR(star.x, 633.27, 0.01);
    EXPECT_NEAR(star.y, 56.36, 0.01);
    EXPECT_EQ(star.alpha, 0);
    EXPECT_EQ(demo.current_frame(), 361);
}

TEST(Demo, TheShakeMascotStartsNoHigherThanItsLowestYWithItsTipBoxOnTheOtherSide)
{
    struct Case {
        char const* name;
        int w, h;
        double tap_x, tap_y;
        double x, y; // the shake mascot
        double tip1_x, tip1_y, tip2_x, tip2_y; // 10000: not moved
    };
    // The mascot (168, 112 and 250 px across) stays wholly on the screen; a tip
    // box stays on it too and clear of the heading (720: y 160 to 294.4, 480:
    // 106.67 to 196.27, 1080: 240 to 441.6), 12 px of the 720 profile away,
    // going below the mascot when below the heading would cover it.
    constexpr Case cases[] = {
        { "720 top left: lowest y, box below the mascot", 720, 1280, 100, 50, 164.5, 250, 10000, 0, 172.5, 430 },
        { "720 right half: kept off the right edge, box on the left", 720, 1280, 500, 700, 552, 804.5, 238, 607.5,
            10000, 0 },
        { "720 bottom right corner", 720, 1280, 710, 1270, 552, 1112, 238, 915, 10000, 0 },
        { "720 at exactly half: no box", 720, 1280, 295.5, 700, 360, 804.5, 10000, 0, 10000, 0 },
        { "480 top: lowest y 100, box at the top edge", 480, 800, 50, 20, 69, 100, 10000, 0, 89, 0 },
        { "480 just below the lowest y", 480, 800, 300, 60, 319, 106, 147, 0, 10000, 0 },
        { "480 bottom edge", 480, 800, 240, 790, 259, 688, 87, 581, 10000, 0 },
        { "1080 right half: kept off the right edge", 1080, 1920, 800, 1000, 830, 1110, 425, 848, 10000, 0 },
        { "1080 right edge", 1080, 1920, 1070, 900, 830, 1010, 425, 748, 10000, 0 },
        { "1080 upper half: box below the heading", 1080, 1920, 600, 500, 643, 610, 238, 459.6, 10000, 0 },
        { "1080 top: lowest y 250, box below the mascot", 1080, 1920, 100, 40, 143, 250, 10000, 0, 167, 518 },
    };
    for (auto const& c : cases) {
        DemoApp app(c.w, c.h);
        app.to_step_c(c.tap_x, c.tap_y);
        ASSERT_EQ(app.demo->current_frame(), c.w == 720 ? 379 : 382) << c.name;
        auto& mascot = dynamic_cast<sp::Clip&>(app.part("thisxingzi2"));
        EXPECT_NEAR(mascot.x, c.x, 1e-9) << c.name;
        EXPECT_NEAR(mascot.y, c.y, 1e-9) << c.name;
        EXPECT_EQ(mascot.current_frame(), 1) << c.name;
        EXPECT_FALSE(mascot.is_playing()) << c.name;
        EXPECT_EQ(app.part("thisxingzi").x, 10000) << c.name;
        auto& tip1 = app.part("tishikuan1");
        auto& tip2 = app.part("tishikuan2");
        EXPECT_NEAR(tip1.x, c.tip1_x, 1e-9) << c.name;
        if (c.tip1_x != 10000) {
            EXPECT_NEAR(tip1.y, c.tip1_y, 1e-9) << c.name;
        }
        EXPECT_NEAR(tip2.x, c.tip2_x, 1e-9) << c.name;
        if (c.tip2_x != 10000) {
            EXPECT_NEAR(tip2.y, c.tip2_y, 1e-9) << c.name;
        }
        EXPECT_TRUE(app.demo->listeningForShake()) << c.name;
    }
}

TEST(Demo, TheFirstSampleAfterStepCIsNeverAShakeAndTheThresholdIsAlwaysSixty)
{
    DemoApp app;
    Demo& demo = *app.demo;
    app.host->statusArr[3] = 1; // sensitive on: the main screen would use 50
    app.host->statusArr[0] = 0; // rock off: the demo does not ask
    app.to_step_c(200, 640);
    EXPECT_EQ(demo.shakeDetector.SPEED_SHRESHOLD, 60);
    // However strong, the first sample only records.
    app.t.accelerometer.emit({ 9, -9, 9 });
    EXPECT_FALSE(demo.shaken());
    std::int64_t first = demo.shakeDetector.lastUpdateTime;
    // 66.67 ms later: ignored, nothing recorded.
    app.t.frames(2);
    app.t.accelerometer.emit({ -9, 9, -9 });
    EXPECT_FALSE(demo.shaken());
    EXPECT_EQ(demo.shakeDetector.lastUpdateTime, first);
    EXPECT_EQ(demo.shakeDetector.last->x, 9);
    // 133 whole ms after the first: 0.74 g is speed 55.6, below 60.
    app.t.frames(2);
    app.t.accelerometer.emit({ 9.74, -9, 9 });
    EXPECT_FALSE(demo.shaken());
    EXPECT_EQ(demo.shakeDetector.lastUpdateTime - first, 133);
    // 133 ms later again: 0.81 g is speed 60.9, a shake.
    app.t.frames(4);
    app.t.accelerometer.emit({ 10.55, -9, 9 });
    EXPECT_TRUE(demo.shaken());
    EXPECT_NE(demo.bounceTimer(), nullptr);
    EXPECT_EQ(app.part("tishikuan1").x, 10000);
    EXPECT_EQ(app.part("tishikuan2").x, 10000);
    EXPECT_TRUE(dynamic_cast<sp::Clip&>(app.part("thisxingzi2")).is_playing());
    app.t.frames(1);
    EXPECT_FALSE(demo.listeningForShake());
}

TEST(Demo, ASecondShakeDuringTheBounceChangesNothing)
{
    std::vector<double> xs[2];
    for (int run = 0; run < 2; ++run) {
        DemoApp app;
        app.to_step_c(200, 640);
        app.shake();
        sp::Timer* bounce = app.demo->bounceTimer();
        app.t.frames(5);
        // Run 1 shakes twice more while the mascot bounces; run 0 only waits as long.
        for (int i = 0; i < 2; ++i) {
            if (run == 1)
                app.t.accelerometer.emit({ 0, 0, -1 });
            app.t.advance_ms(100);
            if (run == 1)
                app.t.accelerometer.emit({ 2, 0, -1 });
        }
        EXPECT_EQ(app.demo->bounceTimer(), bounce);
        EXPECT_EQ(app.t.accelerometer.subscribers(), 1u) << "only the sky listens";
        for (int i = 0; i < 50; ++i) {
            app.t.frames(1);
            xs[run].push_back(app.part("thisxingzi2").x);
        }
        EXPECT_EQ(bounce->current_count(), 60);
    }
    EXPECT_EQ(xs[0], xs[1]);
}

TEST(Demo, TheBounceTurnsAtTheMarginLeftAndTopAndAtTheVeryEdgeRightAndBottom)
{
    struct At {
        int count;
        double x, y, vx, vy;
    };
    struct Case {
        char const* name;
        double x, y, vx, vy;
        At at[3];
    };
    // 720x1280: margin 30, the mascot 168 across.
    constexpr Case cases[] = {
        { "left past the margin; bottom at the very edge", 80, 1062, -50, 50,
            { { 1, 30, 1112, -50, -50 }, { 2, -20, 1062, 50, -50 }, { 4, 80, 962, 50, -50 } } },
        { "right within the margin goes on; top past the margin", 482, 80, 50, -50,
            { { 1, 532, 30, 50, -50 }, { 2, 582, -20, -50, 50 }, { 4, 482, 80, -50, 50 } } },
    };
    for (auto const& c : cases) {
        DemoApp app;
        app.to_step_c(200, 640);
        auto& mascot = app.part("thisxingzi2");
        ASSERT_EQ(mascot.width(), 168);
        ASSERT_EQ(mascot.height(), 168);
        EXPECT_EQ(app.demo->vx, -50);
        EXPECT_EQ(app.demo->vy, 50);
        mascot.x = c.x;
        mascot.y = c.y;
        app.demo->vx = c.vx;
        app.demo->vy = c.vy;
        app.t.accelerometer.emit({ 0, 0, -1 });
        app.t.frames(4);
        app.t.accelerometer.emit({ 1, 0, -1 }); // the shake: the bounce timer starts
        for (At const& a : c.at) {
            app.bounce_to(a.count);
            EXPECT_EQ(mascot.x, a.x) << c.name << " tick " << a.count;
            EXPECT_EQ(mascot.y, a.y) << c.name << " tick " << a.count;
            EXPECT_EQ(app.demo->vx, a.vx) << c.name << " tick " << a.count;
            EXPECT_EQ(app.demo->vy, a.vy) << c.name << " tick " << a.count;
        }
    }
}

TEST(Demo, AfterTheBounceTheStarFliesFromTheMascotAndTheTimelinePlaysOn)
{
    DemoApp app;
    app.to_step_c(200, 640);
    app.shake();
    app.bounce_to(60);
    auto& mascot = app.part("thisxingzi2");
    auto& star = app.part("thisStar");
    EXPECT_EQ(star.alpha, 1);
    ASSERT_NE(app.demo->flightTimer(), nullptr);
    EXPECT_EQ(app.demo->flightTimer()->current_count(), 0);
    double x0 = mascot.x, y0 = mascot.y;
    EXPECT_EQ(star.x, x0);
    EXPECT_EQ(star.y, y0);
    EXPECT_FALSE(app.demo->is_playing());
    app.run_to_play();
    EXPECT_EQ(app.demo->flightTimer()->current_count(), 40);
    EXPECT_EQ(star.alpha, 0);
    EXPECT_EQ(app.demo->current_frame(), 380);
}

TEST(Demo, TheFlightTakesOneSecondAndTheBounceOneAndAHalfOfAppTime)
{
    DemoApp app;
    auto now = [&] { return app.t.rt().now_ms(); };
    ASSERT_EQ(app.run_to_stop(), 330);
    app.t.tap(200, 640);
    ASSERT_EQ(app.run_to_stop(), 360); // B: the flight starts on this tick
    double flight_start = now();
    app.run_to_play();
    EXPECT_NEAR(now() - flight_start, 1000, 1e-6);
    app.run_to_stop(); // C
    app.shake(); // the second sample, handled at once, starts the bounce
    ASSERT_NE(app.demo->bounceTimer(), nullptr);
    ASSERT_TRUE(app.demo->bounceTimer()->running());
    double bounce_start = now();
    for (int i = 0; i < 100 && app.demo->bounceTimer()->running(); ++i)
        app.t.frames(1);
    EXPECT_NEAR(now() - bounce_start, 1500, 1e-6);
    // The bounce's end starts the second flight on the same tick.
    double second_flight_start = now();
    app.run_to_play();
    EXPECT_NEAR(now() - second_flight_start, 1000, 1e-6);
}

TEST(Demo, AfterTheBounceTheMascotRestsClearOfStepDsHeadings)
{
    struct Case {
        char const* name;
        int w, h;
        double y; // where the mascot ends its bounce
        double rest_y;
    };
    // Between the heading's box and the line below (still 30 px of the 720
    // profile below its place as it rises in), 40 px of the 720 profile from each.
    constexpr Case cases[] = {
        { "720 over the heading", 720, 1280, 210, 348.8 },
        { "720 over the line below", 720, 1280, 700, 615.6 },
        { "720 between them: stays", 720, 1280, 500, 500 },
        { "480 over the heading", 480, 800, 150, 232.53 },
        { "1080 over the line below", 1080, 1920, 1100, 925.4 },
    };
    for (auto const& c : cases) {
        DemoApp app(c.w, c.h);
        app.to_step_c(c.w / 4.0, c.h / 2.0);
        app.shake();
        // The 25 ms ticks come one or two a frame: 58 ends a frame, 59 never does.
        app.bounce_to(58);
        auto& mascot = app.part("thisxingzi2");
        mascot.y = c.y;
        app.demo->vx = 0;
        app.demo->vy = 0;
        double x = mascot.x;
        app.bounce_to(60);
        // The star leaves from where the bounce ended; the mascot glides to its rest.
        EXPECT_NEAR(app.part("thisStar").y, c.y, 1e-9) << c.name;
        app.t.advance_ms(400);
        EXPECT_NEAR(mascot.y, c.rest_y, 0.01) << c.name;
        EXPECT_EQ(mascot.x, x) << c.name;
        app.run_to_play();
        EXPECT_EQ(app.run_to_stop(), c.w == 720 ? 425 : 428) << c.name;
        auto box = [&](char const* name) {
            auto& o = app.part(name);
            return sp::Rect { o.x, o.y, o.width(), o.height() };
        };
        sp::Rect m = box("thisxingzi2");
        for (char const* heading : { "headingD", "hintD" }) {
            sp::Rect b = box(heading);
            EXPECT_TRUE(app.part(heading).visible) << c.name << " " << heading;
            EXPECT_TRUE(m.bottom() <= b.y || m.y >= b.bottom()) << c.name << " over " << heading;
        }
    }
}

TEST(Demo, WithoutAnAccelerometerATapOnTheMascotAfterTheWaitCountsAsTheShake)
{
    DemoApp app(720, 1280, false);
    app.to_step_c(200, 640);
    EXPECT_FALSE(app.demo->listeningForShake());
    auto& mascot = app.part("thisxingzi2");
    // The mascot at (264.5, 744.5), 168 across: a tap on its middle.
    app.t.tap(348, 828);
    EXPECT_FALSE(app.demo->shaken()) << "not before the wait";
    app.t.advance_ms(3000);
    auto* line = dynamic_cast<sp::TextField*>(app.demo->find("tishikuan2/txt"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "没有感应器？\n轻点星宝试试");
    app.t.tap(348, 828);
    EXPECT_TRUE(app.demo->shaken());
    ASSERT_NE(app.demo->bounceTimer(), nullptr);
    EXPECT_EQ(app.part("tishikuan2").x, 10000);
    app.bounce_to(60);
    app.run_to_play();
    EXPECT_EQ(app.run_to_stop(), 425);
    EXPECT_FALSE(mascot.on_click.has(sp::key_of(app.demo)));
}

} // namespace
} // namespace starpick
