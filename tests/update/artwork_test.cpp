// The app package's authored clips: every profile's update dialogs and loading
// animation, and the star-picking screen with its dialogs, meteor, thrown star
// and tap mark, build from the real package with the children the code
// expects, at the profile's size.

#include "platform/display/graphics.h"
#include "platform/display/text_field.h"
#include "tests/support/test_runtime.h"

#include <SDL_image.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace starpick {
namespace {

// Dialogs are named by number and modules by suffix: profile 1 has `UpdataTip1` and
// `loader-480-800`. Sizes in the tests are written for 720 and multiplied by k, the ratio of the
// widths: 480 / 720 = 2/3 and 1080 / 720 = 1.5.
struct Profile {
    int number;
    char const* suffix;
    double k; // the profile's size against the 720x1280 profile
};
constexpr Profile profiles[] = { { 0, "-720-1280", 1.0 }, { 1, "-480-800", 2.0 / 3 }, { 2, "-1080-1920", 1.5 } };
// At 2/3 many sizes are not whole, as 28 * 2/3 = 18.67, so lengths are compared to a hundredth of
// a unit rather than exactly.
constexpr double tolerance = 0.01;

// Creates a clip by its library name. A failure is recorded with the library's message and gives
// null, so callers assert on the result before using it. The check is an EXPECT because gtest's
// ASSERT macros return without a value and cannot stand in a function that returns one.
std::shared_ptr<sp::Clip> make(sp::test::TestRuntime& t, std::string const& name)
{
    auto clip = t.rt().library().create(name);
    EXPECT_TRUE(clip) << name << ": " << clip.error().message;
    return clip ? *clip : nullptr;
}

// The button `btn` (or another name): a pill, its brighter pressed pill hidden, a centred label.
void expect_button(
    sp::Container& dialog, char const* label, double k, std::string const& where, char const* name = "btn")
{
    // A fatal check in this helper leaves the helper alone; the calling test carries on with its
    // next line. `where` names the clip in each message, since the same lines run for several
    // dialogs and profiles.
    auto* btn = dialog.child_as<sp::Clip>(name);
    ASSERT_TRUE(btn) << where;
    EXPECT_FALSE(btn->mouse_children) << where << ": the button itself is the tap target";
    EXPECT_TRUE(btn->hand_cursor) << where;
    auto* face = btn->child_as<sp::Symbol>("face");
    auto* pressed = btn->child_as<sp::Symbol>("pressed");
    auto* text = btn->child_as<sp::TextField>("label");
    ASSERT_TRUE(face && pressed && text) << where;
    EXPECT_TRUE(face->visible) << where;
    EXPECT_FALSE(pressed->visible) << where;
    EXPECT_EQ(text->text(), label) << where;
    // 30 at 720 gives 20 at 480 and 45 at 1080.
    EXPECT_NEAR(text->style.size, 30 * k, tolerance) << where;
    EXPECT_EQ(text->align, sp::TextAlign::Center) << where;
    // The label is centred on the button's origin, as the pill is.
    sp::Rect pill = face->bounds_in_parent();
    // Both boxes are in the button's own coordinates, where 0 is its origin, so a middle of 0
    // means centred whatever the widths are.
    sp::Rect box = text->bounds_in_parent();
    EXPECT_NEAR(pill.x + pill.w / 2, 0, tolerance) << where;
    EXPECT_NEAR(box.x + box.w / 2, 0, tolerance) << where;
    EXPECT_NEAR(pill.y + pill.h / 2, 0, tolerance) << where;
}

// A dialog is drawn around its origin, its panel 600 x 380 at the 720 profile.
void expect_panel(sp::Container& dialog, double k, std::string const& where)
{
    // The panel's box is read in the dialog's coordinates, so the dialog's own position and scale
    // on the stage do not enter into it.
    auto* panel = dialog.child_as<sp::Symbol>("panel");
    ASSERT_TRUE(panel) << where;
    sp::Rect r = panel->bounds_in_parent();
    // 600 x 380 becomes 400 x 253.33 at 480 and 900 x 570 at 1080.
    EXPECT_NEAR(r.w, 600 * k, tolerance) << where;
    EXPECT_NEAR(r.h, 380 * k, tolerance) << where;
    EXPECT_NEAR(r.x + r.w / 2, 0, tolerance) << where;
    EXPECT_NEAR(r.y + r.h / 2, 0, tolerance) << where;
    // Nothing of the dialog reaches out of its panel.
    sp::Rect all = dialog.content_bounds();
    // The content box takes in the panel too, so a dialog with nothing sticking out has equal
    // edges here. The tolerance keeps rounding at 2/3 scale from failing that equal case.
    EXPECT_GE(all.x, r.x - tolerance) << where;
    EXPECT_GE(all.y, r.y - tolerance) << where;
    EXPECT_LE(all.right(), r.right() + tolerance) << where;
    EXPECT_LE(all.bottom(), r.bottom() + tolerance) << where;
}

TEST(UpdateArtwork, DownloadDialogsHaveTextProgressBarAndExitButtonPerProfile)
{
    sp::test::TestRuntime t;
    for (auto const& p : profiles) {
        std::string name = "UpdataTip" + std::to_string(p.number);
        auto dialog = make(t, name);
        // An ASSERT in the test body ends the whole test, so the profiles after a missing dialog
        // are not looked at; the EXPECT checks let the loop go on.
        ASSERT_TRUE(dialog);
        expect_panel(*dialog, p.k, name);
        auto* txt = dialog->child_as<sp::TextField>("txt");
        ASSERT_TRUE(txt) << name;
        EXPECT_NEAR(txt->style.size, 28 * p.k, tolerance) << name;
        EXPECT_EQ(txt->align, sp::TextAlign::Center) << name;

        auto* bar_clip = dialog->child_as<sp::Clip>("progressBar");
        ASSERT_TRUE(bar_clip) << name;
        // The bar has to be shown by the code once there is progress to report.
        EXPECT_FALSE(bar_clip->visible) << name << ": hidden on the first frame";
        auto* track = bar_clip->child_by_name("track");
        auto* bar = bar_clip->child_by_name("bar");
        ASSERT_TRUE(track && bar) << name;
        // A full bar covers the track exactly, growing from the track's left edge.
        bar->scale_x = 1;
        // Track and bar are both measured in the dialog's space, so they can be compared directly
        // and any offset or scale on `progressBar` is counted as well.
        sp::Rect full = bar->bounds_in(dialog.get());
        sp::Rect lane = track->bounds_in(dialog.get());
        EXPECT_NEAR(full.x, lane.x, tolerance) << name;
        EXPECT_NEAR(full.w, lane.w, tolerance) << name;
        EXPECT_NEAR(lane.w, 480 * p.k, tolerance) << name;
        // Progress is shown by scale_x, which stretches about the bar's origin. At 720 a half bar
        // is 240 wide from the same left edge; an origin in the bar's middle would move that edge
        // 120 to the right.
        bar->scale_x = 0.5;
        EXPECT_NEAR(bar->bounds_in(dialog.get()).x, lane.x, tolerance) << name;
        EXPECT_NEAR(bar->bounds_in(dialog.get()).w, lane.w / 2, tolerance) << name;

        expect_button(*dialog, "退出", p.k, name);
    }
}

TEST(UpdateArtwork, ErrorDialogsCarryTheirMessageAndARetryButtonPerProfile)
{
    sp::test::TestRuntime t;
    for (auto const& p : profiles) {
        std::string name = "ErrorTip" + std::to_string(p.number);
        auto dialog = make(t, name);
        ASSERT_TRUE(dialog);
        expect_panel(*dialog, p.k, name);
        // Only the presence of the icon is checked; its place is bound by the panel check above.
        EXPECT_TRUE(dialog->child_as<sp::Symbol>("icon")) << name;
        auto* txt = dialog->child_as<sp::TextField>("txt");
        ASSERT_TRUE(txt) << name;
        EXPECT_EQ(txt->text(), "对不起您没有网络或者数据出错，请检查您的网络或者稍等片刻...") << name;
        // The 28 full-width characters, comma included, come to 28 * 28 = 784 at 720 before the
        // dots, wider than the 600 panel, so the message has to wrap.
        EXPECT_TRUE(txt->multiline) << name;
        EXPECT_NEAR(txt->style.size, 28 * p.k, tolerance) << name;
        expect_button(*dialog, "重试", p.k, name);
    }
}

TEST(UpdateArtwork, LoadersTurnOnceEvery24FramesAroundTheirOrigin)
{
    sp::test::TestRuntime t;
    for (auto const& p : profiles) {
        std::string path = std::string("loader") + p.suffix;
        auto made = t.rt().library().create_module(path);
        ASSERT_TRUE(made) << path << ": " << made.error().message;
        auto loader = *made;
        // begin() comes before the frame count, the children and their boxes are read. The loader
        // is not added to the stage; the test counts on ticks playing it all the same.
        loader->begin();
        EXPECT_EQ(loader->total_frames(), 24) << path;
        auto* ring = loader->child_by_name("ring");
        auto* star = loader->child_by_name("star");
        ASSERT_TRUE(ring && star) << path;
        // Measured before the first tick, while the ring has not yet turned.
        sp::Rect r = ring->bounds_in_parent();
        EXPECT_NEAR(r.x + r.w / 2, 0, tolerance) << path;
        EXPECT_NEAR(r.w, 120 * p.k, tolerance) << path;
        EXPECT_NEAR(star->bounds_in_parent().x + star->bounds_in_parent().w / 2, 0, tolerance) << path;

        // One frame a tick: 15 degrees a frame, and round again after 24 frames.
        std::vector<double> angles;
        // Each angle is read before its tick, so angles[0] belongs to frame 1 and 25 readings
        // cover the 24 frames and the first one of the next round.
        for (int i = 0; i < 25; ++i) {
            angles.push_back(ring->rotation);
            t.frames(1);
        }
        // The angle must run on past 180 without changing sign: frame 14 is index 13 and reads
        // 195, not -165, and the last frame reads 345. One more step would be 360, which the loop
        // shows as 0 again.
        for (int f = 0; f < 24; ++f)
            EXPECT_NEAR(angles[static_cast<std::size_t>(f)], 15.0 * f, tolerance) << path << " frame " << f + 1;
        EXPECT_NEAR(angles[24], 0, tolerance) << path << ": loops";
        EXPECT_TRUE(loader->is_playing()) << path;
    }
}

TEST(UpdateArtwork, StartUpModulesExistAndTheUpdateScreenHasItsMasker)
{
    sp::test::TestRuntime t;
    for (char const* path : { "x", "index", "updata" })
        EXPECT_TRUE(t.rt().library().module_exists(path)) << path;
    // These two are empty holders: they have to exist and be creatable, but carry no artwork of
    // their own. `updata` is left out because it has a child.
    for (char const* path : { "x", "index" }) {
        auto module = t.rt().library().create_module(path);
        ASSERT_TRUE(module) << path;
        EXPECT_EQ((*module)->num_children(), 0) << path;
    }
    // begin() is not called here, so the masker has to be there as soon as the module is created.
    auto updata = t.rt().library().create_module("updata");
    ASSERT_TRUE(updata);
    auto* masker = (*updata)->child_as<sp::Clip>("masker");
    ASSERT_TRUE(masker);
    // Hidden twice over, by the flag and by the alpha: code that shows the masker has to set
    // visible and raise the alpha from 0.
    EXPECT_FALSE(masker->visible);
    EXPECT_EQ(masker->alpha, 0);
}

// ------------------------------------------------------------------ the star-picking screen

struct Screen {
    // The number ends a dialog's name and the suffix ends a module's name, as in Profile; w and h
    // are the stage the screen is drawn for.
    int number;
    char const* suffix;
    double w, h, k;
    double bag_x, bag_y; // the bag button's place: the 480x800 stage is shorter than 2/3 of 1280
};
// The bag's x follows k, 600 * 2/3 = 400, but its y follows the stage height: 1140 * 800 / 1280 =
// 712.5. Scaled by k it would be 760, leaving 40 units below it instead of 87.5.
constexpr Screen screens[] = {
    { 0, "-720-1280", 720, 1280, 1.0, 600, 1140 },
    { 1, "-480-800", 480, 800, 2.0 / 3, 400, 712.5 },
    { 2, "-1080-1920", 1080, 1920, 1.5, 900, 1710 },
};

// Like make(), but for modules, which are looked up by path, and with begin() already called, so
// that the caller can read frames and children at once. Null after a failure, which has then been
// recorded.
std::shared_ptr<sp::Clip> make_module(sp::test::TestRuntime& t, std::string const& path)
{
    auto made = t.rt().library().create_module(path);
    EXPECT_TRUE(made) << path << ": " << made.error().message;
    if (!made)
        return nullptr;
    (*made)->begin();
    return *made;
}

// Checks the middle of a box alone, not its size. The point is in the coordinates of whatever
// holds the object when the box comes from bounds_in_parent().
void expect_centre(sp::Rect r, double x, double y, std::string const& where)
{
    EXPECT_NEAR(r.x + r.w / 2, x, tolerance) << where;
    EXPECT_NEAR(r.y + r.h / 2, y, tolerance) << where;
}

TEST(MainArtwork, ScreenHasItsLayersInOrderAndTheBagWithItsCount)
{
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        std::string path = std::string("main") + p.suffix;
        auto screen = make_module(t, path);
        ASSERT_TRUE(screen);
        // Bottom first: the sky area under everything, the basket panel on top.
        char const* order[] = { "bg", "meteorContainer", "clickContainer", "starManContainer", "bagBtn",
            "subMainContainer", "starsBtn" };
        // Fatal, because the loop below asks for child_at(0) to child_at(6) and uses each result
        // unchecked. A layer added to the screen needs its place in the list and a new count here.
        ASSERT_EQ(screen->num_children(), 7) << path;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(screen->child_at(i)->name, order[i]) << path << " child " << i;

        auto* sky = screen->child_as<sp::Shape>("bg");
        ASSERT_TRUE(sky) << path;
        sp::Rect area = sky->bounds_in_parent();
        EXPECT_NEAR(area.x, 0, tolerance) << path;
        EXPECT_NEAR(area.y, 0, tolerance) << path;
        EXPECT_NEAR(area.w, p.w, tolerance) << path;
        EXPECT_NEAR(area.h, p.h, tolerance) << path;
        // Held to 1e-9 because the usual tolerance of 0.01 would also let an alpha of 0 pass.
        EXPECT_NEAR(sky->alpha, 0.01, 1e-9) << path << ": invisible, but it takes the taps";
        // These layers start empty, so whatever a test or the app later finds in them was put
        // there by code.
        for (char const* holder : { "meteorContainer", "clickContainer", "starManContainer", "subMainContainer" }) {
            auto* c = screen->child_as<sp::Clip>(holder);
            ASSERT_TRUE(c) << path << " " << holder;
            EXPECT_EQ(c->num_children(), 0) << path << " " << holder;
        }
        // The holder stands at the stage centre, (240, 400) at 480, so a mascot drawn around its
        // own origin appears in the middle of the screen.
        auto* man = screen->child_as<sp::Clip>("starManContainer");
        EXPECT_NEAR(man->x, p.w / 2, tolerance) << path;
        EXPECT_NEAR(man->y, p.h / 2, tolerance) << path;

        auto* bag = screen->child_as<sp::Clip>("bagBtn");
        ASSERT_TRUE(bag) << path;
        EXPECT_NEAR(bag->x, p.bag_x, tolerance) << path;
        EXPECT_NEAR(bag->y, p.bag_y, tolerance) << path;
        EXPECT_EQ(bag->total_frames(), 18) << path;
        EXPECT_FALSE(bag->is_playing()) << path << ": waits at rest until a star lands";
        EXPECT_TRUE(bag->hand_cursor) << path;
        // With the children out of mouse handling, a tap on the count or the badge counts as a tap
        // on the bag.
        EXPECT_FALSE(bag->mouse_children) << path;
        auto* count = bag->child_as<sp::TextField>("txt");
        ASSERT_TRUE(count) << path;
        EXPECT_EQ(count->text(), "0") << path;
        EXPECT_NEAR(count->style.size, 30 * p.k, tolerance) << path;
        EXPECT_EQ(count->align, sp::TextAlign::Center) << path;
        // The count sits on the badge and shows through the whole landing.
        auto* badge = bag->child_by_name("badge");
        ASSERT_TRUE(badge) << path;
        sp::Rect disc = badge->bounds_in_parent();
        sp::Rect box = count->bounds_in_parent();
        // Badge and count share a middle 58 right of the bag's origin at 720, 38.67 at 480. A box
        // starting at 18 and 80 wide has its middle there, which agrees with the x checked in the
        // loop.
        EXPECT_NEAR(box.x + box.w / 2, 58 * p.k, tolerance) << path;
        EXPECT_NEAR(disc.x + disc.w / 2, 58 * p.k, tolerance) << path;
        // Frames count from 1. All 18 are visited because a timeline can move, fade or hide a
        // child on any one of them, and the count must hold still while the basket moves.
        for (int f = 1; f <= 18; ++f) {
            bag->goto_and_stop(f);
            EXPECT_TRUE(count->visible) << path << " frame " << f;
            EXPECT_NEAR(count->x, 18 * p.k, tolerance) << path << " frame " << f;
            EXPECT_NEAR(count->alpha, 1, tolerance) << path << " frame " << f;
        }
        // The landing squashes the basket and ends as it began.
        auto* basket = bag->child_by_name("basket");
        ASSERT_TRUE(basket) << path;
        // The loop above left the bag on frame 18, so it goes back to frame 1 before the resting
        // height is taken.
        bag->goto_and_stop(1);
        double rest_h = basket->height();
        bag->goto_and_stop(2);
        // The allowance is 2 % of the resting height, so anything from 0.78 to 0.82 of it passes
        // as a squash to four fifths.
        EXPECT_NEAR(basket->height(), rest_h * 0.8, 0.02 * rest_h) << path << ": squashed on impact";
        EXPECT_GT(basket->width(), basket->height() * 1.3) << path;
        // The last frame must match the first, or the basket would jump when the landing is over
        // and it rests again.
        bag->goto_and_stop(18);
        EXPECT_NEAR(basket->height(), rest_h, tolerance) << path << ": at rest again";
    }
}

