// The update screen's authored clips: every profile's dialogs and loading
// animation build from the real package, with the children the code expects,
// at the profile's size.

#include "platform/display/graphics.h"
#include "platform/display/text_field.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

struct Profile {
    int number;
    char const* suffix;
    double k; // the profile's size against the 720x1280 profile
};
constexpr Profile profiles[] = { { 0, "-720-1280", 1.0 }, { 1, "-480-800", 2.0 / 3 }, { 2, "-1080-1920", 1.5 } };
constexpr double tolerance = 0.01;

std::shared_ptr<sp::Clip> make(sp::test::TestRuntime& t, std::string const& name)
{
    auto clip = t.rt().library().create(name);
    EXPECT_TRUE(clip) << name << ": " << clip.error().message;
    return clip ? *clip : nullptr;
}

// The button `btn`: a pill, its brighter pressed pill hidden, a centred label.
void expect_button(sp::Container& dialog, char const* label, double k, std::string const& where)
{
    auto* btn = dialog.child_as<sp::Clip>("btn");
    ASSERT_TRUE(btn) << where;
    EXPECT_FALSE(btn->mouse_children) << where << ": the button itself is the tap target";
    auto* face = btn->child_as<sp::Symbol>("face");
    auto* pressed = btn->child_as<sp::Symbol>("pressed");
    auto* text = btn->child_as<sp::TextField>("label");
    ASSERT_TRUE(face && pressed && text) << where;
    EXPECT_TRUE(face->visible) << where;
    EXPECT_FALSE(pressed->visible) << where;
    EXPECT_EQ(text->text(), label) << where;
    EXPECT_NEAR(text->style.size, 30 * k, tolerance) << where;
    EXPECT_EQ(text->align, sp::TextAlign::Center) << where;
    // The label is centred on the button's origin, as the pill is.
    sp::Rect pill = face->bounds_in_parent();
    sp::Rect box = text->bounds_in_parent();
    EXPECT_NEAR(pill.x + pill.w / 2, 0, tolerance) << where;
    EXPECT_NEAR(box.x + box.w / 2, 0, tolerance) << where;
    EXPECT_NEAR(pill.y + pill.h / 2, 0, tolerance) << where;
}

// A dialog is drawn around its origin, its panel 600 x 380 at the 720 profile.
void expect_panel(sp::Container& dialog, double k, std::string const& where)
{
    auto* panel = dialog.child_as<sp::Symbol>("panel");
    ASSERT_TRUE(panel) << where;
    sp::Rect r = panel->bounds_in_parent();
    EXPECT_NEAR(r.w, 600 * k, tolerance) << where;
    EXPECT_NEAR(r.h, 380 * k, tolerance) << where;
    EXPECT_NEAR(r.x + r.w / 2, 0, tolerance) << where;
    EXPECT_NEAR(r.y + r.h / 2, 0, tolerance) << where;
    // Nothing of the dialog reaches out of its panel.
    sp::Rect all = dialog.content_bounds();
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
        ASSERT_TRUE(dialog);
        expect_panel(*dialog, p.k, name);
        auto* txt = dialog->child_as<sp::TextField>("txt");
        ASSERT_TRUE(txt) << name;
        EXPECT_NEAR(txt->style.size, 28 * p.k, tolerance) << name;
        EXPECT_EQ(txt->align, sp::TextAlign::Center) << name;

        auto* bar_clip = dialog->child_as<sp::Clip>("progressBar");
        ASSERT_TRUE(bar_clip) << name;
        EXPECT_FALSE(bar_clip->visible) << name << ": hidden on the first frame";
        auto* track = bar_clip->child_by_name("track");
        auto* bar = bar_clip->child_by_name("bar");
        ASSERT_TRUE(track && bar) << name;
        // A full bar covers the track exactly, growing from the track's left edge.
        bar->scale_x = 1;
        sp::Rect full = bar->bounds_in(dialog.get());
        sp::Rect lane = track->bounds_in(dialog.get());
        EXPECT_NEAR(full.x, lane.x, tolerance) << name;
        EXPECT_NEAR(full.w, lane.w, tolerance) << name;
        EXPECT_NEAR(lane.w, 480 * p.k, tolerance) << name;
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
        EXPECT_TRUE(dialog->child_as<sp::Symbol>("icon")) << name;
        auto* txt = dialog->child_as<sp::TextField>("txt");
        ASSERT_TRUE(txt) << name;
        EXPECT_EQ(txt->text(), "对不起您没有网络或者数据出错，请检查您的网络或者稍等片刻...") << name;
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
        loader->begin();
        EXPECT_EQ(loader->total_frames(), 24) << path;
        auto* ring = loader->child_by_name("ring");
        auto* star = loader->child_by_name("star");
        ASSERT_TRUE(ring && star) << path;
        sp::Rect r = ring->bounds_in_parent();
        EXPECT_NEAR(r.x + r.w / 2, 0, tolerance) << path;
        EXPECT_NEAR(r.w, 120 * p.k, tolerance) << path;
        EXPECT_NEAR(star->bounds_in_parent().x + star->bounds_in_parent().w / 2, 0, tolerance) << path;

        // One frame a tick: 15 degrees a frame, and round again after 24 frames.
        std::vector<double> angles;
        for (int i = 0; i < 25; ++i) {
            angles.push_back(ring->rotation);
            t.frames(1);
        }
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
    for (char const* path : { "x", "index" }) {
        auto module = t.rt().library().create_module(path);
        ASSERT_TRUE(module) << path;
        EXPECT_EQ((*module)->num_children(), 0) << path;
    }
    auto updata = t.rt().library().create_module("updata");
    ASSERT_TRUE(updata);
    auto* masker = (*updata)->child_as<sp::Clip>("masker");
    ASSERT_TRUE(masker);
    EXPECT_FALSE(masker->visible);
    EXPECT_EQ(masker->alpha, 0);
}

} // namespace
} // namespace starpick
