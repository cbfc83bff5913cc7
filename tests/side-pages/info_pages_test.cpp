/*
 * Opens the two information pages from the menu, as a user would, and checks the text drag, the
 * way back and the fit on three screen sizes. InfoApp taps the menu entry, waits out the fade and
 * empties the load list, so a test sees just the loads it causes itself. Drags go through the
 * stage as press, move and release, and the tests then read the text's position and the listeners
 * left behind. The page is held by the helper, so it can still be examined after the main screen
 * has taken its place.
 */
#include "side-pages/info_page.h"

#include "tests/side-pages/side_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace starpick {
namespace {

using test::SideApp;

// An information page opened from the menu (entry 3 or 4), its fade over.
struct InfoApp : SideApp {
    // The base class builds the app first; the menu has to be open before an entry can be tapped.
    InfoApp(unsigned entry, int w = 720, int h = 1280)
        : SideApp(w, h)
    {
        open_menu();
        tap_on(*nav->entries[entry]);
        t.frames(18);
        info = page<InfoPage>();
        // An ASSERT would not compile in a constructor, as it returns from the function.
        EXPECT_NE(info, nullptr);
        // Kept alive here: the main screen loaded by the back button replaces it.
        keep = host->pageContainer.child_ptr_at(0);
        loads.clear();
    }
    // Does not own the page.
    InfoPage* info { nullptr };
    sp::DisplayPtr keep;
};

TEST(InfoPages, TheTextDragsOnlyVerticallyBetweenItsStartAndItsBottomAtTheWindowsBottom)
{
    struct Case {
        int w, h;
        double x0, y0;
        // At 720 px: 200 + 930 - 1848.68 = -718.68, the y at which the text's last line meets the
        // window's lower edge.
        double lowest; // y0 + window height - text height
        double press_x, press_y;
    };
    // The windows are 930, 566.67 and 1395 high; the texts 1848.68, 1232.45 and 2773.02.
    constexpr Case cases[] = {
        { 720, 1280, 40, 200, -718.68, 360, 600 },
        { 480, 800, 26.67, 133.33, -532.45, 240, 400 },
        { 1080, 1920, 60, 300, -1078.02, 540, 900 },
    };
    for (auto const& c : cases) {
        InfoApp app(3, c.w, c.h);
        InfoPage& page = *app.info;
        ASSERT_EQ(page.kind(), InfoPage::Kind::Scrolling);
        ASSERT_NE(page.txt, nullptr);
        EXPECT_NEAR(page.x0, c.x0, 0.01);
        EXPECT_NEAR(page.y0, c.y0, 0.01);

        // Up, a long way and sideways: it stops with its bottom at the window's bottom.
        app.t.press(c.press_x, c.press_y);
        EXPECT_TRUE(page.dragging()) << c.w;
        app.t.move(c.press_x - 50, c.press_y - 100);
        EXPECT_NEAR(page.txt->y, c.y0 - 100, 0.01) << c.w;
        EXPECT_NEAR(page.txt->x, c.x0, 0.01) << "no sideways movement";
        // 5000 px is far beyond the 918.68 px of travel at 720 (200 down to -718.68), so the limit
        // decides y, not the pointer.
        app.t.move(c.press_x + 200, c.press_y - 5000);
        EXPECT_NEAR(page.txt->y, c.lowest, 0.01) << c.w;
        EXPECT_NEAR(page.txt->x, c.x0, 0.01);
        app.t.release(c.press_x + 200, c.press_y - 5000);
        EXPECT_FALSE(page.dragging());
        EXPECT_NEAR(page.txt->y, c.lowest, 0.01) << "it stays where it is";

        // Down again, beyond the start: it stops at the start.
        app.t.press(c.press_x, c.press_y);
        // The second drag begins with the text at its lowest y, so reaching y0 needs the whole
        // travel back.
        app.t.move(c.press_x, c.press_y + 5000);
        EXPECT_NEAR(page.txt->y, c.y0, 0.01) << c.w;
        app.t.release(c.press_x, c.press_y + 5000);
        // The streamed part runs only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(app.debug.empty()) << app.debug.front();
    }
}

TEST(InfoPages, AReleaseOutsideTheTextEndsTheDrag)
{
    InfoApp app(3);
    InfoPage& page = *app.info;
    app.t.press(360, 800);
    app.t.move(360, 700);
    // Over the header bar, off the text's window.
    app.t.release(700, 30);
    EXPECT_FALSE(page.dragging());
    double y = page.txt->y;
    // The release moves the text too: the last move alone would leave y at 100. The result, -570,
    // is still above the limit of -718.68, so it shows the pointer's travel and not the stop.
    EXPECT_NEAR(y, 200 - 770, 0.01) << "dragged 770 up, with the pointer";
    // A listener left on the stage would let these moves drag the text without a press.
    app.t.move(360, 900);
    app.t.move(360, 1000);
    EXPECT_EQ(page.txt->y, y);
    EXPECT_FALSE(app.t.stage().on_release.has(sp::key_of(&page)));
}

TEST(InfoPages, TheBackButtonReturnsToAFreshMainScreenWithOrWithoutADrag)
{
    struct Case {
        unsigned entry;
        bool drag;
    };
    // Entry 4 is the static page, so it has no case with a drag.
    constexpr Case cases[] = { { 3, false }, { 3, true }, { 4, false } };
    for (auto const& c : cases) {
        InfoApp app(c.entry);
        InfoPage& page = *app.info;
        EXPECT_EQ(page.kind(), c.entry == 3 ? InfoPage::Kind::Scrolling : InfoPage::Kind::Static);
        if (c.drag) {
            app.t.press(360, 800);
            app.t.move(360, 500);
            app.t.release(360, 500);
        }
        app.tap_on(*page.backBtn);
        EXPECT_EQ(app.loads, std::vector<std::string> { "main-720-1280 > pageContainer" }) << c.entry;
        EXPECT_TRUE(app.host->navContainer.visible);
        // The menu was opened to get here; a fag of 0 and hidden sub-buttons mean it is folded
        // again.
        EXPECT_EQ(app.nav->setBtn->fag, 0u);
        EXPECT_FALSE(app.nav->subBtns->visible);
        EXPECT_TRUE(isOnFrameRegistered(app.t.stage(), *app.sky));
        EXPECT_FALSE(page.backBtn->on_click.has(sp::key_of(&page))) << "the back button answers once";
    }
}

TEST(InfoPages, TheStaticPageFitsEveryProfile)
{
    // The first element names the pair type; the bare braces after it take the same one.
    for (auto [w, h] : { std::pair { 720, 1280 }, { 480, 800 }, { 1080, 1920 } }) {
        InfoApp app(4, w, h);
        auto* all = dynamic_cast<sp::Container*>(app.info->child_by_name("allMc"));
        ASSERT_NE(all, nullptr);
        sp::Rect box = all->bounds_in(nullptr);
        EXPECT_GE(box.x, 0) << w;
        // A scale rounded to four decimals is off by up to 0.00005, about 0.05 px on a box 1000 px
        // wide.
        EXPECT_LE(box.right(), w + 0.05) << w; // scales are written with four decimals
        EXPECT_LE(box.bottom(), h) << w;
        EXPECT_TRUE(app.debug.empty()) << app.debug.front();
    }
}

} // namespace
} // namespace starpick