TEST(MainArtwork, BasketPanelGrowsFromTheCentreWithTwentySlotsInRows)
{
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        std::string path = std::string("main") + p.suffix;
        auto screen = make_module(t, path);
        ASSERT_TRUE(screen);
        auto* panel = screen->child_as<sp::Clip>("starsBtn");
        ASSERT_TRUE(panel) << path;
        // The panel's origin is the stage centre, so scaling it grows it evenly in all directions;
        // the places of its children below are offsets from that centre.
        EXPECT_NEAR(panel->x, p.w / 2, tolerance) << path;
        EXPECT_NEAR(panel->y, p.h / 2, tolerance) << path;
        // The backdrop covers the whole stage from the panel's centre.
        auto* backdrop = panel->child_as<sp::Shape>("bg");
        ASSERT_TRUE(backdrop) << path;
        sp::Rect dim = backdrop->bounds_in_parent();
        // At 720 x 1280 the backdrop runs from (-360, -640) to (360, 640) in the panel's
        // coordinates, which is the stage from corner to corner.
        EXPECT_NEAR(dim.x, -p.w / 2, tolerance) << path;
        EXPECT_NEAR(dim.y, -p.h / 2, tolerance) << path;
        EXPECT_NEAR(dim.w, p.w, tolerance) << path;
        EXPECT_NEAR(dim.h, p.h, tolerance) << path;

        auto* glass = panel->child_by_name("panel");
        ASSERT_TRUE(glass) << path;
        sp::Rect r = glass->bounds_in_parent();
        EXPECT_NEAR(r.w, 660 * p.k, tolerance) << path;
        expect_centre(r, 0, 0, path);
        // The 480 profile is the tight one: its stage is 1.67 times as high as it is wide, against
        // 1.78 for the other two, while the panel scales with the width.
        EXPECT_LE(r.h, p.h) << path << ": fits the stage";

        auto* counter = panel->child_as<sp::TextField>("txt");
        ASSERT_TRUE(counter) << path;
        EXPECT_EQ(counter->text(), "已兑换0个奖品") << path;
        EXPECT_NEAR(counter->style.size, 22 * p.k, tolerance) << path;
        EXPECT_EQ(counter->color, sp::Color::hex(0xB8C4E8)) << path;

        auto* close = panel->child_as<sp::Clip>("closeBtn");
        ASSERT_TRUE(close) << path;
        EXPECT_TRUE(close->hand_cursor) << path;
        // Loose bounds: the close button has to be in the corner region, and its exact place may
        // change without breaking the test.
        EXPECT_GT(close->x, 250 * p.k) << path << ": at the top right";
        EXPECT_LT(close->y, -400 * p.k) << path;

        // Row-major, btn0 at the top left, btn19 at the bottom right.
        double const columns[] = { -222, -74, 74, 222 };
        // Columns are 148 apart around 0 and rows 145 apart around 20, so the grid sits a little
        // below the panel's middle.
        double const rows[] = { -270, -125, 20, 165, 310 };
        for (int i = 0; i < 20; ++i) {
            std::string name = "btn" + std::to_string(i);
            auto* slot = panel->child_as<sp::Clip>(name);
            ASSERT_TRUE(slot) << path << " " << name;
            // i % 4 picks the column and i / 4 the row: btn7 is in column 3 and row 1, at (222,
            // -125) for 720 and (148, -83.33) for 480.
            EXPECT_NEAR(slot->x, columns[i % 4] * p.k, tolerance) << path << " " << name;
            EXPECT_NEAR(slot->y, rows[i / 4] * p.k, tolerance) << path << " " << name;
            EXPECT_EQ(slot->total_frames(), 2) << path << " " << name;
            EXPECT_FALSE(slot->is_playing()) << path << " " << name;
            // A slot stands still on frame 1, its empty look, until code sends it to frame 2.
            EXPECT_EQ(slot->current_frame(), 1) << path << " " << name;
            EXPECT_TRUE(slot->hand_cursor) << path << " " << name;
            EXPECT_FALSE(slot->mouse_children) << path << " " << name;
            sp::Rect b = slot->bounds_in_parent();
            // Slot and panel boxes are both in the coordinates of `starsBtn`. No tolerance is
            // given, so a slot must not pass the edge even by a rounding error.
            EXPECT_GE(b.x, r.x) << path << " " << name;
            EXPECT_LE(b.right(), r.right()) << path << " " << name;
            EXPECT_GE(b.y, r.y) << path << " " << name;
            EXPECT_LE(b.bottom(), r.bottom()) << path << " " << name;
        }
        // An empty slot shows no item; a filled one shows a content item or, on
        // its kind's frame 2, a prize.
        auto* slot = panel->child_as<sp::Clip>("btn7");
        // One slot is tried in detail. The kind is a clip within the slot with its own two frames,
        // so what a slot shows depends on two playheads: the slot's for empty or filled, the
        // kind's for content or prize.
        auto* kind = slot->child_as<sp::Clip>("kind");
        ASSERT_TRUE(kind) << path;
        EXPECT_EQ(kind->total_frames(), 2) << path;
        EXPECT_FALSE(kind->is_playing()) << path;
        // The four pointers are taken once and used across the frame changes below, so a frame
        // change has to show and hide these same objects, not put new ones in their place.
        auto* empty = slot->child_by_name("empty");
        auto* filled = slot->child_by_name("filled");
        auto* content = kind->child_by_name("content");
        auto* prize = kind->child_by_name("prize");
        ASSERT_TRUE(empty && filled && content && prize) << path;
        EXPECT_TRUE(empty->visible && !filled->visible && !kind->visible) << path;
        // Filling the slot leaves the kind on its frame 1, a content item; a prize needs the
        // second goto on the kind as well.
        slot->goto_and_stop(2);
        EXPECT_TRUE(!empty->visible && filled->visible && kind->visible) << path;
        EXPECT_TRUE(content->visible && !prize->visible) << path;
        kind->goto_and_stop(2);
        EXPECT_TRUE(!content->visible && prize->visible) << path;
        // Back on frame 1 the slot hides its item, whichever frame the kind was left on.
        slot->goto_and_stop(1);
        EXPECT_FALSE(kind->visible) << path;
    }
}

