// The mascot's state machine clip by clip: decisions at their frames, the pass
// counters, the change exit, the full clip's loop, replays without a load, the
// guard of a clip whose module was replaced, the wander and shake flights.

#include "tests/main/game_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace starpick {
namespace {

using test::GameApp;
using test::GameOptions;

// Tests ask only whether a phrase belongs to its group, so they hold whichever phrase of that
// group the clip speaks.
bool in_group(MainScreen const& s, std::size_t group, std::string const& text)
{
    auto const& g = s.txtArr[group];
    return std::find(g.begin(), g.end(), text) != g.end();
}

// Counts the mascot modules loaded from now on.
struct LoadCounter {
    // The callback keeps a pointer to this counter, so the counter must stay in place for as long
    // as the host may load modules.
    explicit LoadCounter(Host& host)
    {
        host.on_load.add([this](std::string const& url, sp::Container&, unsigned) {
            if (url.starts_with("starMan"))
                loads.push_back(url);
        });
    }
    std::vector<std::string> loads;
};

// Each idle clip decides on one frame. A waiting catch is used up there, the sky is hidden, the
// automatic timer stops and the catch clip ending in 2 follows; with none waiting, sky and timer
// stay on and the wander clip ending in 3 follows. For example 111 with one catch goes to 112 with
// the count at 0.
TEST(MascotIdle, TheDecisionTakesAPendingCatchAndPausesTheSkyElseWanders)
{
    struct Case {
        char const* code;
        int frame;
        std::uint32_t pending;
        char const* next;
    };
    Case const cases[] = {
        { "111", 37, 1, "112" },
        { "111", 37, 0, "113" },
        { "121", 17, 2, "122" },
        { "121", 17, 0, "123" },
        { "131", 44, 1, "132" },
        { "131", 44, 0, "133" },
    };
    for (Case const& c : cases) {
        GameApp app;
        MainScreen& s = app.main();
        app.show(c.code);
        ASSERT_EQ(app.held_code(), c.code);
        s.dataNum = c.pending;
        // Stops one frame short, so that the single tick after it enters the decision frame and
        // its effects can be read before the next clip comes in on the tick after that.
        ASSERT_TRUE(app.play_to(c.frame - 1)) << c.code;
        app.t.frames(1);
        EXPECT_EQ(app.frame(), c.frame) << c.code;
        EXPECT_FALSE(app.held()->anim()->is_playing()) << c.code;
        EXPECT_EQ(s.dataNum, c.pending > 0 ? c.pending - 1 : 0) << c.code;
        EXPECT_EQ(s.bg->visible, c.pending == 0) << c.code;
        EXPECT_EQ(s.autoTimer->running(), c.pending == 0) << c.code;
        app.t.frames(1);
        EXPECT_EQ(app.held_code(), c.next) << c.code;
    }
}

// Clip 01 speaks from group 1 at frame 20 and is silent again at 81; clip 02 speaks from group 0
// at frame 17 and is silent again at 76. Any of the three idle clips may follow, so the test
// accepts each of them.
TEST(MascotTapClips, SpeakClearAndEndInAutomaticModeWithARandomIdleClip)
{
    struct Case {
        char const* code;
        int clear, phrase;
        std::size_t group;
        int clear_again, end;
    };
    for (Case c : { Case { "01", 2, 20, 1, 81, 120 }, Case { "02", 16, 17, 0, 76, 140 } }) {
        GameApp app;
        MainScreen& s = app.main();
        s.totalNum = 4;
        app.show(c.code);
        // Set to 0 so that the 1 found on the end frame shows that the clip switched the mode
        // during its play.
        s.autoMode = 0;
        ASSERT_TRUE(app.play_to(c.phrase)) << c.code;
        EXPECT_TRUE(in_group(s, c.group, app.held()->txtText())) << c.code << ": " << app.held()->txtText();
        EXPECT_TRUE(app.held()->child_by_name("bubble")->visible) << c.code;
        ASSERT_TRUE(app.play_to(c.clear_again)) << c.code;
        EXPECT_EQ(app.held()->txtText(), "") << c.code;
        EXPECT_FALSE(app.held()->child_by_name("bubble")->visible) << c.code;
        ASSERT_TRUE(app.play_to(c.end)) << c.code;
        EXPECT_EQ(s.autoMode, 1u) << c.code;
        app.t.frames(1);
        std::string next = app.held_code();
        EXPECT_TRUE(next == "111" || next == "121" || next == "131") << c.code << " then " << next;
    }
}

// Ten waiting catches outlast the passes. Six decisions take one each and leave 10 - 6 = 4; the
// seventh pass leaves at frame 76, before its decision at 79, so it throws a star but takes no
// further catch from the count.
TEST(MascotCatch, ReplaysWhileCatchesWaitAndGoesToItsChangeClipOnTheSeventhPass)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("112");
    s.dataNum = 10;
    // One pointer serves all seven passes because a replay keeps the same clip object, which is
    // also checked at the end of each replayed pass.
    auto* clip = static_cast<CatchClip*>(app.held());
    int throws = 0;
    for (int pass = 1; pass <= 7; ++pass) {
        ASSERT_TRUE(app.play_to(32)) << pass;
        EXPECT_TRUE(in_group(s, 0, clip->txtText())) << pass;
        ASSERT_TRUE(app.play_to(59)) << pass;
        // The children are counted afresh on each pass, since stars of earlier passes may have
        // come or gone. Only the one tick onto frame 60 is measured.
        int stars_before = s.num_children();
        app.t.frames(1); // frame 60: the throw
        ++throws;
        EXPECT_EQ(s.num_children(), stars_before + 1) << pass;
        EXPECT_FALSE(s.bg->visible) << pass;
        ASSERT_TRUE(app.play_to(76)) << pass;
        // The pass is counted by frame 76 as long as the count is below 6. The seventh pass finds
        // 6, leaves it there and takes the change exit.
        EXPECT_EQ(clip->num, pass < 7 ? static_cast<unsigned>(pass) : 6u) << pass;
        if (pass < 7) {
            ASSERT_TRUE(app.play_to(78)) << pass;
            // Frame 79 is never seen at rest here: its action sends the playhead to 1 within the
            // same tick, so the test goes to 78 and steps once.
            app.t.frames(1); // frame 79: the decision replays the clip at once
            EXPECT_EQ(s.dataNum, 10u - pass) << pass;
            EXPECT_EQ(app.frame(), 1) << pass;
            EXPECT_EQ(app.held(), clip);
        }
    }
    EXPECT_FALSE(clip->anim()->is_playing());
    app.t.frames(1);
    EXPECT_EQ(app.held_code(), "114");
    EXPECT_EQ(s.dataNum, 4u);
    EXPECT_EQ(throws, 7);
}

