/*
 * Checks the Host's module loading from request to result: a load is asked for, completes on a
 * later frame, and replaces or joins the target's children. Probe modules write their lifecycle
 * into a shared log, which gives the order of events across modules. Further tests cover placement
 * by path, targets that are off the stage or gone, and the snapshot laid over the screen that
 * fades out in half a second. The final test renders that snapshot in software and reads the
 * pixels back.
 */
#include "host/app_shell.h"
#include "host/host.h"
#include "platform/render/fonts.h"
#include "platform/render/sdl_renderer.h"
#include "platform/runtime.h"
#include "tests/support/test_runtime.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace starpick {
namespace {

// A module that records its lifecycle.
class Probe final : public sp::Module {
public:
    // Keeps a reference to the log, so the log must live longer than any probe, because removal
    // writes to it too.
    Probe(sp::Runtime& rt, std::vector<std::string>& log)
        : sp::Module(rt)
        , m_log(log)
    {
    }
    void init() override { m_log.push_back("init " + name); }
    void removed() override { m_log.push_back("removed " + name); }

private:
    std::vector<std::string>& m_log;
};

struct Loader : ::testing::Test {
    std::vector<std::string> log; // outlives the runtime, whose teardown removes the probes
    sp::test::TestRuntime t { { .asset_dir = HOST_TEST_DATA } };
    Host* host = nullptr;

