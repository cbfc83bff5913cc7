/*
 * Opens the settings page from the menu and checks its four switches, the file they write and the
 * way back. SettingsApp does the opening in its constructor, so a test starts with the page fully
 * shown and an empty list of loads. A tap on a switch shows up in the switch's frame, in the
 * Host's statusArr and in the settings file, which file_with builds in full for an exact
 * comparison. Row ids count from 1 but the arrays from 0, hence the id - 1 in the lookups.
 */
#include "side-pages/settings_page.h"

#include "tests/side-pages/side_app.h"

#include <gtest/gtest.h>

#include <string>

namespace starpick {
namespace {

using test::SideApp;
using Root = sp::FileStorage::Root;

constexpr char const* settingsFile = "star/setting.xml";

// The settings file as the page must write it, values in file order.
std::string file_with(char const* rock, char const* sound, char const* vibrate, char const* sensitive,
    char const* deactivates = "0", char const* intro = "1")
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<detail>\n  <setting>\n") + "    <rock>" + rock
        + "</rock>\n" + "    <sound>" + sound + "</sound>\n" + "    <vibrate>" + vibrate + "</vibrate>\n"
        + "    <sensitive>" + sensitive + "</sensitive>\n" + "    <deactivates>" + deactivates + "</deactivates>\n"
        + "    <intro>" + intro + "</intro>\n  </setting>\n</detail>";
}

// The settings page opened from the menu over the stand-in main screen.
struct SettingsApp : SideApp {
    // The order matters: the page can be looked up only once the load has had its 2 frames, and
    // taps wait for the 16 of the cross-fade. Clearing loads drops the page's own load, so tests
    // see just what comes after it.
    explicit SettingsApp(int w = 720, int h = 1280)
        : SideApp(w, h)
    {
        open_menu();
        tap_on(*nav->entries[0]);
        t.frames(2);
        settings = page<SettingsPage>();
        EXPECT_NE(settings, nullptr);
        // Kept alive here: the main screen loaded by the back button replaces it.
        keep = host->pageContainer.child_ptr_at(0);
        t.frames(16); // the cross-fade is over
        loads.clear();
    }
    // Taps a row's switch and returns what the file then holds.
    std::string tap_switch(unsigned id)
    {
        // The marker comes back in the result if the tap writes nothing; without it, a file from
        // an earlier tap could pass for a new one.
        t.files.put(Root::Private, settingsFile, "(not written)");
        tap_on(*settings->switches[id - 1].btn);
        return t.files.get(Root::Private, settingsFile).value_or("(no file)");
    }
    // Does not own the page; keep does, so this stays valid after the back button has replaced the
    // page in its layer.
    SettingsPage* settings { nullptr };
    sp::DisplayPtr keep;
};

TEST(SettingsPage, EachProfileShowsTheFirstRunValuesAsOnOnOffOff)
{
    for (auto [w, h] : { std::pair { 720, 1280 }, { 480, 800 }, { 1080, 1920 } }) {
        SettingsApp app(w, h);
        ASSERT_NE(app.settings, nullptr);
        SettingsPage& page = *app.settings;
        // fag and the frame number agree, 1 for off and 2 for on, so the first-run values 1, 1, 0,
        // 0 give 2, 2, 1, 1.
        constexpr unsigned fags[] = { 2, 2, 1, 1 };
        for (unsigned id = 1; id <= 4; ++id) {
            auto const& s = page.switches[id - 1];
            ASSERT_NE(s.btn, nullptr) << w << " row " << id;
            EXPECT_EQ(s.id, id);
            EXPECT_EQ(s.fag, fags[id - 1]) << w << " row " << id;
            EXPECT_EQ(s.btn->current_frame(), static_cast<int>(fags[id - 1])) << w << " row " << id;
            EXPECT_EQ(s.btn->total_frames(), 2);
            EXPECT_FALSE(s.btn->is_playing());
            // The switch takes the taps on it, on screen.
            sp::Rect box = s.btn->bounds_in(nullptr);
            EXPECT_GE(box.x, 0);
            EXPECT_LE(box.right(), w);
            EXPECT_LE(box.bottom(), h);
            sp::DisplayObject* hit = app.t.stage().hit_test(app.centre_of(*s.btn));
            EXPECT_TRUE(hit == s.btn || s.btn->contains(*hit)) << w << " row " << id;
        }
        ASSERT_NE(page.backBtn, nullptr);
        EXPECT_TRUE(app.debug.empty()) << app.debug.front();
    }
}

TEST(SettingsPage, EachSwitchTapFlipsItStoresOneOrZeroAndWritesTheWholeFile)
{
    struct Case {
        unsigned id;
        std::string after_first, after_second;
        int frame_after_first;
    };
    // Rows 1 and 2 start on, so their first tap stores 0 and shows frame 1; rows 3 and 4 start off
    // and go the other way. The deactivates and intro values must come through each write
    // unchanged.
    Case const cases[] = {
        { 1, file_with("0", "1", "0", "0"), file_with("1", "1", "0", "0"), 1 },
        { 2, file_with("1", "0", "0", "0"), file_with("1", "1", "0", "0"), 1 },
        { 3, file_with("1", "1", "1", "0"), file_with("1", "1", "0", "0"), 2 },
        { 4, file_with("1", "1", "0", "1"), file_with("1", "1", "0", "0"), 2 },
    };
    for (auto const& c : cases) {
        SettingsApp app;
        SettingsPage& page = *app.settings;
        EXPECT_EQ(app.tap_switch(c.id), c.after_first) << c.id;
        EXPECT_EQ(page.switches[c.id - 1].btn->current_frame(), c.frame_after_first) << c.id;
        EXPECT_EQ(page.switches[c.id - 1].fag, static_cast<unsigned>(c.frame_after_first)) << c.id;
        // Twice: the values are as they were, and the file was written again.
        EXPECT_EQ(app.tap_switch(c.id), c.after_second) << c.id;
        EXPECT_EQ(app.host->statusArr[c.id - 1].text(), c.id <= 2 ? "1" : "0") << c.id;
        EXPECT_TRUE(app.loads.empty());
    }
}

TEST(SettingsPage, AStoredTwoShowsOnAndOneTapStoresZero)
{
    // Built on SideApp because the stored values must be set before the page opens, and
    // SettingsApp opens it in its constructor.
    SideApp base;
    base.host->statusArr[2] = SettingValue::from_text("2");
    base.host->statusArr[0] = SettingValue::from_text("");
    base.open_menu();
    base.tap_on(*base.nav->entries[0]);
    base.t.frames(18);
    auto* page = base.page<SettingsPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->switches[2].fag, 2u);
    EXPECT_EQ(page->switches[2].btn->current_frame(), 2);
    EXPECT_EQ(page->switches[0].fag, 1u) << "an empty text is off";
    base.tap_on(*page->switches[2].btn);
    // Only row 3 changes, from 2 to 0; the other rows are written with the text they held, not
    // turned into 0 or 1.
    EXPECT_EQ(base.t.files.get(Root::Private, settingsFile), file_with("", "1", "0", "0"));
    EXPECT_EQ(page->switches[2].btn->current_frame(), 1);
}

