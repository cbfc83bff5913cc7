// The main screen's dialogs: placement, growth, the toast's timing, the
// notice's dismissal and the success tips' close.

#include "tests/main/main_app.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

using test::all_part;
using test::MainApp;

// A main screen whose first load has ended with one content item.
struct Started : MainApp {
    // Both replies are given before the pointer is taken, so a test starts with the first load
    // already over. The struct keeps a plain pointer to the screen and does not delete it.
    Started()
    {
        first_load(reply({ content("3") }), reply({}));
        screen_ = screen();
    }
    MainScreen* screen_ { nullptr };
};

TEST(LoadingTip, GrowsFromTheCentreWithTheProfilesLoader)
{
    Started app;
    app.screen_->getInfosXML(app.screen_->contentListUrl("all"), 0);
    sp::Container& layer = app.host->tipContainer;
    // No frame has run since the call, so the layer still shows its starting values: the middle of
    // a 720 by 1280 stage, almost no size and no opacity. Fifteen frames at 30 a second, half a
    // second, then bring it to full size.
    EXPECT_DOUBLE_EQ(layer.x, 360);
    EXPECT_DOUBLE_EQ(layer.y, 640);
    EXPECT_DOUBLE_EQ(layer.scale_x, 0.01);
    EXPECT_DOUBLE_EQ(layer.alpha, 0);
    app.t.frames(15);
    EXPECT_DOUBLE_EQ(layer.scale_x, 1);
    EXPECT_DOUBLE_EQ(layer.alpha, 1);
    ASSERT_EQ(layer.num_children(), 1u);
    // The picture sits one level down, inside a wrapper. The cast yields null for another type,
    // and the && then fails the assertion before the pointer is used.
    auto* holder = dynamic_cast<sp::Container*>(layer.child_at(0));
    ASSERT_TRUE(holder && holder->num_children() == 1);
    EXPECT_EQ(holder->child_at(0)->source, "loader-720-1280");
}

TEST(NoticeTip, DropsItsLineAndItsDismissalClosesTheViewsAndRefreshes)
{
    Started app;
    MainScreen& screen = *app.screen_;
    // Stands in for an open view; the dismissal has to find it in subMainContainer and take it
    // out.
    auto view = std::make_shared<sp::Container>();
    view->name = "detailed1";
    screen.subMainContainer->add_child(view);
    app.host->masker.visible = true;
    app.host->masker.alpha = 0.7;

    screen.createTxtTip0("没有内容或者已过期了！");
    auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
    ASSERT_TRUE(notice);
    // A second, untouched instance of the same layout supplies the original y, so the expected 25
    // px shift holds even if the layout itself is moved.
    auto fresh = app.t.rt().library().create("main/KnowTip0");
    ASSERT_TRUE(fresh);
    auto* txt0 = notice->child_as<sp::TextField>("txt0");
    EXPECT_DOUBLE_EQ(txt0->y, (*fresh)->child_by_name("txt0")->y + 25);
    EXPECT_EQ(txt0->text(), "没有内容或者已过期了！");
    EXPECT_EQ(notice->child_as<sp::TextField>("txt")->text(), "");
    EXPECT_DOUBLE_EQ(app.host->tipContainer.scale_x, 0.1);
    EXPECT_TRUE(notice->child_by_name("knowBtn")->hand_cursor);

    app.t.advance_ms(600);
    // Counted after the wait and just before the tap, so the difference of one below belongs to
    // the tap alone. No frame runs between the tap and the checks that follow it, so the view must
    // go and the request must leave at once.
    std::size_t before = app.sent(all_part).size();
    app.tap(*notice->child_by_name("knowBtn"));
    EXPECT_EQ(screen.subMainContainer->child_by_name("detailed1"), nullptr);
    // The panel comes back over half a second, then the refresh's loading tip shows.
    EXPECT_EQ(app.sent(all_part).size(), before + 1);
    app.t.frames(15);
    EXPECT_TRUE(screen.starsBtn->visible);
    EXPECT_DOUBLE_EQ(screen.starsBtn->alpha, 1);
    EXPECT_DOUBLE_EQ(screen.starsBtn->scale_x, 1);
}

TEST(Toast, ShowsAtOnceFadesAfterTwoSecondsAndAReplacementKeepsItsFullTime)
{
    Started app;
    MainScreen& screen = *app.screen_;
    screen.createTxtTip2("星采满了,去清清吧!");
    // The fade starts after 60 frames, so at 63 it has run 0.1 s of its 0.5 s. Replacing the toast
    // here shows that neither the old wait nor the old fade carries over to the new one.
    app.t.frames(63); // the first toast is fading
    screen.createTxtTip2("第二条");
    sp::Container& layer = app.host->tipContainer;
    ASSERT_EQ(layer.num_children(), 1u);
    auto* toast = dynamic_cast<sp::Container*>(layer.child_at(0));
    EXPECT_EQ(toast->name, "autoTip");
    EXPECT_EQ(toast->child_as<sp::TextField>("txt")->text(), "第二条");
    EXPECT_DOUBLE_EQ(toast->alpha, 1);
    EXPECT_DOUBLE_EQ(layer.x, 360);
    app.t.frames(60); // two seconds: the fade has not begun
    // Comparing pointers proves that this is still the second toast, and guards the reads through
    // the raw pointer that follow.
    ASSERT_EQ(layer.child_at(0), toast);
    EXPECT_DOUBLE_EQ(toast->alpha, 1);
    // The fade eases out quadratically: 0.2 of 0.5 s is p = 0.4, and 1 - (1 - 0.4)^2 = 0.64 of the
    // way down leaves 0.36.
    app.t.frames(6); // 0.2 s into the 0.5 s fade: 1 - 0.64
    EXPECT_NEAR(toast->alpha, 0.36, 1e-9);
    // Six and nine frames make fifteen, the whole half second, after which the toast is taken off
    // the layer and not merely left transparent.
    app.t.frames(9);
    EXPECT_EQ(layer.num_children(), 0u);
}

