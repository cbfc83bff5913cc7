/*
 * Runs the background scene on fake devices and checks its set-up, its motion per tick, its drift
 * with the tilt, and what stops when it leaves the stage. Sky installs the app, lets the start-up
 * loads land and then puts a scene of its own in the background layer, so a test starts before
 * that scene's first tick. From there the tests step time or emit sensor samples and read the
 * scene's holders and arrays directly. Places, depths and twinkle starts vary by chance, so they
 * are checked against ranges, or as frequencies over many samples with a tolerance.
 */
#include "background/bg.h"
#include "host/app_shell.h"
#include "host/contracts.h"
#include "host/host.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace starpick {
namespace {

// Comparing exactly is fine here: a double holds whole numbers of this size without error.
bool is_whole(double v) { return v == std::round(v); }

// The app on fake devices with the background scene placed in the Host's
// background layer, set up but not yet stepped by any tick.
struct Sky {
    explicit Sky(int w = 720, int h = 1280)
        : t({ .width = w, .height = h })
    {
        host = &install_app(t.rt(), t.server_url(), { register_background_modules });
        // The frame has to come before the layer is cleared: a start-up load still pending could
        // otherwise land afterwards, beside or in place of the scene under test.
        t.frames(1); // the start-up loads land
        host->bgContainer.remove_children();
        auto made = t.rt().library().create_module("bg");
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
        // hence EXPECT.
        EXPECT_TRUE(made) << (made ? "" : made.error().message);
        bg = std::dynamic_pointer_cast<Bg>(*made);
        EXPECT_NE(bg, nullptr);
        bg->begin();
        host->bgContainer.add_child(bg);
    }

    // i runs from 0 to 39, and the child pointer is dereferenced without a check. A star keeps its
    // index for good, since it is reborn in place.
    sp::DisplayObject& field_star(int i) { return *bg->starContainer->child_at(i); }

