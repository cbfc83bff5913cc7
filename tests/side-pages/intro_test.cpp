/*
 * Plays the intro in a test runtime and checks when it rests, what swipes and taps do to it and
 * what it loads on closing. IntroApp installs the app, sets isSetting, puts the intro in the page
 * layer and then records further loads. The tests either let ticks run, 30 to a second, or jump to
 * a frame with goto_and_stop and then swipe or tap. The timeline rests at frames 79, 189 and 333;
 * the timer Tim moves it on from the first two. With isSetting 0 closing loads menu, main screen
 * and sky, with 1 just the main screen.
 */
#include "background/bg.h"
#include "host/app_shell.h"
#include "host/contracts.h"
#include "host/host.h"
#include "side-pages/intro.h"
#include "side-pages/side_pages.h"
#include "tests/support/test_runtime.h"
#include "tests/ui/menu_fixture.h"
#include "ui/menu_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace starpick {
namespace {

// The app with the intro just placed in the page layer (its frame 1 entered,
// one tick played), and every load from then on written down as
// "path > layer".
struct IntroApp {
    // The defaults give the 720x1280 profile at a first run; isSetting 1 stands for an intro
    // opened from the menu.
    explicit IntroApp(int w = 720, int h = 1280, unsigned isSetting = 0)
        : t({ .width = w, .height = h })
    {
        host = &install_app(t.rt(), t.server_url(), { register_background_modules, register_side_pages_modules });
        t.frames(2); // the start-up stage and the update screen arrive, and wait
        // Set before the load, so the intro finds it in place from its first frame.
        host->isSetting = isSetting;
        host->loadModule(host->pageContainer, "intro" + host->Prefix);
        t.frames(1);
        intro = dynamic_cast<Intro*>(host->pageContainer.child_at(0));
        EXPECT_NE(intro, nullptr);
        // Added last, so neither the start-up loads nor the intro's own load are in the list. The
        // listener captures this, so the object must stay where it was built.
        host->on_load.add([this](std::string const& path, sp::Container& target, unsigned mode) {
            loads.push_back(path + " > " + layer_name(target) + (mode == 0 ? "" : " (add)"));
        });
    }

    // Compares addresses, since names can repeat: the sky has an inner container also called
    // bgContainer. A container that is not a layer gets its parent's name in front, which gives
    // bg/bgContainer for the sky's picture.
    std::string layer_name(sp::Container& c) const
    {
        for (auto* layer : { &host->cacheContainer, &host->bgContainer, &host->pageContainer, &host->navContainer,
                 &host->masker, &host->tipContainer }) {
            if (&c == layer)
                return layer->name;
        }
        return c.parent() ? c.parent()->name + "/" + c.name : c.name;
    }

    // Runs ticks until the intro comes to its next rest (playing first if it
    // rests now) or `limit` ticks have run; returns how many ran.
    int ticks_to_next_rest(int limit)
    {
        int ticks = 0;
        // From a rest, the ticks spent waiting count too: from frame 79 that is 60 of rest and 109
        // of play, 169 in all. Without this flag the loop would end on the first tick of the rest
        // it started in.
        bool moved = intro->is_playing();
        while (ticks < limit) {
            t.frames(1);
            ++ticks;
            if (intro->is_playing())
                moved = true;
            else if (moved)
                break;
        }
        // A result equal to limit may also mean that no rest came, so the callers pass limits well
        // above the count they expect.
        return ticks;
    }