    void SetUp() override
    {
        // The counter is captured by copy and lives on in the mutable lambda, since this local is
        // gone once SetUp returns. The probes are thus named probe1, probe2 and so on in the order
        // they are made.
        int made = 0;
        t.rt().classes().add("probe", [this, made](sp::Runtime& rt) mutable {
            auto p = std::make_shared<Probe>(rt, log);
            // The name is set before the module is returned, so it is in place when init writes it
            // to the log.
            p->name = "probe" + std::to_string(++made);
            return p;
        });
        host = &install_app(t.rt(), t.server_url());
        t.frames(1);
    }
    sp::Container& page() { return host->pageContainer; }
    // Something on the screen for a snapshot to show.
    void show_something()
    {
        auto shape = std::make_shared<sp::Shape>();
        shape->fill_rect({ 0, 0, 10, 10 }, sp::Color::hex(0xFFFFFF), 1);
        host->navContainer.add_child(shape);
    }
};

TEST_F(Loader, LoadCompletesAfterTheCallReturnsAndReplacesEverything)
{
    for (int i = 0; i < 3; ++i)
        page().add_child(std::make_shared<sp::Container>());
    // Without a third argument a load replaces the target's children; the tests below pass 1 to
    // add to them.
    host->loadModule(page(), "probe");
    EXPECT_EQ(page().num_children(), 3); // nothing happens within the call
    EXPECT_TRUE(log.empty());
    t.frames(1);
    ASSERT_EQ(page().num_children(), 1);
    EXPECT_EQ(page().child_at(0)->name, "probe1");
    EXPECT_EQ(log, std::vector<std::string>({ "init probe1" }));
}

TEST_F(Loader, TwoReplaceLoadsKeepTheLastAndTwoAddLoadsKeepBoth)
{
    host->loadModule(page(), "probe");
    host->loadModule(page(), "probe");
    t.frames(1);
    ASSERT_EQ(page().num_children(), 1);
    EXPECT_EQ(page().child_at(0)->name, "probe2");
    // Both loads complete in the same frame, in the order they were asked for. The first probe is
    // fully started and then removed before the second one's init, so two replacing modules are
    // not active side by side.
    EXPECT_EQ(log, std::vector<std::string>({ "init probe1", "removed probe1", "init probe2" }));

    auto dialog = std::make_shared<sp::Container>();
    host->tipContainer.add_child(dialog);
    host->loadModule(*dialog, "probe", 1);
    host->loadModule(*dialog, "probe", 1);
    t.frames(1);
    ASSERT_EQ(dialog->num_children(), 2);
    // The numbering goes on from the two probes made above, and the order of the children follows
    // the order of the calls.
    EXPECT_EQ(dialog->child_at(0)->name, "probe3");
    EXPECT_EQ(dialog->child_at(1)->name, "probe4");
}

TEST_F(Loader, PlacementRulesFollowThePath)
{
    auto dialog = std::make_shared<sp::Container>();
    host->tipContainer.add_child(dialog);
    host->loadModule(*dialog, "loader-720-1280", 1);
    auto detail = std::make_shared<sp::Container>();
    host->tipContainer.add_child(detail);
    host->loadModule(*detail, "loader1-720-1280", 1);
    auto sky = std::make_shared<sp::Container>();
    sky->x = -300;
    sky->y = 77;
    host->bgContainer.add_child(sky);
    host->loadModule(*sky, "pic/bg-720-1280.jpg");
    t.frames(1);

    ASSERT_EQ(dialog->num_children(), 1);
    EXPECT_EQ(dialog->child_at(0)->x, 0);
    EXPECT_EQ(dialog->child_at(0)->y, 0);
    ASSERT_EQ(detail->num_children(), 1);
    // The path starting with loader1 is placed half way down the stage, 1280 / 2 = 640, while the
    // plain loader path above stays at 0.
    EXPECT_EQ(detail->child_at(0)->y, 640);
    // The picture's centre lies on the stage's centre whatever the holder's place was.
    EXPECT_EQ(sky->x, 360);
    EXPECT_EQ(sky->y, 640);
    ASSERT_EQ(sky->num_children(), 1);
    // The holder moves to the stage's centre, 720 / 2 and 1280 / 2, and the picture is shifted
    // back by half its own size: -50 and -25 for one of 100x50.
    EXPECT_EQ(sky->child_at(0)->x, -50);
    EXPECT_EQ(sky->child_at(0)->y, -25);
    EXPECT_EQ(sky->child_at(0)->source, "pic/bg-720-1280.jpg");
}

TEST_F(Loader, MissingPathLeavesTheTargetUnchanged)
{
    auto keep = std::make_shared<sp::Container>();
    page().add_child(keep);
    host->loadModule(page(), "no-such-module");
    host->loadModule(page(), "pic/none.jpg");
    t.frames(2);
    ASSERT_EQ(page().num_children(), 1);
    // Comparing the pointer shows that the very same child stayed, not that an equal one was put
    // in its place.
    EXPECT_EQ(page().child_at(0), keep.get());
}

TEST_F(Loader, ModuleInATargetOffTheStageInitsWhenTheTargetIsAdded)
{
    auto holder = std::make_shared<sp::Container>();
    host->loadModule(*holder, "probe");
    t.frames(1);
    EXPECT_EQ(holder->num_children(), 1);
    // The module is already a child of the holder, but init waits until it reaches the stage.
    // Adding the holder then runs it within the call, with no further frame.
    EXPECT_TRUE(log.empty());
    page().add_child(holder);
    EXPECT_EQ(log, std::vector<std::string>({ "init probe1" }));
}

TEST_F(Loader, LoadIntoATargetThatIsGoneDoesNothing)
{
    auto holder = std::make_shared<sp::Container>();
    page().add_child(holder);
    host->loadModule(*holder, "probe");
    page().remove_children();
    // Drops the test's own reference after the page has let go of its one, so the holder is gone
    // before the load completes.
    holder.reset();
    t.frames(2);
    EXPECT_TRUE(log.empty());
}

TEST_F(Loader, TwoLoadsInOneInstantLeaveOneSnapshotGoneHalfASecondLater)
{
    t.frames(30);
    // While nothing on the stage draws there is nothing to snapshot.
    host->loadModule(page(), "probe");
    EXPECT_EQ(host->cacheContainer.num_children(), 0);
    t.frames(1);
    show_something();
    host->loadModule(page(), "probe");
    host->loadModule(host->bgContainer, "probe2");
    // The second call comes before any time has passed and leaves the single picture as it is, at
    // full opacity.
    EXPECT_EQ(host->cacheContainer.num_children(), 1);
    EXPECT_EQ(host->cacheContainer.alpha, 1);
    auto* picture = host->cacheContainer.child_at(0);
    EXPECT_EQ(picture->width(), 720);
    t.advance_ms(250);
    EXPECT_EQ(host->cacheContainer.num_children(), 1);
    EXPECT_GT(host->cacheContainer.alpha, 0);
    EXPECT_LT(host->cacheContainer.alpha, 1);
    // 250 + 260 = 510 ms after the load, just past the half second, the layer is empty again.
    t.advance_ms(260);
    EXPECT_EQ(host->cacheContainer.num_children(), 0);
}

TEST_F(Loader, SecondSnapshotRestartsTheFadeAndCancelsTheFirstEnd)
{
    t.frames(30);
    show_something();
    host->loadModule(page(), "probe");
    t.advance_ms(400);
    host->loadModule(page(), "probe");
    EXPECT_EQ(host->cacheContainer.alpha, 1);
    // 400 + 200 = 600 ms after the first load but 200 ms after the second. If the first fade's end
    // still ran, it would take the new snapshot away too early.
    t.advance_ms(200); // the first fade's end has passed: its removal must not run
    EXPECT_EQ(host->cacheContainer.num_children(), 1);
    // Now 520 ms have passed since the second load, so its own fade has ended.
    t.advance_ms(320);
    EXPECT_EQ(host->cacheContainer.num_children(), 0);
}

TEST(LoaderSnapshot, CoversTheScreenInStageUnitsAndFadesFromTheSameCorner)
{
    // The snapshot holds the screen's size in stage units, split where its
    // last row or column covers only part of a stage unit; placed back in the
    // cache layer it shows what was on the stage to the screen's last pixel,
    // the strip below a show-all stage included.
    struct Case {
        int w, h; // the screen
        char const* pieces; // each picture's size and place in stage units
        double mark_x, mark_y; // a 10x10 white square in stage units
    };
    // The scale is the smaller of width / 480 and height / 800 for the show-all screens. For
    // 1440x2560 that is 3, and 2560 / 3 = 853.3 gives a picture of 853 units and a strip of 1. For
    // 2400x3600 it is 4.5, and the part left over is a column, since 2400 / 4.5 = 533.3. For
    // 1280x720 it is 0.9, and 1422.2 is rounded up to 1423.
    Case const cases[] = {
        { 720, 1280, "720x1280@0,0", 710, 1270 },
        { 1440, 2560, "480x853@0,0 480x1@0,853", 470, 844 },
        { 540, 960, "480x853@0,0 480x1@0,853", 470, 844 },
        { 1280, 720, "1423x800@0,0", 1413, 790 }, // a stage unit under a pixel: one picture
        { 2400, 3600, "533x800@0,0 1x800@533,0", 528, 790 },
    };
    sp::Fonts fonts;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        sp::test::TestRuntime t { { .width = c.w, .height = c.h, .asset_dir = HOST_TEST_DATA } };
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
        {
            // The inner block ends the renderer's life before the SDL renderer it draws with is
            // destroyed below.
            sp::SdlRenderer renderer(sdl, c.w, c.h, fonts);
            t.rt().set_renderer(&renderer);
            Host& host = install_app(t.rt(), t.server_url());
            t.frames(30);
            auto mark = std::make_shared<sp::Shape>();
            mark->fill_rect({ c.mark_x, c.mark_y, 10, 10 }, sp::Color::hex(0xFFFFFF), 1);
            host.navContainer.add_child(mark);
            // No module has to exist for this: the snapshot is taken within the call, before the
            // load itself can complete.
            host.loadModule(host.pageContainer, "nothing-here");
            // With the original square gone, any white on the screen can come only from the
            // snapshot.
            host.navContainer.remove_children();
            std::string pieces;
            for (int i = 0; i < host.cacheContainer.num_children(); ++i) {
                auto* shot = host.cacheContainer.child_at(i);
                pieces += (i ? " " : "") + std::to_string(int(shot->width())) + "x"
                    + std::to_string(int(shot->height())) + "@" + std::to_string(int(shot->x)) + ","
                    + std::to_string(int(shot->y));
            }
            EXPECT_EQ(pieces, c.pieces);
            renderer.render(t.stage());
            auto screen = renderer.read_screen();
            // The last pixel must be white, which fails if the strip is missing or misplaced. The
            // pixel 40 further in must not be white, which fails if the square is drawn too large
            // or shifted.
            EXPECT_EQ(screen->pixel(c.w - 1, c.h - 1), 0xFFFFFFFFu);
            EXPECT_EQ(screen->pixel(c.w - 40, c.h - 40), 0x000000FFu);
            // The runtime outlives this block, so it must give up its pointer before the renderer
            // is destroyed.
            t.rt().set_renderer(nullptr);
            t.stage().remove_children();
        }
        SDL_DestroyRenderer(sdl);
        // The software renderer draws into this surface, so the surface is freed after it.
        SDL_FreeSurface(surface);
    }
}

} // namespace
} // namespace starpick