    // Declared first and so destroyed last: the scene's shared pointer is released while the
    // runtime still exists. host is a plain pointer and owns nothing.
    sp::test::TestRuntime t;
    Host* host { nullptr };
    std::shared_ptr<Bg> bg;
};

TEST(BgSetUp, BuildsTheHoldersTheStarFieldAndTheRestingTwinkleStars)
{
    Sky s;
    Bg& bg = *s.bg;
    ASSERT_EQ(bg.num_children(), 3);
    EXPECT_EQ(bg.child_at(0), bg.bgContainer.get());
    EXPECT_EQ(bg.child_at(1), bg.starContainer.get());
    EXPECT_EQ(bg.child_at(2), bg.myClip.get());
    EXPECT_EQ(bg.bgContainer->name, "bgContainer");
    EXPECT_EQ(bg.starContainer->name, "starContainer");
    EXPECT_EQ(bg.myClip->name, "myClip");
    EXPECT_EQ(sky_scene_in(s.host->bgContainer), &bg);
    EXPECT_TRUE(isOnFrameRegistered(s.t.stage(), bg));

    EXPECT_EQ(bg.sw, 720u);
    EXPECT_EQ(bg.sh, 1280u);
    // The picture's holder rests at the screen's centre, 720 / 2 and 1280 / 2; the drift is
    // measured from there.
    EXPECT_EQ(bg.bgContainer->x, 360);
    EXPECT_EQ(bg.bgContainer->y, 640);
    EXPECT_EQ(bg.myClip->projection, std::nullopt);

    ASSERT_EQ(bg.starContainer->num_children(), 40);
    // At set-up the stars lie within the screen, with the right and bottom edges excluded. Depths
    // are whole numbers from 100 to 650, both included.
    for (int i = 0; i < 40; ++i) {
        auto& star = s.field_star(i);
        EXPECT_EQ(star.source, "stars_unit");
        EXPECT_DOUBLE_EQ(star.alpha, 0.6);
        EXPECT_GE(star.x, 0);
        EXPECT_LT(star.x, 720);
        EXPECT_GE(star.y, 0);
        EXPECT_LT(star.y, 1280);
        EXPECT_TRUE(is_whole(star.z) && star.z >= 100 && star.z <= 650) << star.z;
    }

    ASSERT_EQ(bg.stars_arr.size(), 30u);
    ASSERT_EQ(bg.alpha_Arr.size(), 30u);
    ASSERT_EQ(bg.myClip->num_children(), 30);
    // stars_arr, alpha_Arr and the children of myClip run in parallel: index i means the same star
    // in all three. alpha_Arr holds the change of alpha per tick, and 0 there means the star is at
    // rest.
    for (std::size_t i = 0; i < bg.stars_arr.size(); ++i) {
        auto& star = *bg.stars_arr[i];
        EXPECT_EQ(bg.myClip->child_at(int(i)), &star);
        EXPECT_EQ(star.alpha, 0);
        EXPECT_EQ(bg.alpha_Arr[i], 0);
        EXPECT_GE(star.scale_x, 0.3);
        EXPECT_LT(star.scale_x, 0.8);
        EXPECT_EQ(star.scale_x, star.scale_y);
    }

    // The tints reach full strength with the first tween step.
    s.t.frames(1);
    // The check is that a tint belongs to colorArr, not which star gets which colour.
    std::set<std::uint32_t> palette;
    for (auto c : Bg::colorArr)
        palette.insert(c.rgb());
    for (int i = 0; i < 40; ++i) {
        auto& tint = s.field_star(i).tint;
        EXPECT_EQ(tint.amount, 1);
        EXPECT_TRUE(palette.count(tint.color.rgb())) << std::hex << tint.color.rgb();
    }
}

TEST(BgSetUp, LoadsTheProfilesSkyPictureCentredInItsOwnHolder)
{
    struct Case {
        int w, h;
        char const* picture;
    };
    constexpr Case cases[] = {
        { 720, 1280, "pic/bg-720-1280.jpg" },
        { 480, 800, "pic/bg-480-800.jpg" },
        { 1080, 1920, "pic/bg-1080-1920.jpg" },
    };
    for (auto const& c : cases) {
        Sky s(c.w, c.h);
        // Sky's own scene has already asked for its picture by the time a listener can be
        // attached, which is why a second one is made below. The target is compared by address, so
        // a load into another container shows up as "elsewhere".
        std::vector<std::string> loads;
        s.host->on_load.add([&](std::string const& path, sp::Container& target, unsigned mode) {
            loads.push_back(path + (&target == s.bg->bgContainer.get() ? " -> scene" : " -> elsewhere")
                + (mode == 0 ? " replace" : " add"));
        });
        // A second scene shows the load as it is made.
        s.host->bgContainer.remove_children();
        auto made = s.t.rt().library().create_module("bg");
        ASSERT_TRUE(made);
        // The listener looks up s.bg when it is called, so the new scene must be stored before
        // begin() and add_child(). Otherwise its load would be compared with the old scene's
        // holder.
        s.bg = std::dynamic_pointer_cast<Bg>(*made);
        s.bg->begin();
        s.host->bgContainer.add_child(s.bg);
        EXPECT_EQ(loads, std::vector<std::string> { std::string(c.picture) + " -> scene replace" });

        s.t.frames(1);
        ASSERT_EQ(s.bg->bgContainer->num_children(), 1) << c.picture;
        auto* picture = s.bg->bgContainer->child_at(0);
        EXPECT_EQ(picture->source, c.picture);
        // Centred on the screen, and reaching 50 units beyond each edge so that
        // the tilt drift never uncovers one.
        sp::Point top_left = picture->local_to_global({ 0, 0 });
        EXPECT_NEAR(top_left.x, -50, 1e-9) << c.picture;
        EXPECT_NEAR(top_left.y, -50, 1e-9) << c.picture;
        // At 720 x 1280 the picture is 820 x 1380 around 360,640, so its left edge lies at 360 -
        // 410 = -50. A tilt of 1 g moves it by 50, which just brings that edge to 0.
        EXPECT_EQ(picture->width(), c.w + 100);
        EXPECT_EQ(picture->height(), c.h + 100);
    }
}

TEST(BgSetUp, KindsOfTwinkleStarsComeWithTheirProbabilitiesAndPlaces)
{
    Sky s;
    Bg& bg = *s.bg;
    // With the 30 stars from set-up this gives 3030. The standard error of a share of one half is
    // then about 0.009, so the tolerance of 0.03 leaves more than three of them.
    constexpr int extra = 3000;
    for (int i = 0; i < extra; ++i)
        bg.stars_add();
    std::map<std::string, int> kinds;
    for (auto& star : bg.stars_arr) {
        ++kinds[star->source];
        // stars_unit3 may lie in the upper 80 % of the screen, above y = 1024; the other two kinds
        // stay in the upper half, above 640.
        double upper = star->source == "stars_unit3" ? 0.8 : 0.5;
        EXPECT_GE(star->y, 0);
        EXPECT_LT(star->y, upper * 1280) << star->source;
        EXPECT_GE(star->x, 0);
        EXPECT_LT(star->x, 720);
    }
    double n = double(bg.stars_arr.size());
    // Checked before the lookups below, because operator[] on a map would insert a missing kind
    // with a count of 0.
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_NEAR(kinds["stars_unit2"] / n, 0.5, 0.03);
    EXPECT_NEAR(kinds["stars_unit"] / n, 0.35, 0.03);
    EXPECT_NEAR(kinds["stars_unit3"] / n, 0.15, 0.03);
}

TEST(BgOnFrame, RegisteredFromThreePlacesMovesTheStarsOneStepPerTick)
{
    // The scene is registered already from entering the stage, so these calls are repeats. If they
    // added up, a star would turn by 8 per tick instead of 2.
    Sky s;
    auto& stage = s.t.stage();
    // The menu before the demo, the main screen's resume, the app's return.
    registerOnFrame(stage, *s.bg);
    registerOnFrame(stage, *s.bg);
    registerOnFrame(stage, *s.bg);

    for (int tick = 0; tick < 5; ++tick) {
        std::vector<double> z, rotation;
        for (int i = 0; i < 40; ++i) {
            z.push_back(s.field_star(i).z);
            rotation.push_back(s.field_star(i).rotation);
        }
        s.t.frames(1);
        for (int i = 0; i < 40; ++i) {
            auto& star = s.field_star(i);
            EXPECT_DOUBLE_EQ(star.rotation, rotation[i] + 2) << "star " << i << " tick " << tick;
            // A tick takes 2 to 10 off the depth. A star reborn in that tick has a larger depth
            // than before, so fell is negative; that is accepted if it stood at 10 or less, within
            // reach of one step. For example, 8 - 9 = -1 leads to a rebirth at, say, 300.
            double fell = z[i] - star.z;
            bool reborn = star.z >= 100 && z[i] <= 10;
            EXPECT_TRUE((fell >= 2 && fell <= 10) || reborn) << "star " << i << " from " << z[i] << " to " << star.z;
        }
    }

    // One registration is kept: one unregistration stops the motion, a second does nothing.
    unregisterOnFrame(stage, *s.bg);
    unregisterOnFrame(stage, *s.bg);
    EXPECT_FALSE(isOnFrameRegistered(stage, *s.bg));
    double z = s.field_star(0).z, rotation = s.field_star(0).rotation;
    s.t.frames(3);
    EXPECT_EQ(s.field_star(0).z, z);
    EXPECT_EQ(s.field_star(0).rotation, rotation);
}

TEST(BgOnFrame, AStarBelowDepthZeroIsRebornInTheSameTickWithinTheRanges)
{
    Sky s;
    std::vector<sp::DisplayObject*> before;
    for (int i = 0; i < 40; ++i)
        before.push_back(&s.field_star(i));
    // Every star is one step from the eye; each step takes at least 2 off.
    for (int round = 0; round < 5; ++round) {
        // Even the smallest step takes 1.5 to -0.5, so each round forces all 40 stars through a
        // rebirth.
        for (int i = 0; i < 40; ++i)
            s.field_star(i).z = 1.5;
        s.t.frames(1);
        for (int i = 0; i < 40; ++i) {
            auto& star = s.field_star(i);
            EXPECT_EQ(&star, before[i]) << "reborn in place, not made anew";
            EXPECT_TRUE(is_whole(star.z) && star.z >= 100 && star.z <= 650) << star.z;
            // The range is wider than at set-up, one screen further on either side, and
            // perspective pulls much of it back into view. At depth 300 the factor is 0.243, so x
            // = -720 is shown at 360 - 1080 * 0.243, about 97.
            EXPECT_TRUE(is_whole(star.x) && star.x >= -720 && star.x <= 1440) << star.x;
            EXPECT_TRUE(is_whole(star.y) && star.y >= -1280 && star.y <= 2560) << star.y;
        }
    }
    EXPECT_EQ(s.bg->starContainer->num_children(), 40);
}

TEST(BgOnFrame, TheStarFieldProjectsByThePinholeRule)
{
    // A star at depth z is drawn f / (f + z) of the way from the screen's
    // centre, with f = (width / 2) / tan(75 degrees): the shrink factor k.
    struct Case {
        int w, h;
        double x, y, z;
        double shown_x, shown_y, k;
    };
    // First row: f = 360 / tan(75 degrees) = 96.46 and k = 96.46 / 396.46 = 0.2433, so x = 100 is
    // shown at 360 - 260 * 0.2433 = 296.74. Height uses the same f, taken from the width. A star
    // at the centre stays there at any depth, and one at depth 0 is drawn where it stands.
    constexpr Case cases[] = {
        { 720, 1280, 100, 200, 300, 296.740311044, 532.945141767, 0.243306496 },
        { 720, 1280, 360, 640, 650, 360, 640, 0.129225261 },
        { 720, 1280, -500, 2000, 100, -62.255666423, 1307.753146902, 0.490994961 },
        { 1080, 1920, 900, 100, 0, 900, 100, 1 },
        { 480, 800, 10, 790, 420, 209.459927688, 451.785340008, 0.132782923 },
    };
    for (auto const& c : cases) {
        Sky s(c.w, c.h);
        unregisterOnFrame(s.t.stage(), *s.bg);
        auto& star = s.field_star(0);
        star.x = c.x;
        star.y = c.y;
        star.z = c.z;
        // Unrotated, the star's own x axis is level on the screen, so the point 10 units along it
        // measures k directly and its y must not change.
        star.rotation = 0;
        sp::Point origin = star.local_to_global({ 0, 0 });
        EXPECT_NEAR(origin.x, c.shown_x, 1e-6) << c.w << " z=" << c.z;
        EXPECT_NEAR(origin.y, c.shown_y, 1e-6) << c.w << " z=" << c.z;
        // The star's own size shrinks by the same factor.
        sp::Point ten = star.local_to_global({ 10, 0 });
        EXPECT_NEAR(ten.x - origin.x, 10 * c.k, 1e-6);
        EXPECT_NEAR(ten.y - origin.y, 0, 1e-6);
    }
}

TEST(BgOnFrame, ARestingTwinkleStarStartsWithProbabilityOneTenthPerTick)
{
    Sky s;
    Bg& bg = *s.bg;
    int resting = 0, started = 0;
    for (int tick = 0; tick < 1500; ++tick) {
        // A copy from before the tick: a star counts as resting by its old step, and the new step
        // tells whether it started.
        std::vector<double> steps = bg.alpha_Arr;
        s.t.frames(1);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] != 0)
                continue;
            ++resting;
            if (bg.alpha_Arr[i] == 0.05)
                ++started;
            else
                EXPECT_EQ(bg.alpha_Arr[i], 0);
        }
    }
    // A star rests for about 10 ticks and is then busy for about 40, so roughly a fifth of the
    // 45000 star-ticks are resting ones, near 9000. Fewer than 5000 would mean the cycle itself is
    // off.
    ASSERT_GT(resting, 5000);
    EXPECT_NEAR(double(started) / resting, 0.1, 0.015) << started << " of " << resting;
}