// With nothing waiting the clip is not replayed but stays on its decision frame until the wander
// clip has loaded, so play_to can find that frame itself. The pass was counted earlier, hence a
// count of 1.
TEST(MascotCatch, WithNothingPendingTheDecisionShowsTheWanderClip)
{
    struct Case {
        char const* code;
        int decision;
        char const* next;
    };
    for (Case c : { Case { "112", 79, "113" }, Case { "122", 125, "123" }, Case { "132", 70, "133" } }) {
        GameApp app;
        app.show(c.code);
        ASSERT_TRUE(app.play_to(c.decision)) << c.code;
        EXPECT_EQ(static_cast<CatchClip*>(app.held())->num, 1u) << c.code;
        app.t.frames(1);
        EXPECT_EQ(app.held_code(), c.next) << c.code;
    }
}

// One clip object runs seven passes, and its count decides what each does: a phrase on the fourth,
// a flight that ends at depth 0 on the third and fourth and further back on the others, and the
// exit to 114 on the seventh.
TEST(MascotWander, SpeaksAMissPhraseOnTheFourthPassEndsThirdAndFourthFlightsInFrontAndChangesOnTheSeventh)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("113");
    auto* clip = static_cast<WanderClip*>(app.held());
    for (int pass = 1; pass <= 7; ++pass) {
        ASSERT_TRUE(app.play_to(20)) << pass;
        // Silence is expected on each pass but the fourth, so the two sides are compared as truth
        // values.
        EXPECT_EQ(clip->txtText().empty(), pass != 4) << pass;
        if (pass == 4) {
            EXPECT_TRUE(in_group(s, 1, clip->txtText())) << clip->txtText();
        }
        // The seventh pass is over by frame 20: it makes no flight, the count stays at 6 and one
        // more tick brings in 114.
        if (pass == 7)
            break;
        ASSERT_TRUE(app.play_to(58)) << pass;
        app.t.frames(15); // the flight holds the clip on frame 58
        EXPECT_EQ(app.frame(), 58) << pass;
        // Frame 59 is reached only once the flight lets the clip go on, so the depth and position
        // read below are those at the flight's end.
        ASSERT_TRUE(app.play_to(59)) << pass;
        if (pass == 3 || pass == 4) {
            EXPECT_EQ(s.starManContainer->z, 0) << pass;
        } else
            EXPECT_GT(s.starManContainer->z, 0) << pass;
        // The end point lies within 300 px of the centre on the x axis, on either side; the centre
        // is read from the clip because it depends on where the holder stood.
        EXPECT_GE(s.starManContainer->x, clip->xNum - 300) << pass;
        EXPECT_LE(s.starManContainer->x, clip->xNum + 300) << pass;
        ASSERT_TRUE(app.play_to(1)) << pass;
        EXPECT_EQ(app.held(), clip) << pass;
    }
    EXPECT_EQ(clip->num, 6u);
    app.t.frames(1);
    EXPECT_EQ(app.held_code(), "114");
}