TEST(MainArtwork, DialogsCarryTheirWordingAndButtonsPerProfile)
{
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        std::string n = std::to_string(p.number);
        {
            std::string name = "main/ErrorTip" + n;
            auto tip = make(t, name);
            ASSERT_TRUE(tip);
            expect_panel(*tip, p.k, name);
            // The update screen's ErrorTip keeps its message in `txt`; here the field is `msg`, so
            // code that fills in a `txt` finds none in this clip.
            EXPECT_FALSE(tip->child_by_name("txt")) << name << ": the wording is the clip's own";
            auto* msg = tip->child_as<sp::TextField>("msg");
            ASSERT_TRUE(msg) << name;
            EXPECT_EQ(msg->text(), "对不起您没有网络或者数据出错，请检查您的网络或者稍后再提交...") << name;
            EXPECT_NEAR(msg->style.size, 28 * p.k, tolerance) << name;
            expect_button(*tip, "重试", p.k, name);
        }
        {
            std::string name = "main/KnowTip" + n;
            auto tip = make(t, name);
            ASSERT_TRUE(tip);
            expect_panel(*tip, p.k, name);
            // Two fields: `txt0` is the line measured below, and `txt` is a second one that starts
            // empty.
            auto* line = tip->child_as<sp::TextField>("txt0");
            auto* second = tip->child_as<sp::TextField>("txt");
            ASSERT_TRUE(line && second) << name;
            EXPECT_EQ(second->text(), "") << name;
            EXPECT_NEAR(line->style.size, 28 * p.k, tolerance) << name;
            EXPECT_EQ(line->align, sp::TextAlign::Center) << name;
            // 14 characters of 28 are 392 wide at 720 and 261.33 at 480, taking a character as one
            // em.
            EXPECT_GE(line->box_width, 14 * 28 * p.k) << name << ": fourteen characters fit";
            EXPECT_NEAR(line->x + line->box_width / 2, 0, tolerance) << name;
            // Moved 25 down by the code, the line still clears the button.
            auto* know = tip->child_as<sp::Clip>("knowBtn");
            ASSERT_TRUE(know) << name;
            // The shift scales with the profile, 16.67 at 480 and 37.5 at 1080. The line's lower
            // edge after it must stay above the button's upper edge, y growing downwards.
            EXPECT_LT(line->y + 25 * p.k + line->box_height, know->bounds_in_parent().y) << name;
            expect_button(*tip, "知道了", p.k, name, "knowBtn");
        }
        {
            std::string name = "main/AutoTip" + n;
            auto tip = make(t, name);
            ASSERT_TRUE(tip);
            auto* txt = tip->child_as<sp::TextField>("txt");
            ASSERT_TRUE(txt) << name;
            EXPECT_NEAR(txt->style.size, 28 * p.k, tolerance) << name;
            EXPECT_EQ(txt->align, sp::TextAlign::Center) << name;
            expect_centre(txt->bounds_in_parent(), 0, 0, name);
            // This tip has no `panel` to measure, so its size is taken from everything it draws:
            // 560 wide at 720, 373.33 at 480 and 840 at 1080, narrower than the stage each time.
            sp::Rect pill = tip->content_bounds();
            EXPECT_NEAR(pill.w, 560 * p.k, tolerance) << name;
            expect_centre(pill, 0, 0, name);
        }
        // The kind stands before the word Tip and the profile after it, as in `main/Success0Tip1`
        // for kind 0 at 480 x 800.
        for (int kind = 0; kind < 2; ++kind) {
            std::string name = "main/Success" + std::to_string(kind) + "Tip" + n;
            auto tip = make(t, name);
            ASSERT_TRUE(tip);
            // In stage coordinates: an opaque backdrop over the whole stage.
            auto* backdrop = tip->child_as<sp::Picture>("backdrop");
            ASSERT_TRUE(backdrop) << name;
            sp::Rect sky = backdrop->bounds_in_parent();
            // Inequalities, because the picture may reach beyond the stage; it must not leave a
            // strip uncovered on any side.
            EXPECT_LE(sky.x, 0) << name;
            EXPECT_LE(sky.y, 0) << name;
            EXPECT_GE(sky.right(), p.w) << name;
            EXPECT_GE(sky.bottom(), p.h) << name;
            auto* title = tip->child_as<sp::TextField>("title");
            auto* msg = tip->child_as<sp::TextField>("msg");
            ASSERT_TRUE(title && msg) << name;
            EXPECT_EQ(title->text(), "领取成功！") << name;
            EXPECT_NEAR(title->style.size, 40 * p.k, tolerance) << name;
            // Kind 0 ends in a colon and has a separate field for the address; kind 1 is a
            // complete sentence.
            EXPECT_EQ(msg->text(),
                kind == 0 ? "奖品将尽快寄出，\n确认信息已发送至您的邮箱：" : "我们会尽快与您联系，请保持手机畅通。")
                << name;
            auto* email = tip->child_as<sp::TextField>("txt");
            // Code that writes the address must expect the field to be missing for kind 1.
            if (kind == 0) {
                ASSERT_TRUE(email) << name;
                EXPECT_EQ(email->color, sp::Color::hex(0x23CBF2)) << name;
                EXPECT_NEAR(email->x + email->box_width / 2, p.w / 2, tolerance) << name;
            } else {
                EXPECT_FALSE(email) << name;
            }
            auto* btn = tip->child_as<sp::Clip>("btn");
            ASSERT_TRUE(btn) << name;
            // This view is laid out from the stage's top left corner, so the middle is w / 2 and
            // not 0 as in the dialogs drawn around their origin.
            EXPECT_NEAR(btn->x, p.w / 2, tolerance) << name;
            EXPECT_LT(btn->bounds_in_parent().bottom(), p.h) << name << ": on the stage";
            auto* label = btn->child_as<sp::TextField>("label");
            ASSERT_TRUE(label) << name;
            EXPECT_EQ(label->text(), "确定") << name;
            EXPECT_TRUE(btn->hand_cursor) << name;
        }
    }
}