    sp::test::TestRuntime t;
    Host* host { nullptr };
    Intro* intro { nullptr };
    std::vector<std::string> loads;
};

TEST(IntroLayout, EachProfileHasTheTimelineTheSwipeSurfaceAndTheCloseButton)
{
    struct Case {
        int w, h;
        double title_size;
    };
    // The size follows the width: 40 x 480 / 720 = 26.67 and 40 x 1080 / 720 = 60.
    constexpr Case cases[] = { { 720, 1280, 40 }, { 480, 800, 40 * 2.0 / 3 }, { 1080, 1920, 60 } };
    for (auto const& c : cases) {
        IntroApp app(c.w, c.h);
        ASSERT_NE(app.intro, nullptr) << c.w;
        Intro& intro = *app.intro;
        EXPECT_EQ(intro.total_frames(), 333);

        auto* backdrop = intro.child_by_name("backdrop");
        ASSERT_NE(backdrop, nullptr);
        EXPECT_EQ(intro.child_at(0), backdrop) << "the sky lies under everything";
        // The sky picture reaches 50 units beyond each edge; it is centred on the screen.
        EXPECT_EQ(backdrop->width(), c.w + 100);
        EXPECT_EQ(backdrop->height(), c.h + 100);
        EXPECT_EQ(backdrop->x, -50);
        EXPECT_EQ(backdrop->y, -50);

        auto* btn1 = intro.child_by_name("btn1");
        ASSERT_NE(btn1, nullptr);
        EXPECT_EQ(btn1->width(), c.w);
        EXPECT_EQ(btn1->height(), c.h);
        EXPECT_GT(btn1->alpha, 0);
        EXPECT_LE(btn1->alpha, 0.05);
        // The page content lets presses through to the swipe surface.
        EXPECT_EQ(app.t.stage().hit_test({ c.w / 2.0, c.h / 2.0 }), btn1);
        // A second point, low on the left, since content in the middle and at the side could catch
        // presses separately.
        EXPECT_EQ(app.t.stage().hit_test({ c.w * 0.2, c.h * 0.8 }), btn1);

        auto* close_btn = intro.child_by_name("close_btn");
        ASSERT_NE(close_btn, nullptr);
        EXPECT_TRUE(close_btn->hand_cursor);
        sp::Rect box = close_btn->bounds_in(nullptr);
        // Keeps the button in the top right corner: at 720x1280 it must start beyond x 540 and end
        // above y 153.6.
        EXPECT_GT(box.x, c.w * 0.75);
        EXPECT_LE(box.right(), c.w);
        EXPECT_GE(box.y, 0);
        EXPECT_LT(box.bottom(), c.h * 0.12);
        // Children are stacked from index 0 upwards, so the last index is the topmost and nothing
        // covers the button.
        EXPECT_EQ(intro.index_of(*close_btn), intro.num_children() - 1) << "on top of the pages";

        // The first page's title, at the profile's size.
        auto* title = dynamic_cast<sp::TextField*>(intro.child_at(2));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "摇一摇，摘星星");
        EXPECT_NEAR(title->style.size, c.title_size, 0.01);
    }
}