// Variant two runs through to frame 185 with the holder still at depth 0, then decides like the
// other wander clips.
TEST(MascotWander, VariantTwoMakesNoFlightAndDecidesAtFrame186)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("123");
    ASSERT_TRUE(app.play_to(185));
    EXPECT_EQ(s.starManContainer->z, 0);
    // The catch is added one frame before the decision, so its use on the very next tick pins the
    // decision to frame 186.
    s.dataNum = 1;
    app.t.frames(1);
    EXPECT_EQ(s.dataNum, 0u);
    EXPECT_FALSE(s.bg->visible);
    app.t.frames(1);
    EXPECT_EQ(app.held_code(), "122");
}

// A coordinate that is at least 300 from both edges is kept, the limits included; one nearer to an
// edge becomes 400 from that edge. So x 100 gives 400, x 500 gives 720 - 400 = 320 and y 1100
// gives 1280 - 400 = 880, while x 300 and x 420 stay.
TEST(MascotWander, TheCentreKeepsThreeHundredPixelsInsideTheStage)
{
    struct Case {
        double x, y, xNum, yNum;
    };
    Case const cases[] = {
        { 100, 640, 400, 640 },
        { 360, 200, 360, 400 },
        { 500, 1100, 320, 880 },
        { 300, 300, 300, 300 },
        { 420, 980, 420, 980 },
    };
    for (Case c : cases) {
        GameApp app;
        MainScreen& s = app.main();
        // The holder is placed before the clip is shown, so that the clip works out its centre
        // from this position.
        s.starManContainer->x = c.x;
        s.starManContainer->y = c.y;
        app.show("113");
        auto* clip = static_cast<WanderClip*>(app.held());
        EXPECT_EQ(clip->xNum, c.xNum) << c.x;
        EXPECT_EQ(clip->yNum, c.yNum) << c.y;
    }
}

// A change clip picks one of the other two variants early on and uses the pick at its exit, unless
// the total is exactly 18 or 20. Clip 114 may pick 2 and then show 121, but with a total of 18 it
// shows 141 and with 20 it shows 151. The totals 17, 19 and 21 check that the neighbours do not
// count.
TEST(MascotChange, TheExitShowsTheNearlyFullOrFullClipAtEighteenAndTwentyElseThePickedIdleClip)
{
    struct Case {
        char const* code;
        int pick, exit;
        char const* others;
        std::uint32_t total;
        char const* fixed_next; // null: the picked variant's idle clip
    };
    Case const cases[] = {
        { "114", 6, 31, "23", 18, "141" },
        { "114", 6, 31, "23", 19, nullptr },
        { "114", 6, 31, "23", 20, "151" },
        { "124", 4, 30, "13", 17, nullptr },
        { "134", 5, 29, "12", 21, nullptr },
        { "124", 4, 30, "13", 20, "151" },
    };
    for (Case const& c : cases) {
        GameApp app;
        MainScreen& s = app.main();
        app.show(c.code);
        s.totalNum = c.total;
        auto* clip = static_cast<ChangeClip*>(app.held());
        ASSERT_TRUE(app.play_to(c.pick)) << c.code;
        EXPECT_TRUE(in_group(s, 2, clip->txtText())) << c.code;
        ASSERT_EQ(clip->picked.size(), 1u);
        EXPECT_NE(std::string(c.others).find(clip->picked), std::string::npos) << c.code << " picked " << clip->picked;
        // Copied now, because the clip may be gone once the next module has taken its place.
        std::string picked = clip->picked;
        ASSERT_TRUE(app.play_to(c.exit)) << c.code;
        app.t.frames(1);
        EXPECT_EQ(app.held_code(), c.fixed_next ? c.fixed_next : "1" + picked + "1") << c.code << " " << c.total;
    }
}