TEST(BgOnFrame, ATwinkleStarFadesInAndOutOverTwentyTicksEachWhileSpinning)
{
    Sky s;
    Bg& bg = *s.bg;
    // The first star to start.
    std::size_t i = bg.stars_arr.size();
    // i equal to the size stands for "none yet". The search stops at the first tick in which a
    // star has started and takes the lowest index if there are several.
    for (int tick = 0; tick < 100 && i == bg.stars_arr.size(); ++tick) {
        s.t.frames(1);
        for (std::size_t k = 0; k < bg.alpha_Arr.size(); ++k) {
            if (bg.alpha_Arr[k] > 0) {
                i = k;
                break;
            }
        }
    }
    ASSERT_LT(i, bg.stars_arr.size());
    sp::Clip& star = *bg.stars_arr[i];
    EXPECT_NEAR(star.alpha, 0.05, 1e-9);

    // The tick that starts a star also takes its first step of 0.05, so it counts as the first of
    // the 20 that lead to 1.
    int in_ticks = 1;
    double rotation = star.rotation;
    // The limit of 40 ends the loop if the star never reaches full brightness; the count below
    // then fails.
    while (star.alpha < 1 && in_ticks < 40) {
        s.t.frames(1);
        ++in_ticks;
        EXPECT_DOUBLE_EQ(star.rotation, rotation + 10);
        rotation = star.rotation;
    }
    EXPECT_EQ(in_ticks, 20);
    // At full brightness the step changes sign in the same tick, so the fade out follows without a
    // pause.
    EXPECT_EQ(bg.alpha_Arr[i], -0.05);

    int out_ticks = 0;
    while (star.alpha > 0 && out_ticks < 40) {
        s.t.frames(1);
        ++out_ticks;
        EXPECT_DOUBLE_EQ(star.rotation, rotation + 10);
        rotation = star.rotation;
    }
    EXPECT_EQ(out_ticks, 20);
    // Compared exactly, so a rounding remainder left over from the steps of 0.05 would fail here.
    EXPECT_EQ(star.alpha, 0);
    EXPECT_EQ(bg.alpha_Arr[i], 0) << "at rest, dark";
}