TEST(SuccessTip, SlidesInFromTheRightAndItsCloseLowersTheCountButNeverBelowZero)
{
    struct Case {
        char const* name;
        // The counts are unsigned, so lowering 0 would wrap round to a huge number; the second
        // case pins the floor at 0.
        std::uint32_t total, after;
        bool full;
    };
    constexpr Case cases[] = {
        { "full claim at 3", 3, 2, true },
        { "short claim at 0", 0, 0, false },
    };
    for (Case const& c : cases) {
        Started app;
        MainScreen& screen = *app.screen_;
        screen.totalNum = c.total;
        if (c.full)
            screen.createTxtTip6("li@example.cn");
        else
            screen.createTxtTip7();
        sp::Container& layer = app.host->tipContainer;
        // The layer starts one full stage width to the right, still outside the visible area, and
        // reaches x = 0 in 15 frames.
        EXPECT_DOUBLE_EQ(layer.x, 720) << c.name;
        EXPECT_DOUBLE_EQ(layer.y, 0) << c.name;
        auto* tip = dynamic_cast<sp::Container*>(layer.child_at(0));
        ASSERT_TRUE(tip) << c.name;
        EXPECT_EQ(tip->source, c.full ? "main/Success0Tip0" : "main/Success1Tip0") << c.name;
        if (c.full) {
            EXPECT_EQ(tip->child_as<sp::TextField>("txt")->text(), "li@example.cn");
        }
        app.t.frames(15);
        EXPECT_DOUBLE_EQ(layer.x, 0) << c.name;
        // The close takes effect within the tap: no frame runs before the count, its label on the
        // bag button and the emptied layer are checked.
        app.tap(*tip->child_by_name("btn"));
        EXPECT_EQ(screen.totalNum, c.after) << c.name;
        EXPECT_EQ(screen.bagBtn->child_as<sp::TextField>("txt")->text(), std::to_string(c.after)) << c.name;
        EXPECT_EQ(layer.num_children(), 0u) << c.name;
        EXPECT_EQ(screen.autoMode, 1u) << c.name;
    }
}

// Both orders must end alike: the tip stays alone on its layer, the refresh is held back, and the
// button's tap lets it run exactly once.
TEST(SuccessTip, ARefreshWhileItShowsLeavesItAndRunsOnceItsButtonReturnsToTheSky)
{
    // "foreground": the app comes back while the tip shows; "on its way": the
    // refresh started before the claim was accepted and its reply comes after.
    for (bool refresh_first : { false, true }) {
        char const* name = refresh_first ? "on its way" : "foreground";
        Started app;
        MainScreen& screen = *app.screen_;
        screen.stopModeAction(); // the claim form is open, off the sky
        screen.bagBtn->visible = false;
        screen.totalNum = 3;
        if (refresh_first)
            app.t.lifecycle.activate();
        screen.createTxtTip7();
        app.t.frames(15);
        if (refresh_first)
            ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") }))) << name;
        else
            app.t.lifecycle.activate();
        // One more frame gives work put off until the next update its chance to disturb the tip
        // before the checks.
        app.t.frames(1);
        // Whatever was requested up to here is taken as the base, so both cases can expect exactly
        // one more request after the tap. The prizes are asked for after the content reply, so a
        // single prizes request shows that the held refresh went no further.
        std::size_t refreshes = app.sent(all_part).size();
        EXPECT_EQ(app.sent(test::prizes_part).size(), 1u) << name << ": only the first load's";
        auto* tip = dynamic_cast<sp::Container*>(app.tip("successTip"));
        ASSERT_TRUE(tip) << name;
        EXPECT_EQ(app.host->tipContainer.num_children(), 1u) << name;
        EXPECT_DOUBLE_EQ(app.host->tipContainer.x, 0) << name;

        app.tap(*tip->child_by_name("btn"));
        EXPECT_TRUE(screen.bg->visible) << name;
        EXPECT_TRUE(screen.bagBtn->visible) << name;
        EXPECT_TRUE(app.host->navContainer.visible) << name;
        // The tap's own effect, 3 - 1 = 2, is read before the new replies arrive.
        EXPECT_EQ(screen.totalNum, 2u) << name;
        ASSERT_EQ(app.sent(all_part).size(), refreshes + 1) << name;
        ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("5") }))) << name;
        ASSERT_TRUE(app.answer(test::prizes_part, MainApp::reply({}))) << name;
        // With one content item and no prizes in the replies, the count becomes 1 and replaces the
        // 2 that the close had left.
        EXPECT_EQ(screen.totalNum, 1u) << name;
        EXPECT_EQ(screen.slots.arr(0)[0], "5") << name;
        EXPECT_EQ(app.host->tipContainer.num_children(), 0u) << name;
        EXPECT_FALSE(app.host->masker.visible) << name;
    }
}

} // namespace
} // namespace starpick