TEST(Intro, LeftAloneRestsOnPagesOneAndTwoForTwoSecondsThenStaysOnPageThree)
{
    for (auto [w, h] : { std::pair { 720, 1280 }, { 480, 800 }, { 1080, 1920 } }) {
        IntroApp app(w, h);
        Intro& intro = *app.intro;
        // The helper has already played one tick from frame 1, which is why the first page takes
        // 77 ticks and not 78.
        EXPECT_EQ(intro.current_frame(), 2);
        EXPECT_EQ(app.t.stage().touch_mode, sp::TouchMode::Gesture);

        struct Rest {
            int frame;
            int ticks_to_reach;
        };
        // From frame 2: 77 ticks to frame 79; then 60 ticks (2 s) of rest, after
        // which frame 80 is entered and 109 ticks more reach frame 189; then 60
        // ticks of rest, frame 190, and 143 ticks to frame 333.
        constexpr Rest rests[] = { { 79, 77 }, { 189, 60 + 109 }, { 333, 60 + 143 } };
        for (auto const& r : rests) {
            EXPECT_EQ(app.ticks_to_next_rest(400), r.ticks_to_reach) << w << " page " << r.frame;
            EXPECT_EQ(intro.current_frame(), r.frame);
            // The timer waits on pages one and two; on page three it must be off, or the intro
            // would move on by itself.
            EXPECT_EQ(intro.Tim->running(), r.frame != 333);
        }
        // Five times the length of a rest: page three has to wait for the user however long that
        // takes.
        app.t.advance_ms(10'000);
        EXPECT_EQ(intro.current_frame(), 333);
        EXPECT_FALSE(intro.is_playing());
        EXPECT_FALSE(intro.Tim->running());
        EXPECT_TRUE(app.loads.empty());
    }
}

TEST(Intro, ASwipeOnPageOneMovesOnAtOnceAndPageTwoWaitsItsOwnTwoSeconds)
{
    IntroApp app;
    Intro& intro = *app.intro;
    app.ticks_to_next_rest(100);
    ASSERT_EQ(intro.current_frame(), 79);
    // Half of page one's two seconds, so that the swipe comes while the timer is still counting.
    app.t.advance_ms(1000);
    app.t.swipe(-1);
    EXPECT_TRUE(intro.is_playing());
    // The swipe helper runs one tick after its release, which is enough to enter frame 80.
    EXPECT_EQ(intro.current_frame(), 80);
    // Left running, the timer would fire one second later, in the middle of the move to page two.
    EXPECT_FALSE(intro.Tim->running());
    EXPECT_EQ(app.ticks_to_next_rest(200), 109);
    EXPECT_EQ(intro.current_frame(), 189);
    // Page two gets a full rest of 60 ticks: nothing at 59, frame 190 on the next. Had the 30
    // ticks spent on page one been carried over, it would leave after 30.
    app.t.frames(59);
    EXPECT_EQ(intro.current_frame(), 189);
    app.t.frames(1);
    EXPECT_EQ(intro.current_frame(), 190);
}

TEST(Intro, SwipesFollowTheExactFrameTests)
{
    struct Case {
        char const* name;
        int frame;
        int direction;
        int frame_after; // one tick after the release
        bool playing;
        bool timer_running;
    };
    // Direction -1 is a swipe to the left, +1 to the right. Going back restarts a page's entry:
    // page one from frame 1, seen as 2 after the tick, and page two from frame 80, seen as 81.
    // Frames 190 and 191 lie on either side of a boundary: a right swipe on 190 still leads to
    // page one, on 191 to page two.
    constexpr Case cases[] = {
        { "page 1, left: on to page 2", 79, -1, 80, true, false },
        { "page 1, right: nothing", 79, +1, 79, false, true },
        { "into page 2, left: plays on", 80, -1, 81, true, false },
        { "into page 2, right: page 1 again", 80, +1, 2, true, false },
        { "page 2, left: on to page 3", 189, -1, 190, true, false },
        { "page 2, right: page 1 again", 189, +1, 2, true, false },
        { "into page 3 at 190, left: plays on", 190, -1, 191, true, false },
        { "into page 3 at 190, right: page 1 again", 190, +1, 2, true, false },
        { "into page 3 at 191, right: page 2 again", 191, +1, 81, true, false },
        { "page 3, left: nothing", 333, -1, 333, false, false },
        { "page 3, right: page 2 again", 333, +1, 81, true, false },
    };
    for (auto const& c : cases) {
        IntroApp app;
        Intro& intro = *app.intro;
        // Jumping to a frame runs its script too, so on 79 the timer is started although nothing
        // was played. That is why the case where nothing happens expects it running.
        intro.goto_and_stop(c.frame);
        ASSERT_EQ(intro.current_frame(), c.frame) << c.name;
        app.t.swipe(c.direction);
        EXPECT_EQ(intro.current_frame(), c.frame_after) << c.name;
        EXPECT_EQ(intro.is_playing(), c.playing) << c.name;
        EXPECT_EQ(intro.Tim->running(), c.timer_running) << c.name;
        EXPECT_FALSE(intro.closed()) << c.name;
    }
}

TEST(Intro, OnPageThreeATapClosesAndADragOfFivePixelsOrMoreDoesNot)
{
    struct Case {
        char const* name;
        int frame;
        double dx, dy;
        bool closes;
    };
    // The distance is measured in a straight line: 3.5 and 3.5 make 4.95, still a tap, while 3 and
    // 4 make exactly 5, already a drag. Frames 189 and 250 show that a clean tap counts just when
    // page three has come to rest.
    constexpr Case cases[] = {
        { "tap", 333, 0, 0, true },
        { "a wobble under 5 pixels", 333, 3.5, 3.5, true },
        { "exactly 5 pixels", 333, 3, 4, false },
        { "a short drag down", 333, 0, 40, false },
        { "a long drag sideways (a swipe)", 333, 250, 0, false },
        { "a tap on page 2", 189, 0, 0, false },
        { "a tap while page 3 arrives", 250, 0, 0, false },
    };
    for (auto const& c : cases) {
        IntroApp app;
        Intro& intro = *app.intro;
        intro.goto_and_stop(c.frame);
        double x = 200, y = 700;
        app.t.press(x, y);
        app.t.move(x + c.dx, y + c.dy);
        app.t.release(x + c.dx, y + c.dy);
        EXPECT_EQ(intro.closed(), c.closes) << c.name;
        // Three loads are the menu, the main screen and the sky of a first run; a press that does
        // not close must load nothing.
        EXPECT_EQ(app.loads.size(), c.closes ? 3u : 0u) << c.name;
    }
}

TEST(Intro, AfterASwipeBackFromPageThreeATapOnPageTwoDoesNotClose)
{
    IntroApp app;
    Intro& intro = *app.intro;
    intro.goto_and_stop(333);
    app.t.swipe(+1);
    // The swipe's own tick has already reached frame 81, so 189 - 81 = 108 ticks are left.
    EXPECT_EQ(app.ticks_to_next_rest(200), 108);
    ASSERT_EQ(intro.current_frame(), 189);
    // Where the swipe pressed on page 3: a tap there would count if page 2 listened.
    app.t.tap(360, 640);
    EXPECT_FALSE(intro.closed());
    EXPECT_TRUE(app.loads.empty());
}

TEST(Intro, TheCloseButtonAtTheFirstRunClosesOnceAndLoadsMenuMainAndSkyInOrder)
{
    // One frame in the middle of page one's play, one at rest with the timer running, and one on
    // page three, where a tap anywhere closes as well.
    for (int frame : { 40, 79, 333 }) {
        IntroApp app;
        Intro& intro = *app.intro;
        // The main screen replaces the intro on the page layer; the test still looks at it.
        auto keep = intro.shared_from_this();
        // Hidden first, so that its being visible later is the work of closing.
        app.host->navContainer.visible = false;
        intro.goto_and_stop(frame);
        auto* close_btn = intro.child_by_name("close_btn");
        // Taken while the button is still on the stage; the same point is tapped again after
        // closing.
        sp::Point at = close_btn->local_to_global({ 0, 0 });
        app.t.tap(at.x, at.y);
        EXPECT_TRUE(intro.closed()) << frame;
        EXPECT_TRUE(app.host->navContainer.visible);
        EXPECT_FALSE(intro.is_playing());
        EXPECT_FALSE(intro.Tim->running());
        // On frame 333 this tap reaches both the button and the page's own tap handling, yet each
        // module may be loaded once only. The order is compared too.
        EXPECT_EQ(app.loads,
            (std::vector<std::string> {
                "nav-720-1280 > navContainer", "main-720-1280 > pageContainer", "bg > bgContainer" }))
            << frame;

        // The sky arrives and loads its picture. Nothing of the intro answers now.
        app.t.frames(2);
        ASSERT_NE(sky_scene_in(app.host->bgContainer), nullptr);
        app.t.tap(at.x, at.y);
        // These inputs would each have done something before closing: the swipe turns a page, the
        // tap closes page three, and 3 seconds outlast the timer's 2.
        app.t.swipe(-1);
        app.t.tap(200, 700);
        app.t.advance_ms(3000);
        // The one new entry is the sky fetching its own picture; a second close would have added
        // three more.
        EXPECT_EQ(app.loads,
            (std::vector<std::string> { "nav-720-1280 > navContainer", "main-720-1280 > pageContainer",
                "bg > bgContainer", "pic/bg-720-1280.jpg > bg/bgContainer" }))
            << frame;
        EXPECT_EQ(intro.current_frame(), frame);
        auto& stage = app.t.stage();
        // The listeners must be gone from the stage as well, since it outlives the intro and would
        // go on calling into it.
        EXPECT_FALSE(stage.on_press.has(sp::key_of(&intro)));
        EXPECT_FALSE(stage.on_click.has(sp::key_of(&intro)));
        EXPECT_FALSE(intro.child_by_name("btn1")->on_swipe.has(sp::key_of(&intro)));
        EXPECT_FALSE(close_btn->on_click.has(sp::key_of(&intro)));
    }
}

TEST(Intro, ReturningToFrameOneListensOnceAndKeepsOneTimer)
{
    IntroApp app;
    Intro& intro = *app.intro;
    sp::Timer* timer = intro.Tim.get();
    for (int round = 0; round < 3; ++round) {
        intro.goto_and_stop(189);
        // A right swipe on 189 goes back to frame 1, so its set-up has run four times after the
        // loop, counting the first load.
        app.t.swipe(+1); // back to frame 1: its set-up runs again
        EXPECT_EQ(intro.current_frame(), 2);
    }
    // The same address means the set-up kept the timer; a second one would fire beside the first
    // and cut a page's rest short.
    EXPECT_EQ(intro.Tim.get(), timer);
    // Listeners added again on each return would make this 4, and one swipe would be handled four
    // times.
    EXPECT_EQ(intro.child_by_name("btn1")->on_swipe.size(), 1u);
    EXPECT_EQ(intro.child_by_name("close_btn")->on_click.size(), 1u);
    // One click closes once and loads each layer once.
    intro.goto_and_stop(333);
    app.t.tap(200, 700);
    EXPECT_EQ(app.loads.size(), 3u);
}

TEST(Intro, FromTheMenuClosingReturnsToTheMainScreenOnly)
{
    IntroApp app(720, 1280, 1);
    Host& host = *app.host;
    test::Menu menu;
    // Gives the menu layer the buttons that closing has to fold up.
    host.navContainer.add_child(menu.root);
    host.navContainer.visible = false;
    // The sky stands still behind the intro.
    host.loadModule(host.bgContainer, "bg");
    app.t.frames(2);
    auto* sky = sky_scene_in(host.bgContainer);
    ASSERT_NE(sky, nullptr);
    // Takes the sky off the frame updates by hand, so the last check can show that closing sets it
    // moving again.
    unregisterOnFrame(app.t.stage(), *sky);
    // Drops the loads of the sky and its picture made just above.
    app.loads.clear();

    app.intro->goto_and_stop(333);
    app.t.tap(200, 700);
    EXPECT_TRUE(app.intro->closed());
    // Menu and sky are already in their layers here; loading them again would replace the ones in
    // use.
    EXPECT_EQ(app.loads, std::vector<std::string> { "main-720-1280 > pageContainer" });
    EXPECT_TRUE(host.navContainer.visible);
    // Folded means faded out, hidden and the toggle back at 0; a toggle left out of step would
    // take the next tap the wrong way.
    EXPECT_EQ(menu.subBtns->alpha, 0);
    EXPECT_FALSE(menu.subBtns->visible);
    EXPECT_EQ(menu.toggle->fag, 0u);
    EXPECT_TRUE(isOnFrameRegistered(app.t.stage(), *sky));
}

} // namespace
} // namespace starpick