// Clip 141 belongs to none of the three variants, so it may pick any of them, whereas 114, 124 and
// 134 leave out their own.
TEST(MascotChange, TheNearlyFullClipSpeaksAndShowsTheIdleClipOfAnyVariant)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("141");
    auto* clip = static_cast<ChangeClip*>(app.held());
    ASSERT_TRUE(app.play_to(10));
    EXPECT_EQ(clip->txtText(), "主人，篮子快满啦！");
    std::string picked = clip->picked;
    ASSERT_TRUE(picked == "1" || picked == "2" || picked == "3") << picked;
    s.totalNum = 18; // no second nearly-full clip
    ASSERT_TRUE(app.play_to(90));
    app.t.frames(1);
    EXPECT_EQ(app.held_code(), "1" + picked + "1");
}

// The action of frame 161 goes back to 94 within the same tick, so the frames seen in the loop are
// 94 to 160, which is 67 ticks a round.
TEST(MascotFull, LoopsFrames94To161ForGoodWhileCatchesWait)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("151");
    s.dataNum = 3;
    ASSERT_TRUE(app.play_to(14));
    EXPECT_EQ(app.held()->txtText(), "主人，不要太贪心，篮子满啦！");
    ASSERT_TRUE(app.play_to(92));
    EXPECT_EQ(app.held()->txtText(), "");
    ASSERT_TRUE(app.play_to(160));
    app.t.frames(1);
    EXPECT_EQ(app.frame(), 94);
    MascotClip* clip = app.held();
    int lowest = 1000;
    // 300 ticks cover more than four rounds. A lowest frame of 94 shows that the clip neither
    // started over from 1 nor left the holder, for which frame would give 0.
    for (int i = 0; i < 300; ++i) {
        app.t.frames(1);
        lowest = std::min(lowest, app.frame());
    }
    EXPECT_EQ(lowest, 94);
    EXPECT_EQ(app.held(), clip);
    EXPECT_EQ(s.dataNum, 3u);
}

// A call with the code already in the holder only restarts the animation. The clip object and its
// pass count survive, and the depth left by a flight is taken back to 0.
TEST(CreateStarMan, TheClipShowingIsReplayedWithoutALoadAndKeepsItsCount)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("113");
    auto* clip = static_cast<WanderClip*>(app.held());
    ASSERT_TRUE(app.play_to(25));
    EXPECT_EQ(clip->num, 1u);
    s.starManContainer->z = 700;
    // Created after the clip has loaded, so that first load is not in the list and an empty list
    // means that the replay loaded nothing.
    LoadCounter counter(*app.host);
    s.createStarMan("113");
    // The restart happens inside the call, before any tick; the nine ticks that follow then bring
    // the playhead from 1 to 10.
    EXPECT_EQ(app.frame(), 1);
    EXPECT_TRUE(clip->anim()->is_playing());
    app.t.frames(9); // the depth goes back to 0 over 0.3 s
    EXPECT_EQ(app.held(), clip);
    EXPECT_EQ(app.frame(), 10);
    EXPECT_EQ(s.starManContainer->z, 0);
    EXPECT_EQ(clip->num, 1u);
    EXPECT_TRUE(counter.loads.empty());

    // A tap clip replayed starts its animation again.
    app.show("01");
    ASSERT_TRUE(app.play_to(50));
    s.createStarMan("01");
    app.t.frames(1);
    EXPECT_EQ(app.frame(), 2);
    EXPECT_TRUE(app.held()->anim()->is_playing());
    // The list holds one entry although 01 was started twice: the first start loaded the module,
    // the replay did not.
    EXPECT_EQ(counter.loads, (std::vector<std::string> { "starMan01-720-1280" }));
}

TEST(CreateStarMan, AnotherCodeStopsTheOldClipsAndLoadsTheNewModuleInItsPlace)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("113");
    // Holds a share of the old clip, so that old_clip can still be read after the holder has let
    // it go.
    auto old = app.held()->shared_from_this();
    auto* old_clip = static_cast<WanderClip*>(app.held());
    ASSERT_TRUE(app.play_to(10));
    s.createStarMan("112");
    // The old clip stays in view, stopped, until the new one has loaded.
    EXPECT_EQ(app.held(), old_clip);
    EXPECT_FALSE(old_clip->anim()->is_playing());
    app.t.frames(1);
    EXPECT_EQ(app.held_code(), "112");
    // A single child means that the new clip took the old one's place and was not laid over it.
    EXPECT_EQ(s.starManContainer->num_children(), 1);
    EXPECT_FALSE(old_clip->parent());
}

