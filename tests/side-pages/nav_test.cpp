/*
 * Drives the navigation menu with simulated taps and frames, and checks its layout, the set
 * button's fades, what each entry loads and the state after a side page returns. A SideApp is
 * built anew for each test or case, so nothing carries over between them. A tap reaches the menu's
 * handlers, which act on the Host, and the SideApp writes the resulting loads down as text to
 * compare. Taps and frame steps both move time on, so their order decides the expected alphas.
 */
#include "side-pages/nav.h"

#include "tests/side-pages/side_app.h"
#include "ui/menu_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace starpick {
namespace {

using test::SideApp;

// Checks the closed menu first and then the open one, because the entries have bounds in both
// states but may take hits only when open. The expected edges scale with the width: 118 * 480 /
// 720 = 78.67 and 118 * 1080 / 720 = 177.
TEST(NavLayout, EachProfileHasTheSetButtonAndFiveEntriesOnScreen)
{
    struct Case {
        int w, h;
        double set_right; // the set button's right edge on the stage
    };
    // btn0 at 18 and the button's glow reaching 100 beyond it, in 720-profile units.
    constexpr Case cases[] = { { 720, 1280, 118 }, { 480, 800, 78.67 }, { 1080, 1920, 177 } };
    for (auto const& c : cases) {
        SideApp app(c.w, c.h);
        Nav& nav = *app.nav;
        ASSERT_NE(nav.setBtn, nullptr) << c.w;
        EXPECT_EQ(nav.find("btn0/setBtn"), nav.setBtn) << "the toggle's clip took the authored button's place";
        EXPECT_NEAR(nav.setBtn->bounds_in(nullptr).right(), c.set_right, 0.01) << c.w;
        EXPECT_NE(dynamic_cast<MenuToggle*>(nav.find("btn0/setBtn")), nullptr);
        EXPECT_EQ(nav.setBtn->alpha, 0.6);
        EXPECT_EQ(nav.setBtn->fag, 0u);
        ASSERT_NE(nav.subBtns, nullptr);
        EXPECT_EQ(nav.subBtns->alpha, 0);
        EXPECT_FALSE(nav.subBtns->visible);
        // Closed, a tap where the first entry would be reaches nothing of the menu.
        for (unsigned id = 0; id < 5; ++id) {
            ASSERT_NE(nav.entries[id], nullptr) << id;
            EXPECT_EQ(nav.ids[id], id);
        }
        sp::Point first = app.centre_of(*nav.entries[0]);
        EXPECT_FALSE(nav.contains(*app.t.stage().hit_test(first)));

        app.open_menu();
        for (unsigned id = 0; id < 5; ++id) {
            sp::Rect box = nav.entries[id]->bounds_in(nullptr);
            EXPECT_GE(box.x, 0) << id;
            EXPECT_LE(box.right(), c.w * 0.5) << id;
            EXPECT_LT(box.bottom(), c.h * 0.5) << id;
            // The topmost object may be a part inside the entry, so a descendant counts as well as
            // the entry itself.
            sp::DisplayObject* hit = app.t.stage().hit_test(app.centre_of(*nav.entries[id]));
            EXPECT_TRUE(hit == nav.entries[id] || static_cast<sp::Container*>(nav.entries[id])->contains(*hit)) << id;
        }
        // front() on an empty vector would be undefined, but gtest evaluates the message only when
        // the check fails, and then there is a line to show.
        EXPECT_TRUE(app.debug.empty()) << app.debug.front();
    }
}

// The fades ease out over 0.5 s (15 ticks): k ticks after the click that
// starts one, it has gone 1 - (1 - k/15)^2 of its way.
TEST(NavSetButton, AClickFadesTheGroupInOverHalfASecondAndASecondClickFadesItOut)
{
    SideApp app;
    Nav& nav = *app.nav;
    app.tap_on(*nav.setBtn);
    EXPECT_EQ(nav.setBtn->fag, 1u);
    EXPECT_EQ(nav.setBtn->alpha, 0.6);
    EXPECT_EQ(nav.subBtns->alpha, 0) << "the fade starts on the click's tick";
    // One tick gives 1 - (14/15)^2 = 0.128889; two more make k = 3 and 1 - 0.8^2 = 0.36.
    app.t.frames(1);
    EXPECT_NEAR(nav.subBtns->alpha, 0.128889, 1e-5);
    EXPECT_TRUE(nav.subBtns->visible);
    app.t.frames(2);
    EXPECT_NEAR(nav.subBtns->alpha, 0.36, 1e-5);
    app.t.frames(12);
    EXPECT_EQ(nav.subBtns->alpha, 1);

    app.tap_on(*nav.setBtn);
    EXPECT_EQ(nav.setBtn->fag, 0u);
    app.t.frames(3);
    EXPECT_NEAR(nav.subBtns->alpha, 0.64, 1e-5);
    EXPECT_TRUE(nav.subBtns->visible);
    // After 14 ticks (1/15)^2, about 0.0044, is left, so the group must still be visible; the 15th
    // tick brings alpha to 0 and hides it.
    app.t.frames(11);
    EXPECT_GT(nav.subBtns->alpha, 0);
    EXPECT_TRUE(nav.subBtns->visible) << "still fading on the 14th tick";
    app.t.frames(1);
    EXPECT_EQ(nav.subBtns->alpha, 0);
    EXPECT_FALSE(nav.subBtns->visible);
}

TEST(NavSetButton, TwoQuickClicksEndClosedWithTheFadeOutStartingWhereTheFadeInHadGot)
{
    SideApp app;
    Nav& nav = *app.nav;
    app.tap_on(*nav.setBtn);
    app.t.frames(2);
    // The second tap's press is the fade's 3rd tick (alpha 0.36); its release
    // clicks, and the fade out starts from there.
    app.tap_on(*nav.setBtn);
    EXPECT_EQ(nav.setBtn->fag, 0u);
    EXPECT_NEAR(nav.subBtns->alpha, 0.36, 1e-5);
    // The fade out takes its full 15 ticks from 0.36, not from 1: after 3 of them 0.36 * 0.64 =
    // 0.2304 is left.
    app.t.frames(3);
    EXPECT_NEAR(nav.subBtns->alpha, 0.2304, 1e-5);
    EXPECT_TRUE(nav.subBtns->visible);
    app.t.frames(12);
    EXPECT_EQ(nav.subBtns->alpha, 0);
    EXPECT_FALSE(nav.subBtns->visible);
    app.t.frames(30);
    EXPECT_FALSE(nav.subBtns->visible) << "nothing of the first fade comes back";
}

// The pointer leaves the button while held, so the release has to be noticed on the stage, not on
// the button. Brightness follows the press alone, while fag and the group change only on a click.
TEST(NavSetButton, APressBrightensItUntilAReleaseAnywhere)
{
    SideApp app;
    Nav& nav = *app.nav;
    sp::Point at = app.centre_of(*nav.setBtn);
    app.t.press(at.x, at.y);
    EXPECT_EQ(nav.setBtn->alpha, 1);
    app.t.move(600, 1100);
    EXPECT_EQ(nav.setBtn->alpha, 1);
    app.t.release(600, 1100);
    EXPECT_EQ(nav.setBtn->alpha, 0.6);
    EXPECT_EQ(nav.setBtn->fag, 0u) << "a release elsewhere is no click";
    EXPECT_FALSE(nav.subBtns->visible);
    EXPECT_TRUE(app.t.stage().on_release.empty() || !app.t.stage().on_release.has(sp::key_of(&nav)));
}

// Taps one entry per app and compares the whole list of loads, so a second load would fail too.
// Entry 1 alone sets isSetting and entry 2 alone sets isDemo; entry 2 is also the one that must
// put the sky's step back on the tick.
TEST(NavEntries, EachEntryStopsTheMainScreenHidesTheLayerAndLoadsItsPage)
{
    struct Case {
        unsigned id;
        char const* load;
        unsigned isSetting, isDemo;
        bool sky_moves;
    };
    constexpr Case cases[] = {
        { 0, "pages/p2_1-720-1280 > pageContainer", 0, 0, false },
        { 1, "intro-720-1280 > pageContainer", 1, 0, false },
        { 2, "demo-720-1280 > pageContainer", 0, 1, true },
        { 3, "pages/p2_4-720-1280 > pageContainer", 0, 0, false },
        { 4, "pages/p2_2-720-1280 > pageContainer", 0, 0, false },
    };
    for (auto const& c : cases) {
        SideApp app;
        // The main screen took the sky's step off the tick when it stopped.
        unregisterOnFrame(app.t.stage(), *app.sky);
        app.open_menu();
        app.tap_on(*app.nav->entries[c.id]);
        EXPECT_EQ(app.loads, std::vector<std::string> { c.load }) << c.id;
        EXPECT_EQ(app.main->stops, 1) << c.id;
        EXPECT_FALSE(app.host->navContainer.visible) << c.id;
        EXPECT_EQ(app.host->isSetting, c.isSetting) << c.id;
        EXPECT_EQ(app.host->isDemo, c.isDemo) << c.id;
        EXPECT_EQ(isOnFrameRegistered(app.t.stage(), *app.sky), c.sky_moves) << c.id;
        // The menu is left as it was: the side page closes it when it returns.
        EXPECT_EQ(app.nav->setBtn->fag, 1u) << c.id;
        EXPECT_TRUE(app.nav->subBtns->visible) << c.id;
    }
}

TEST(NavEntries, OtherProfilesLoadTheirOwnPages)
{
    for (auto [w, h, suffix] : { std::tuple { 480, 800, "-480-800" }, { 1080, 1920, "-1080-1920" } }) {
        SideApp app(w, h);
        app.open_menu();
        app.tap_on(*app.nav->entries[2]);
        EXPECT_EQ(app.loads, std::vector<std::string> { std::string("demo") + suffix + " > pageContainer" });
    }
}

TEST(NavEntries, AnEntryPressedWhileTheGroupFadesOutStillWorks)
{
    SideApp app;
    app.open_menu();
    app.tap_on(*app.nav->setBtn); // fading out
    // Four ticks into the fade out (11/15)^2, about 0.54, is left: the group is half transparent
    // but must still take taps.
    app.t.frames(4);
    ASSERT_TRUE(app.nav->subBtns->visible);
    ASSERT_GT(app.nav->subBtns->alpha, 0);
    ASSERT_LT(app.nav->subBtns->alpha, 1);
    app.tap_on(*app.nav->entries[4]);
    EXPECT_EQ(app.loads, std::vector<std::string> { "pages/p2_2-720-1280 > pageContainer" });
}

// The auto-fading toast as the main screen makes it: named "autoTip", faded
// out after a delay, the tip layer's first child removed at the fade's end.
struct Toast {
    // The layer owns the container. The tween's callback writes to removal_fired through its
    // address, so a Toast must stay where it was built for as long as the tween may fire.
    explicit Toast(SideApp& app)
    {
        auto toast = std::make_shared<sp::Container>();
        toast->name = "autoTip";
        app.host->tipContainer.add_child(toast);
        sp::Container* layer = &app.host->tipContainer;
        bool* fired = &removal_fired;
        // The removal is due after 2.5 s, 2 of delay and 0.5 of fade. Opening the menu and tapping
        // an entry takes far less, so the tap finds the tween still waiting.
        app.t.rt().tweens().to(*toast, 0.5, sp::TweenSpec().alpha(0).delay(2).on_complete([layer, fired] {
            *fired = true;
            layer->remove_child_at(0);
        }));
        object = toast.get();
    }
    sp::Container* object { nullptr };
    bool removal_fired { false };
};

TEST(NavEntries, AToastOnScreenGoesAtOnceAndItsRemovalNeverFires)
{
    SideApp app;
    Toast toast(app);
    app.open_menu();
    app.tap_on(*app.nav->entries[3]);
    EXPECT_EQ(app.host->tipContainer.num_children(), 0);
    // A tip shown later is not taken by the toast's pending removal.
    auto later = std::make_shared<sp::Container>();
    // This tip takes index 0, the very slot remove_child_at(0) would empty if the toast's tween
    // were still alive at 2.5 s.
    app.host->tipContainer.add_child(later);
    app.t.advance_ms(4000);
    EXPECT_FALSE(toast.removal_fired);
    EXPECT_EQ(app.host->tipContainer.num_children(), 1);
}

TEST(NavEntries, TheTipLayerLosesOnlyItsLowestChildAndNothingWhenEmpty)
{
    // With two tips the first goes and shown[1] moves down to index 0; with one the layer ends up
    // empty; with none there is nothing to remove and the count stays 0.
    for (int tips : { 0, 1, 2 }) {
        SideApp app;
        std::vector<sp::DisplayObject*> shown;
        for (int i = 0; i < tips; ++i) {
            auto tip = std::make_shared<sp::Container>();
            app.host->tipContainer.add_child(tip);
            shown.push_back(tip.get());
        }
        app.open_menu();
        app.tap_on(*app.nav->entries[0]);
        EXPECT_EQ(app.host->tipContainer.num_children(), tips > 0 ? tips - 1 : 0) << tips;
        if (tips == 2) {
            EXPECT_EQ(app.host->tipContainer.child_at(0), shown[1]);
        }
    }
}

TEST(NavReturn, AfterEachSidePageTheMenuShowsOnlyTheSetButtonAndOneClickOpensIt)
{
    for (unsigned id : { 0u, 3u, 4u }) {
        SideApp app;
        app.open_menu();
        app.tap_on(*app.nav->entries[id]);
        app.t.frames(2);
        auto* page = dynamic_cast<sp::Container*>(app.host->pageContainer.child_at(0));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page, app.main) << id;
        sp::DisplayObject* back = page->find("allMc/btn0");
        ASSERT_NE(back, nullptr) << id;
        app.t.frames(16); // the load's cross-fade is over
        app.tap_on(*back);
        EXPECT_EQ(app.loads.back(), "main-720-1280 > pageContainer") << id;
        EXPECT_TRUE(app.host->navContainer.visible) << id;
        EXPECT_FALSE(app.nav->subBtns->visible) << id;
        EXPECT_EQ(app.nav->subBtns->alpha, 0) << id;
        EXPECT_EQ(app.nav->setBtn->fag, 0u) << id;
        EXPECT_TRUE(isOnFrameRegistered(app.t.stage(), *app.sky)) << id;

        // Had fag stayed at 1 on the return, this click would have turned it to 0 and left the
        // group hidden.
        app.tap_on(*app.nav->setBtn);
        app.t.frames(1);
        EXPECT_EQ(app.nav->setBtn->fag, 1u) << id;
        EXPECT_TRUE(app.nav->subBtns->visible) << id;
    }
}

} // namespace
} // namespace starpick