TEST(MainArtwork, MeteorTrailsRightOfItsHeadAndTheThrownStarIsCentred)
{
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        std::string n = std::to_string(p.number);
        auto meteor = make(t, "main/Meteor" + n);
        ASSERT_TRUE(meteor);
        sp::Rect streak = meteor->child_by_name("streak")->bounds_in_parent();
        // At 720 the streak spans -18 to 270, at 480 -12 to 180. Nearly all of it lies to the
        // right of the origin, so the origin marks the head, which is centred there.
        EXPECT_NEAR(streak.x, -18 * p.k, tolerance) << n << ": the head's glow just left of the origin";
        EXPECT_NEAR(streak.w, 288 * p.k, tolerance) << n;
        expect_centre(meteor->child_by_name("head")->bounds_in_parent(), 0, 0, "meteor head " + n);

        auto star = make(t, "main/Throw" + n);
        ASSERT_TRUE(star);
        sp::Rect body = star->child_by_name("star")->bounds_in_parent();
        expect_centre(body, 0, 0, "thrown star " + n);
        // A range, because the box of a turning shape changes with its angle: even a 64 px square
        // at 45 degrees is 90.5 wide, still under 100.
        EXPECT_GT(body.w, 60 * p.k) << n;
        EXPECT_LT(body.w, 100 * p.k) << n << ": about 64 px, turning";
        // make() does not call begin(), so the star must be turning as created.
        EXPECT_TRUE(star->is_playing()) << n;
    }
}