TEST(SettingsPage, LeavingWithoutATapWritesNothingAndReturnsToAFreshMainScreen)
{
    SettingsApp app;
    app.t.files.put(Root::Private, settingsFile, "(as it was)");
    app.tap_on(*app.settings->backBtn);
    EXPECT_EQ(app.t.files.get(Root::Private, settingsFile), std::string("(as it was)"));
    EXPECT_EQ(app.loads, std::vector<std::string> { "main-720-1280 > pageContainer" });
    EXPECT_TRUE(app.host->navContainer.visible);
    EXPECT_EQ(app.nav->setBtn->fag, 0u);
    EXPECT_FALSE(app.nav->subBtns->visible);
    // The page stopped listening to its buttons.
    EXPECT_FALSE(app.settings->backBtn->on_click.has(sp::key_of(app.settings)));
    for (auto const& s : app.settings->switches)
        EXPECT_FALSE(s.btn->on_click.has(sp::key_of(app.settings))) << s.id;
    // Thirty more ticks give late work its chance to run: neither a write nor a second load may
    // follow the return.
    app.t.frames(30);
    EXPECT_EQ(app.t.files.get(Root::Private, settingsFile), std::string("(as it was)"));
    EXPECT_EQ(app.loads.size(), 1u);
}

} // namespace
} // namespace starpick