// The old clip is kept alive and driven on after 122 has replaced it. Its next action must see
// that it is no longer the one in the holder, drop its own animation and leave the screen's state
// alone.
TEST(CreateStarMan, AClipWhoseModuleWasReplacedStopsAndRemovesItsAnimationAndTouchesNothingElse)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("113");
    auto keep = app.held()->shared_from_this();
    auto* old_clip = static_cast<WanderClip*>(app.held());
    app.show("122");
    ASSERT_EQ(app.held_code(), "122");
    MascotClip* current = app.held();
    int current_frame = app.frame();
    // Two waiting catches make a wrong decision visible: if the old clip acted as usual, the count
    // would drop to 1 and the sky would be hidden.
    s.dataNum = 2;
    // The old clip is made to reach its wander decision anyway.
    old_clip->anim()->goto_and_play(59);
    app.t.frames(1);
    EXPECT_EQ(old_clip->anim(), nullptr);
    EXPECT_EQ(old_clip->child_by_name("starMan113"), nullptr);
    EXPECT_EQ(s.dataNum, 2u);
    EXPECT_TRUE(s.bg->visible);
    EXPECT_EQ(app.held(), current);
    // The clip in the holder has moved on by the one tick and nothing more, so the old clip did
    // not restart it.
    EXPECT_EQ(app.frame(), current_frame + 1);
}

// Each step first takes one from the energy and then moves 1.1 px for each unit left: 10 becomes 9
// and gives 9.9. The moves add up to 1.1 x 45 = 49.5, from 300 to 349.5. At 0 the energy stays at
// 0, which matters for an unsigned value.
TEST(ShakeFlight, AwayFromTheEdgesXStepsDownFromTheEnergyThenStandsStill)
{
    GameApp app;
    MainScreen& s = app.main();
    app.show("2");
    auto* shake = static_cast<ShakeClip*>(app.held());
    s.starManContainer->x = 300;
    s.starManContainer->y = 600;
    s.speeds = 10;
    double const steps[] = { 9.9, 8.8, 7.7, 6.6, 5.5, 4.4, 3.3, 2.2, 1.1, 0, 0, 0 };
    for (double step : steps) {
        double before = s.starManContainer->x;
        // Called by hand with no ticks between, so that no other movement mixes into the measured
        // step. Only x is compared, as the step on y has a random part.
        shake->moveStarMan();
        EXPECT_NEAR(s.starManContainer->x - before, step, 1e-9);
    }
    EXPECT_EQ(s.speeds, 0u);
    EXPECT_NEAR(s.starManContainer->x, 349.5, 1e-9);
    // With the energy used up, frame 29 plays on instead of looping.
    shake->anim()->goto_and_play(27);
    app.t.frames(3);
    EXPECT_EQ(app.frame(), 30);
}

// Frame 29 sends the playhead back to 14 as long as the energy is above 0. One unit is enough, as
// the first case shows; with 0 the clip passes through 29 to 30.
TEST(ShakeFlight, FrameTwentyNineLoopsBackWhileAnyEnergyIsLeft)
{
    struct Case {
        unsigned speeds; // when the playhead enters frame 29
        int shown; // the frame shown once frame 29's action ran
        int next; // one frame later
    };
    constexpr Case cases[] = { { 1, 14, 15 }, { 10, 14, 15 }, { 0, 29, 30 } };
    for (auto const& c : cases) {
        GameApp app;
        MainScreen& s = app.main();
        app.show("2");
        auto* shake = static_cast<ShakeClip*>(app.held());
        shake->stopFlight(); // the energy stays as set
        // Playing on from 28 makes the next tick the one that enters frame 29, with the energy set
        // just before it.
        shake->anim()->goto_and_play(28);
        s.speeds = c.speeds;
        app.t.frames(1);
        EXPECT_EQ(app.frame(), c.shown) << c.speeds;
        app.t.frames(1);
        EXPECT_EQ(app.frame(), c.next) << c.speeds;
    }
}