TEST(MainArtwork, TapMarkLastsPastFrameElevenAndTheSmallLoaderTurns)
{
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        std::string path = std::string("click") + p.suffix;
        auto mark = make_module(t, path);
        ASSERT_TRUE(mark);
        // One frame more than the frame on which the mark is removed, so frame 11 is reached
        // before the timeline could start over.
        EXPECT_EQ(mark->total_frames(), 12) << path;
        // Everything has faded by frame 11, where the code removes the mark.
        mark->goto_and_stop(11);
        // All children are checked, since one still visible at removal would vanish with a jump.
        for (int i = 0; i < mark->num_children(); ++i)
            EXPECT_NEAR(mark->child_at(i)->alpha, 0, tolerance) << path << " child " << i;
        mark->goto_and_stop(1);
        // The ring is found by its place, second from the bottom, so a layer put in below it
        // changes what this line checks.
        EXPECT_NEAR(mark->child_at(1)->alpha, 1, tolerance) << path << ": the ring starts bright";

        path = std::string("loader1") + p.suffix;
        auto loader = make_module(t, path);
        ASSERT_TRUE(loader);
        EXPECT_EQ(loader->total_frames(), 24) << path;
        auto* ring = loader->child_by_name("ring");
        ASSERT_TRUE(ring) << path;
        EXPECT_NEAR(ring->width(), 60 * p.k, tolerance) << path << ": half the loader's ring";
        // Frame 13 is twelve steps after frame 1: 12 * 15 = 180, the same pace as the large
        // loader.
        loader->goto_and_stop(13);
        EXPECT_NEAR(ring->rotation, 180, tolerance) << path;
    }
}
TEST(MainArtwork, MascotClipsHaveTheirAnimationLengthAndSpeechBubbles)
{
    // `code` is the part of the module's name between `starMan` and the profile's suffix, `frames`
    // the length of the inner animation, and `speaks` says whether the module carries a bubble and
    // a text field.
    struct Code {
        char const* code;
        int frames;
        bool speaks;
    };
    constexpr Code codes[] = { { "01", 120, true }, { "02", 140, true }, { "111", 37, false }, { "112", 79, true },
        { "113", 60, true }, { "114", 31, true }, { "121", 17, false }, { "122", 125, true }, { "123", 186, true },
        { "124", 30, true }, { "131", 44, false }, { "132", 70, true }, { "133", 69, true }, { "134", 29, true },
        { "141", 90, true }, { "151", 161, true }, { "2", 112, false } };
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        for (auto const& c : codes) {
            std::string path = std::string("starMan") + c.code + p.suffix;
            auto root = make_module(t, path);
            ASSERT_TRUE(root);
            // The module is a holder: the animation is a clip inside it named without the suffix,
            // so `starMan01-480-800` holds `starMan01`. Frame numbers and the playing state belong
            // to that inner clip.
            auto* inner = root->child_as<sp::Clip>(std::string("starMan") + c.code);
            ASSERT_TRUE(inner) << path;
            EXPECT_EQ(inner->total_frames(), c.frames) << path;
            EXPECT_TRUE(inner->is_playing()) << path;
            // At rest on frame 1, the mascot's body is drawn around the holder's position.
            int bodies = 0;
            for (int i = 0; i < inner->num_children(); ++i) {
                // Poses are told apart by their picture's path. rfind with position 0 matches at
                // the start of the string alone, so this is a "starts with" test. Other kinds of
                // child, hidden poses and other pictures are passed over.
                auto* layer = dynamic_cast<sp::Symbol*>(inner->child_at(i));
                if (!layer || !layer->visible || layer->source.rfind("art/mascot/body-", 0) != 0)
                    continue;
                ++bodies;
                sp::Rect body = layer->bounds_in_parent();
                expect_centre(body, 0, 0, path);
                // 280 * 0.8 = 224 at 720, 149.33 at 480 and 336 at 1080.
                EXPECT_NEAR(body.w, 280 * 0.8 * p.k, tolerance) << path;
            }
            // No body would leave the mascot invisible, and two would draw one pose over another.
            EXPECT_EQ(bodies, 1) << path << ": one pose at a time";
            // Bubble and text hang on the holder, beside the animation, so they are looked up on
            // `root` and not on `inner`.
            auto* bubble = root->child_as<sp::Clip>("bubble");
            auto* txt = root->child_as<sp::TextField>("txt");
            // A silent mascot has neither object, so code that sets a phrase has to allow for
            // null.
            if (!c.speaks) {
                EXPECT_FALSE(bubble) << path;
                EXPECT_FALSE(txt) << path;
                continue;
            }
            ASSERT_TRUE(bubble && txt) << path;
            EXPECT_FALSE(bubble->visible) << path << ": shown by the code with a phrase";
            EXPECT_EQ(txt->text(), "") << path;
            EXPECT_TRUE(txt->multiline) << path;
            EXPECT_NEAR(txt->style.size, 24 * p.k, tolerance) << path;
            EXPECT_GE(txt->box_width, 10 * 24 * p.k) << path << ": ten characters a line";
            // Above the mascot, with the text inside the bubble.
            sp::Rect shape = bubble->bounds_in_parent();
            sp::Rect box = txt->bounds_in_parent();
            // y grows downwards, so the bubble's lower edge has to be more than 100 above the
            // mascot's origin at 720, 66.67 at 480.
            EXPECT_LT(shape.bottom(), -100 * p.k) << path;
            EXPECT_GE(box.x, shape.x) << path;
            EXPECT_LE(box.right(), shape.right()) << path;
            EXPECT_GE(box.y, shape.y) << path;
            EXPECT_LE(box.bottom(), shape.bottom()) << path;
        }
    }
}