TEST(BgDrift, TiltMovesTheSkyPictureFiftyPixelsPerGAgainstTheAcceleration)
{
    struct Case {
        char const* name;
        double ax, ay;
        double dx, dy;
    };
    // The shift is -50 times the acceleration on each axis: 0.2 and -1 give -10 and +50.
    constexpr Case cases[] = {
        { "flat", 0, 0, 0, 0 },
        { "1 g along x", 1, 0, -50, 0 },
        { "1 g against x", -1, 0, 50, 0 },
        { "half g along y", 0, 0.5, 0, -25 },
        { "both", 0.2, -1, -10, 50 },
    };
    Sky s;
    s.t.frames(1); // the picture lands
    // The drift runs whether or not the motion does.
    unregisterOnFrame(s.t.stage(), *s.bg);
    ASSERT_EQ(s.bg->bgContainer->num_children(), 1);
    auto* picture = s.bg->bgContainer->child_at(0);
    sp::Point rest = picture->local_to_global({ 0, 0 });
    // The rows share one scene that is never put back to rest, yet the shifts are measured from
    // the rest position. The target must therefore follow from the latest sample alone and not
    // build up.
    for (auto const& c : cases) {
        s.t.accelerometer.emit({ c.ax, c.ay, -1 });
        // Longer than the 0.3 s a drift takes, so the picture has arrived.
        s.t.advance_ms(350);
        sp::Point moved = picture->local_to_global({ 0, 0 });
        EXPECT_NEAR(moved.x - rest.x, c.dx, 1e-9) << c.name;
        EXPECT_NEAR(moved.y - rest.y, c.dy, 1e-9) << c.name;
        EXPECT_EQ(s.bg->bgContainer->x, 360 + c.dx) << c.name;
        EXPECT_EQ(s.bg->bgContainer->y, 640 + c.dy) << c.name;
    }
}