// Only the direction across the edge is turned: at the right edge xn goes from 1.1 to -1.1 while
// yn stays 1.1. At the left and top edges 1.1 already points inwards, so it is expected unchanged.
TEST(ShakeFlight, AtAnEdgeItTurnsBackDriftsAndBouncesWithSoundAndVibrationAsSet)
{
    struct Case {
        char const* name;
        double x, y;
        int sound, vibrate;
        double xn, yn;
        double dx_min, dx_max, dy_min, dy_max; // the move on this tick
    };
    // speeds 5: the step uses 4, so 4.4 px along the turned axis; a drift of
    // 1 to 3 px along the other, away from the nearer half.
    Case const cases[] = {
        { "right, upper half", 690, 300, 1, 1, -1.1, 1.1, -4.4, -4.4, 1, 3 },
        { "left, lower half", 30, 900, 0, 1, 1.1, 1.1, 4.4, 4.4, -3, -1 },
        { "bottom, right half", 500, 1200, 1, 0, 1.1, -1.1, -3, -1, -4.4, -4.4 },
        { "top, left half", 200, 20, 0, 0, 1.1, 1.1, 1, 3, 4.4, 4.4 },
    };
    for (Case const& c : cases) {
        GameApp app(GameOptions { .sound = c.sound, .vibrate = c.vibrate });
        MainScreen& s = app.main();
        app.show("2");
        auto* shake = static_cast<ShakeClip*>(app.held());
        s.starManContainer->x = c.x;
        s.starManContainer->y = c.y;
        s.speeds = 5;
        // Drops the sounds played while the app started, so that the list holds only what the
        // bounce adds.
        app.t.sound.played.clear();
        shake->moveStarMan();
        EXPECT_EQ(s.speeds, 4u) << c.name;
        EXPECT_EQ(shake->xn, c.xn) << c.name;
        EXPECT_EQ(shake->yn, c.yn) << c.name;
        double dx = s.starManContainer->x - c.x, dy = s.starManContainer->y - c.y;
        // Equal limits mean one exact move, compared with a small tolerance for rounding.
        // Different limits mean a random drift, which must lie between them with the upper one
        // left out.
        auto within
            = [](double v, double lo, double hi) { return lo == hi ? std::abs(v - lo) < 1e-9 : (v >= lo && v < hi); };
        EXPECT_TRUE(within(dx, c.dx_min, c.dx_max)) << c.name << ": dx " << dx;
        EXPECT_TRUE(within(dy, c.dy_min, c.dy_max)) << c.name << ": dy " << dy;
        EXPECT_EQ(app.t.sound.played, c.sound ? std::vector<std::string> { "rock.mp3" } : std::vector<std::string> {})
            << c.name;
        EXPECT_EQ(app.t.device.vibrations, c.vibrate ? std::vector<int> { 500 } : std::vector<int> {}) << c.name;
    }
}

TEST(ShakeFlight, AMascotOnTheScreenStopsAtTheEdgeWhereItJustFitsAndTurnsThere)
{
    // 720x1280: the mascot reaches 112 px from its point, so it fits from 112 to 608 across.
    struct Case {
        char const* name;
        double x, xn;
        double after_first, after_second;
    };
    // The left case mirrors the right one: 120 - 1.1 x 19 would be 99.1, so the mascot is held at
    // 112, and the second step goes back to 112 + 1.1 x 18 = 131.8. Away from the edges both steps
    // go the same way: 300 + 20.9 + 19.8 = 340.7.
    constexpr Case cases[] = {
        // 600 + 1.1 x 19 would be 620.9; then it turns: 608 - 1.1 x 18.
        { "right", 600, 1.1, 608, 588.2 },
        { "left", 120, -1.1, 112, 131.8 },
        { "away from the edges", 300, 1.1, 320.9, 340.7 },
    };
    for (auto const& c : cases) {
        GameApp app;
        MainScreen& s = app.main();
        app.show("2");
        auto* shake = static_cast<ShakeClip*>(app.held());
        s.starManContainer->x = c.x;
        s.starManContainer->y = 640;
        // The direction is set by hand, so that the first step heads for the edge named by the
        // case.
        shake->xn = c.xn;
        s.speeds = 20;
        shake->moveStarMan();
        EXPECT_NEAR(s.starManContainer->x, c.after_first, 1e-9) << c.name;
        shake->moveStarMan();
        EXPECT_NEAR(s.starManContainer->x, c.after_second, 1e-9) << c.name;
    }
    // Up and down, whatever the random part of the step: never past 112 from the top or the bottom.
    for (double yn : { -1.1, 1.1 }) {
        GameApp app;
        MainScreen& s = app.main();
        app.show("2");
        auto* shake = static_cast<ShakeClip*>(app.held());
        s.starManContainer->x = 360;
        // Both starts are 18 px short of the limit they head for, at 112 or 1168, so the mascot
        // comes to the edge while plenty of energy is left.
        s.starManContainer->y = yn < 0 ? 130 : 1150;
        shake->yn = yn;
        s.speeds = 50;
        for (int i = 0; i < 50; ++i) {
            shake->moveStarMan();
            EXPECT_GE(s.starManContainer->y, 112) << yn << " step " << i;
            EXPECT_LE(s.starManContainer->y, 1168) << yn << " step " << i;
            EXPECT_GE(s.starManContainer->x, 112) << yn << " step " << i;
            EXPECT_LE(s.starManContainer->x, 608) << yn << " step " << i;
        }
    }
}