// The caught star is in the hand until the throw frame and gone from it on.
TEST(MainArtwork, CatchClipsLetGoOfTheStarAtTheirThrowFrame)
{
    // `frame` is the first frame on which the hand is empty again.
    struct Throw {
        char const* code;
        int frame;
    };
    // Each frame here lies within its clip's length: 28 of 140, 60 of 79, 106 of 125 and 58 of 70.
    // If an animation is retimed, its throw frame has to be changed here too.
    constexpr Throw throws[] = { { "02", 28 }, { "112", 60 }, { "122", 106 }, { "132", 58 } };
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        for (auto const& c : throws) {
            std::string path = std::string("starMan") + c.code + p.suffix;
            auto root = make_module(t, path);
            ASSERT_TRUE(root);
            auto* inner = root->child_as<sp::Clip>(std::string("starMan") + c.code);
            ASSERT_TRUE(inner) << path;
            // Counts the stars visible now. It holds `inner` by reference and looks through the
            // children afresh on each call, so it can be called again after every goto.
            auto stars_shown = [&] {
                int shown = 0;
                for (int i = 0; i < inner->num_children(); ++i) {
                    auto* symbol = dynamic_cast<sp::Symbol*>(inner->child_at(i));
                    if (symbol && symbol->visible && symbol->source == "art/main/gold-star.svg")
                        ++shown;
                }
                return shown;
            };
            inner->goto_and_stop(1);
            EXPECT_EQ(stars_shown(), 0) << path << ": empty-handed at first";
            // Checking the frame before and the throw frame itself fixes the change to a single
            // step: for `02` the star is held on 27 and gone on 28.
            inner->goto_and_stop(c.frame - 1);
            EXPECT_EQ(stars_shown(), 1) << path << ": held just before the throw";
            inner->goto_and_stop(c.frame);
            EXPECT_EQ(stars_shown(), 0) << path << ": thrown";
        }
    }
}