TEST(BgDrift, FollowsEachSampleFromWhereThePictureIs)
{
    Sky s;
    auto& holder = *s.bg->bgContainer;
    s.t.accelerometer.emit({ 1, 0, -1 });
    s.t.advance_ms(100);
    double part_way = holder.x;
    EXPECT_LT(part_way, 360);
    // 310 is where the drift would end, 360 - 50, so the picture is caught between start and
    // target.
    EXPECT_GT(part_way, 310);
    // A new sample starts a new tween from there, back to the centre.
    s.t.accelerometer.emit({ 0, 0, -1 });
    // One frame after the new sample the picture has turned back but not arrived: it neither jumps
    // to the centre nor finishes the first drift.
    s.t.frames(1);
    EXPECT_GT(holder.x, part_way);
    EXPECT_LT(holder.x, 360);
    s.t.advance_ms(400);
    EXPECT_EQ(holder.x, 360);
}

TEST(BgLifecycle, LeavingTheStageStopsTheTickTheSensorAndTheDrift)
{
    Sky s;
    // Exactly one, so nothing that was cleared from the layer while Sky was set up is still
    // listening.
    EXPECT_EQ(s.t.accelerometer.subscribers(), 1u);
    // A drift under way (1 g along x: 50 px to the left over 0.3 s).
    auto& holder = *s.bg->bgContainer;
    s.t.accelerometer.emit({ 1, 0, -1 });
    s.t.frames(3); // 100 ms
    double part_way = holder.x;
    EXPECT_NEAR(part_way, 332.222222, 1e-6); // a third of the time: 5/9 of the way (quadratic ease-out)
    // This takes the scene off the stage, but s.bg still shares ownership, so holder and the stars
    // stay valid to read.
    s.host->bgContainer.remove_child(*s.bg);
    // The drift had 200 ms left; if it were still running, the holder would be at 310 by now.
    s.t.advance_ms(400);
    EXPECT_EQ(holder.x, part_way) << "the drift stops where it was";
    EXPECT_FALSE(isOnFrameRegistered(s.t.stage(), *s.bg));
    EXPECT_EQ(s.t.accelerometer.subscribers(), 0u);
    double z = s.field_star(0).z;
    s.t.frames(2);
    EXPECT_EQ(s.field_star(0).z, z);
}

} // namespace
} // namespace starpick