// The button pushes the mascot down to 100 + 112 = 212. At (0, 0) the left edge gives x 112 and
// the button gives y 212. At x 213 the mascot reaches left only to 101, just clear of the button,
// so that place is kept.
TEST(MascotOnScreen, TheNearestPlaceThatKeepsTheWholeMascotOnTheScreenAndOffTheSetButton)
{
    struct Case {
        char const* name;
        sp::Point at, kept;
    };
    // 720x1280, reach 112; the set button covers (0, 0) to (100, 100).
    constexpr Case cases[] = {
        { "inside", { 360, 640 }, { 360, 640 } },
        { "left", { 50, 640 }, { 112, 640 } },
        { "right", { 700, 640 }, { 608, 640 } },
        { "top", { 360, 20 }, { 360, 112 } },
        { "bottom", { 360, 1270 }, { 360, 1168 } },
        { "under the set button", { 150, 150 }, { 150, 212 } },
        { "top-left corner", { 0, 0 }, { 112, 212 } },
        { "beside the set button", { 213, 150 }, { 213, 150 } },
    };
    GameApp app;
    MainScreen& s = app.main();
    // Builds a menu of nested containers in which only setBtn draws anything, so the area to keep
    // clear of is exactly its 100 by 100 square.
    auto menu = std::make_shared<sp::Container>();
    auto btn0 = std::make_shared<sp::Container>();
    btn0->name = "btn0";
    auto setBtn = std::make_shared<sp::Shape>();
    setBtn->name = "setBtn";
    setBtn->fill_rect({ 0, 0, 100, 100 }, sp::Color::hex(0x23CBF2), 1);
    btn0->add_child(setBtn);
    menu->add_child(btn0);
    app.host->navContainer.add_child(menu);
    // The button counts only while its layer is visible; the last part of the test hides the layer
    // and gets y 112 in place of 212.
    app.host->navContainer.visible = true;
    for (auto const& c : cases) {
        sp::Point kept = s.starManOnScreen(c.at);
        EXPECT_NEAR(kept.x, c.kept.x, 1e-9) << c.name;
        EXPECT_NEAR(kept.y, c.kept.y, 1e-9) << c.name;
    }
    // With the menu hidden the corner is the sky's.
    app.host->navContainer.visible = false;
    sp::Point corner = s.starManOnScreen({ 0, 0 });
    EXPECT_NEAR(corner.x, 112, 1e-9);
    EXPECT_NEAR(corner.y, 112, 1e-9);
}

TEST(MascotWander, TheFlightsPathKeepsTheWholeMascotOnTheScreen)
{
    // Near the top-left corner the flights centre on (400, 400), and the path
    // points are drawn 300 px around it: from 100 to 700, partly where the
    // mascot does not fit. Every frame of the flight keeps it on the screen.
    GameApp app;
    MainScreen& s = app.main();
    s.starManContainer->x = 150;
    s.starManContainer->y = 150;
    app.show("113");
    auto* clip = static_cast<WanderClip*>(app.held());
    for (int pass = 1; pass <= 3; ++pass) {
        ASSERT_TRUE(app.play_to(58)) << pass;
        // Frame 58 is where the flight holds the clip, so these ticks follow the path point by
        // point and would show an overshoot between its ends.
        for (int f = 0; f < 26; ++f) {
            app.t.frames(1);
            EXPECT_GE(s.starManContainer->x, 112) << pass << " frame " << f;
            EXPECT_LE(s.starManContainer->x, 608) << pass << " frame " << f;
            EXPECT_GE(s.starManContainer->y, 112) << pass << " frame " << f;
            EXPECT_LE(s.starManContainer->y, 1168) << pass << " frame " << f;
        }
    }
    // The centre is still the one worked out at the start, although the flights have moved the
    // holder since.
    EXPECT_EQ(clip->xNum, 400);
    EXPECT_EQ(clip->yNum, 400);
}