TEST(MainArtwork, DetailViewsScrollTheirContentInAWindowBetweenOpaqueBands)
{
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        for (int kind = 0; kind < 2; ++kind) {
            // Two digits end the name, the kind first and the profile second: `main/Detailed01` is
            // kind 0 at 480 x 800.
            std::string name = "main/Detailed" + std::to_string(kind) + std::to_string(p.number);
            auto view = make(t, name);
            ASSERT_TRUE(view);
            // Drawn around the stage centre and within the stage.
            sp::Rect all = view->content_bounds();
            // The view's origin is the stage centre, so the stage's left and upper edges are at -w
            // / 2 and -h / 2.
            EXPECT_NEAR(all.x, -p.w / 2, tolerance) << name;
            EXPECT_NEAR(all.y, -p.h / 2, tolerance) << name;
            EXPECT_NEAR(all.w, p.w, tolerance) << name;
            EXPECT_NEAR(all.h, p.h, tolerance) << name;
            EXPECT_EQ(view->child_at(0)->name, "bg") << name << ": the backdrop is at the bottom";

            auto* window = view->child_by_name("masker");
            auto* info = view->child_as<sp::Clip>("infoMc");
            ASSERT_TRUE(window && info) << name;
            sp::Rect frame = window->bounds_in_parent();
            EXPECT_NEAR(window->x, 0, tolerance) << name;
            EXPECT_NEAR(frame.y, window->y, tolerance) << name << ": the window's top is its y";
            EXPECT_NEAR(frame.w, p.w, tolerance) << name << ": pictures fill the screen width";
            // The margins follow the stage height, not k. At 1280 the window runs from -640 + 120
            // = -520 to 640 - 200 = 440; at 800 from -400 + 75 = -325 to 400 - 125 = 275.
            EXPECT_NEAR(window->y, -p.h / 2 + 120 * p.h / 1280, tolerance) << name;
            EXPECT_NEAR(frame.bottom(), p.h / 2 - 200 * p.h / 1280, tolerance) << name;
            EXPECT_NEAR(info->x, 0, tolerance) << name;
            // The content starts level with the window's top, so the distance scrolled can be read
            // as the difference between the two y values.
            EXPECT_NEAR(info->y, window->y, tolerance) << name << ": not scrolled";
            // Content scrolled out of the window goes under the opaque bands, drawn over it.
            auto* header = view->child_by_name("header");
            auto* footer = view->child_by_name("footer");
            ASSERT_TRUE(header && footer) << name;
            EXPECT_NEAR(header->bounds_in_parent().y, -p.h / 2, tolerance) << name;
            // The bands may overlap the window but must leave no gap, or scrolled content would
            // show in a strip between them.
            EXPECT_GE(header->bounds_in_parent().bottom(), frame.y - tolerance) << name;
            EXPECT_LE(footer->bounds_in_parent().y, frame.bottom() + tolerance) << name;
            // A child's index is its depth: a higher one is drawn later and lies on top. -1 means
            // the object is not a direct child of the view.
            auto index_of = [&](sp::DisplayObject* o) {
                for (int i = 0; i < view->num_children(); ++i)
                    if (view->child_at(i) == o)
                        return i;
                return -1;
            };
            // Order from below: window, content, then header and footer, which can cover the
            // content only while they stay above it.
            EXPECT_LT(index_of(window), index_of(info)) << name;
            EXPECT_LT(index_of(info), index_of(header)) << name;
            EXPECT_LT(index_of(info), index_of(footer)) << name;

            auto* pictures = info->child_as<sp::Clip>("picContainer");
            auto* text = info->child_as<sp::TextField>("txt0");
            ASSERT_TRUE(pictures && text) << name;
            // The picture holder starts empty at the content's origin, so pictures added at (0, 0)
            // begin at the top of the window.
            EXPECT_EQ(pictures->num_children(), 0) << name;
            EXPECT_NEAR(pictures->x, 0, tolerance) << name;
            EXPECT_NEAR(pictures->y, 0, tolerance) << name;
            EXPECT_TRUE(text->multiline && text->auto_size) << name << ": long text makes the content tall";
            EXPECT_NEAR(text->x + text->box_width / 2, 0, tolerance) << name;
            EXPECT_NEAR(text->style.size, 28 * p.k, tolerance) << name;
            EXPECT_TRUE(view->child_as<sp::Clip>("bar")) << name;

            // A prize has two buttons, to give it up or to claim it; a content item has one, to
            // delete it. `btn0` is in both, with a different label.
            if (kind == 0) {
                expect_button(*view, "放弃奖品", p.k, name, "btn0");
                expect_button(*view, "领取奖品", p.k, name, "btn1");
            } else {
                expect_button(*view, "删除", p.k, name, "btn0");
                EXPECT_FALSE(view->child_by_name("btn1")) << name;
            }
            EXPECT_GT(view->child_by_name("btn0")->y, frame.bottom()) << name << ": on the band under the window";
        }
    }
}

TEST(DialogArtwork, ThePanelUnderEveryDialogIsOpaque)
{
    // The error, notice and download dialogs and the demo's tip boxes stand on
    // this panel; under it lie the basket's bright slots.
    std::ifstream in(std::string(STARPICK_ASSET_DIR) + "/art/ui/panel.svg", std::ios::binary);
    // A file that cannot be opened gives an empty string here, which the next check reports.
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(svg.empty());
    // SDL reads the string's memory in place and makes no copy, so `svg` must stay alive and
    // unchanged until the stream is closed.
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    // Drawn at the panel's size in the 720 profile, so the points below are panel units. The
    // loader does not close the stream, which is why it is closed on the next line.
    SDL_Surface* raw = IMG_LoadSizedSVG_RW(rw, 600, 380);
    SDL_RWclose(rw);
    ASSERT_TRUE(raw) << IMG_GetError();
    // In RGBA32 the bytes of a pixel are R, G, B, A on either byte order, so the alpha is at
    // offset 3. The converted surface is a new one, and the first can be freed straight after.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    ASSERT_TRUE(rgba);
    // pitch is the length of a row in bytes and may exceed 600 * 4, so rows are stepped by it and
    // not by the width. The point (300, 190) is read at 190 * pitch + 1203.
    auto alpha
        = [&](int x, int y) { return static_cast<std::uint8_t const*>(rgba->pixels)[y * rgba->pitch + x * 4 + 3]; };
    struct Point {
        int x, y;
    };
    // The middle, below the sheen, and near each corner inside the rounding.
    constexpr Point inside[] = { { 300, 190 }, { 300, 300 }, { 40, 40 }, { 560, 40 }, { 40, 340 }, { 560, 340 } };
    // 255 exactly: a panel even slightly see-through fails. The points are samples, and the
    // rounded corners themselves are left out because they are transparent by shape.
    for (auto p : inside)
        EXPECT_EQ(alpha(p.x, p.y), 255) << p.x << ", " << p.y;
    SDL_FreeSurface(rgba);
}