// Follows one catch through the clip: the check at frame 43 stops the animation and throws, the
// landing updates the bag and starts the animation again, and frame 112 gives control back to
// automatic mode with the menu and the bag in view.
TEST(ShakeClip, TheCatchCheckThrowsAndTheLandingPlaysItOnThenItsEndReturnsToAutomaticMode)
{
    GameApp app;
    MainScreen& s = app.main();
    s.autoMode = 2;
    app.show("2");
    auto* shake = static_cast<ShakeClip*>(app.held());
    EXPECT_EQ(app.frame(), 1);
    s.dataNum = 1;
    s.totalNum = 2;
    // Started by hand because the clip waits on frame 1. No energy is given, so frame 29 does not
    // hold it in its loop on the way to 43.
    shake->anim()->play();
    ASSERT_TRUE(app.play_to(43));
    EXPECT_FALSE(shake->anim()->is_playing());
    EXPECT_FALSE(shake->flying());
    EXPECT_EQ(s.dataNum, 0u);
    ASSERT_TRUE(s.child_by_name("throwMC"));
    // The star's removal marks the landing. The limit of 200 ticks keeps a star that never lands
    // from hanging the test; the checks below would then fail.
    for (int i = 0; i < 200 && s.child_by_name("throwMC"); ++i)
        app.t.frames(1);
    // The bag shows the total set above, and only once the star has landed.
    EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "2");
    EXPECT_TRUE(shake->anim()->is_playing());
    ASSERT_TRUE(app.play_to(112));
    EXPECT_EQ(s.autoMode, 1u);
    EXPECT_TRUE(app.host->navContainer.visible);
    EXPECT_TRUE(s.bagBtn->visible);
    app.t.frames(1);
    std::string next = app.held_code();
    EXPECT_TRUE(next == "111" || next == "121" || next == "131") << next;
}

TEST(MascotBubble, StaysOnScreenNearTheEdgesAndInItsPlaceElsewhere)
{
    struct Case {
        char const* name;
        double x, y;
        bool moved;
    };
    constexpr Case cases[] = {
        { "centre", 360, 640, false },
        { "top left corner", 30, 60, true },
        { "right edge", 700, 640, true },
    };
    for (Case const& c : cases) {
        GameApp app;
        MainScreen& s = app.main();
        app.show("01");
        // The holder is moved after the clip has loaded but before it speaks at frame 20, so the
        // bubble has to be placed for this position and not for the one at load time.
        s.starManContainer->x = c.x;
        s.starManContainer->y = c.y;
        ASSERT_TRUE(app.play_to(20)) << c.name; // the miss phrase
        auto* bubble = app.held()->child_by_name("bubble");
        auto* txt = app.held()->child_by_name("txt");
        ASSERT_TRUE(bubble && bubble->visible) << c.name;
        sp::Rect r = bubble->bounds_in(nullptr);
        // A margin of 2 % of the 720-wide stage: 14.4 pixels.
        EXPECT_GE(r.x, 14.4 - 1e-9) << c.name;
        EXPECT_LE(r.x + r.w, 720 - 14.4 + 1e-9) << c.name;
        EXPECT_GE(r.y, 14.4 - 1e-9) << c.name;
        if (!c.moved) {
            EXPECT_DOUBLE_EQ(bubble->x, 0) << c.name;
            EXPECT_DOUBLE_EQ(bubble->y, -205) << c.name;
            EXPECT_DOUBLE_EQ(txt->x, -134) << c.name;
            EXPECT_DOUBLE_EQ(txt->y, -236) << c.name;
        } else {
            // The text moves with its bubble.
            EXPECT_NE(bubble->x, 0) << c.name;
            // The offset between text and bubble is the same as in the unmoved case: -134 across
            // and -236 + 205 = -31 down.
            EXPECT_DOUBLE_EQ(txt->x - bubble->x, -134) << c.name;
            EXPECT_DOUBLE_EQ(txt->y - bubble->y, -236 + 205) << c.name;
        }
    }
}

// Near the top-left corner two limits meet, the screen margin and the button, and the bubble has
// to satisfy both.
TEST(MascotBubble, KeepsClearOfTheMenusSetButton)
{
    GameApp app;
    MainScreen& s = app.main();
    // A menu in the navigation layer whose set button covers the top-left corner.
    auto menu = std::make_shared<sp::Container>();
    auto btn0 = std::make_shared<sp::Container>();
    btn0->name = "btn0";
    auto setBtn = std::make_shared<sp::Shape>();
    setBtn->name = "setBtn";
    setBtn->fill_rect({ 0, 0, 100, 100 }, sp::Color::hex(0x23CBF2), 1);
    btn0->add_child(setBtn);
    menu->add_child(btn0);
    app.host->navContainer.add_child(menu);
    app.host->navContainer.visible = true;

    app.show("01");
    s.starManContainer->x = 60;
    s.starManContainer->y = 260;
    ASSERT_TRUE(app.play_to(20));
    // The screen margin alone would allow x 14.4. The button ends at 100, so the left side has to
    // be at 100 + 14.4 = 114.4.
    sp::Rect r = app.held()->child_by_name("bubble")->bounds_in(nullptr);
    // Right of the button and its margin of 14.4, not under it.
    EXPECT_NEAR(r.x, 114.4, 1e-9);
}

} // namespace
} // namespace starpick