TEST(MainArtwork, DetailViewHeadersCentreTheirIconAndTitleTogether)
{
    sp::test::TestRuntime t;
    struct Kind {
        // Both titles are Chinese characters of equal width, so a title's length can be worked out
        // from its count without measuring the font.
        char const* title;
        int characters; // each one em (the title's size) wide
    };
    constexpr Kind kinds[] = { { "我的奖品", 4 }, { "星星里的惊喜", 6 } };
    for (auto const& p : screens) {
        for (int kind = 0; kind < 2; ++kind) {
            std::string name = "main/Detailed" + std::to_string(kind) + std::to_string(p.number);
            auto view = make(t, name);
            ASSERT_TRUE(view);
            auto* icon = view->child_by_name("icon");
            auto* title = view->child_as<sp::TextField>("title");
            ASSERT_TRUE(icon && title) << name;
            EXPECT_EQ(title->text(), kinds[kind].title) << name;
            EXPECT_EQ(title->align, sp::TextAlign::Center) << name;
            sp::Rect mark = icon->bounds_in_parent();
            // At 720 the title's size is 40: four characters are 160 wide and six are 240.
            double words = kinds[kind].characters * title->style.size;
            // The text is centred in its box, so it starts half of the unused width in from the
            // box's left edge. The box's own edge would say nothing about where the first
            // character is.
            double words_left = title->x + (title->box_width - words) / 2;
            // 16 px (720 profile) from the icon to the first character, and the
            // two together centred on the view: 69.44 + 16 + 160 = 245.44 wide
            // for the prize, 325.44 for content, at 720.
            EXPECT_NEAR(words_left - mark.right(), 16 * p.k, 0.5) << name;
            // The left edge of the icon and the right edge of the words add up to 0 when the pair
            // is centred on the origin: -122.72 + 122.72 for the prize, half of 245.44 on each
            // side.
            EXPECT_NEAR(mark.x + words_left + words, 0, 1) << name;
            EXPECT_NEAR(mark.x, (kind == 0 ? -122.72 : -162.72) * p.k, 1) << name;
            // The icon's middle is level with the title box's.
            EXPECT_NEAR(icon->y, title->y + title->box_height / 2, tolerance) << name;
        }
    }
}

TEST(MainArtwork, ClaimFormIsTheStageWideWithItsRowsHintsAndInputRules)
{
    // One input row of the form: the clip's name, the grey text it starts with and the characters
    // it takes. An empty `restrict` stands for a row without such a rule.
    struct Row {
        char const* name;
        char const* hint;
        char const* restrict;
    };
    // The literal for the phone number holds one backslash, which makes the hyphen after it a
    // plain character: digits and hyphens may be typed.
    constexpr Row rows[] = { { "m0", "收货人姓名", "" }, { "m1", "手机号码", "0-9\\-" }, { "m2", "电子邮箱", "" },
        { "m3", "邮政编码", "0-9" }, { "m4", "省、市、区、街道详细地址", "" } };
    // Indexed by the profile's number. These are listed, not multiplied by k, because 28 * 2/3 =
    // 18.67 is not the 18 used at 480; 42 is 28 * 1.5.
    constexpr double hint_size[] = { 28, 18, 42 };
    sp::test::TestRuntime t;
    for (auto const& p : screens) {
        std::string name = "main/Importation" + std::to_string(p.number);
        auto form = make(t, name);
        ASSERT_TRUE(form);
        // Slid in to x = (width - form width) / 2, the form ends at x = 0.
        sp::Rect all = form->content_bounds();
        // The form is drawn from its top left corner, unlike the dialogs. With its width equal to
        // the stage's, (width - form width) / 2 is 0; content sticking out to either side would
        // shift that place.
        EXPECT_NEAR(all.x, 0, tolerance) << name;
        EXPECT_NEAR(all.w, p.w, tolerance) << name;
        EXPECT_NEAR(all.y, 0, tolerance) << name;
        EXPECT_NEAR(all.h, p.h, tolerance) << name;

        auto* back = form->child_as<sp::Clip>("btn0");
        auto* body = form->child_as<sp::Clip>("allMc");
        ASSERT_TRUE(back && body) << name;
        EXPECT_TRUE(back->hand_cursor) << name;
        // With the body at (0, 0), the boxes of its rows can be compared with the stage height
        // directly.
        EXPECT_NEAR(body->x, 0, tolerance) << name;
        EXPECT_NEAR(body->y, 0, tolerance) << name;
        for (int i = 0; i < 5; ++i) {
            std::string row_name = rows[i].name;
            auto* row = body->child_as<sp::Clip>(row_name);
            ASSERT_TRUE(row) << name << " " << row_name;
            auto* field = row->child_as<sp::TextField>("t");
            ASSERT_TRUE(field) << name << " " << row_name;
            EXPECT_EQ(field->type, sp::TextKind::Input) << name << " " << row_name;
            // The hint is the field's actual text, so an untouched field reads as its hint and not
            // as empty.
            EXPECT_EQ(field->text(), rows[i].hint) << name << " " << row_name;
            EXPECT_EQ(field->color, sp::Color::hex(0x7F879E)) << name << " " << row_name;
            EXPECT_EQ(field->align, sp::TextAlign::Left) << name << " " << row_name;
            EXPECT_EQ(field->restrict, rows[i].restrict) << name << " " << row_name;
            EXPECT_NEAR(field->style.size, hint_size[p.number], tolerance) << name << " " << row_name;
            EXPECT_NEAR(field->style.letter_spacing, 0, tolerance) << name << " " << row_name;
        }
        // The sixth clip is not an input: it holds a line for messages, empty at first, and so is
        // checked apart from the five rows.
        auto* message = body->child_as<sp::Clip>("m5");
        ASSERT_TRUE(message) << name;
        auto* line = message->child_as<sp::TextField>("t");
        ASSERT_TRUE(line) << name;
        EXPECT_EQ(line->type, sp::TextKind::Static) << name;
        EXPECT_EQ(line->text(), "") << name;
        EXPECT_EQ(line->color, sp::Color::hex(0xFF7A8A)) << name;
        // The rows stack downwards, the message under them and the submit button last.
        double above = -1;
        // `above` starts at -1 so that a first row at 0 would pass. Each row must start strictly
        // below the one before it, so two rows that just touch fail.
        for (char const* row_name : { "m0", "m1", "m2", "m3", "m4", "m5" }) {
            sp::Rect r = body->child_by_name(row_name)->bounds_in_parent();
            EXPECT_GT(r.y, above) << name << " " << row_name << " overlaps the row above";
            above = r.bottom();
        }
        auto* submit = body->child_as<sp::Clip>("btn1");
        ASSERT_TRUE(submit) << name;
        // `above` now holds the lower edge of the message row, so the button cannot cover a
        // message.
        EXPECT_GT(submit->bounds_in_parent().y, above) << name;
        EXPECT_LT(submit->bounds_in_parent().bottom(), p.h) << name;
        expect_button(*body, "提交", p.k, name, "btn1");
    }
}

} // namespace
} // namespace starpick
