// The whole app on the fake devices, drawn by the software renderer, for a few
// hundred frames: start-up against a scripted server, the intro pages with
// swipes and taps, the later run's night sky with tilts and a trip to the
// background. Under the sanitizers this walks every module's real layouts and
// artwork through the renderer.

#include "app/modules.h"
#include "host/app_shell.h"
#include "host/contracts.h"
#include "host/host.h"
#include "platform/render/fonts.h"
#include "platform/render/sdl_renderer.h"
#include "tests/support/test_runtime.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace starpick {
namespace {

constexpr char const* same_version = "<versions><version>1.2.3</version><gamename>摘星星</gamename></versions>";

// A runtime on fake devices with a software renderer that draws every few frames.
class WholeApp {
public:
    WholeApp(int w, int h, sp::test::FakeFiles* keep_files = nullptr)
        : t({ .width = w, .height = h })
    {
        if (keep_files) {
            t.files = *keep_files; // the same phone's storage, as on a later run
            t.files.attach(t.rt().loop());
        }
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        m_sdl = SDL_CreateSoftwareRenderer(m_surface);
        renderer = std::make_unique<sp::SdlRenderer>(m_sdl, w, h, fonts);
        t.rt().set_renderer(renderer.get());
        t.rt().set_text_measurer(&fonts);
        t.http.respond("/download/app/versions.xml", same_version);
        host = &install_app(t.rt(), t.server_url(), app_modules());
    }
    ~WholeApp()
    {
        t.rt().stage().remove_children();
        renderer.reset();
        SDL_DestroyRenderer(m_sdl);
        SDL_FreeSurface(m_surface);
    }

    // Runs `ms` of app time, drawing every tenth frame.
    void run_ms(double ms)
    {
        sp::Micros end = t.rt().now() + sp::micros_from_ms(ms);
        while (t.rt().now() < end) {
            t.frames(1);
            if (t.rt().frame() % 10 == 0)
                renderer->render(t.stage());
        }
    }
    // The path of the page layer's module, or "".
    std::string page() const
    {
        auto* bottom = host->pageContainer.child_at(0);
        return bottom ? bottom->source : "";
    }

    sp::Fonts fonts;
    sp::test::TestRuntime t;
    std::unique_ptr<sp::SdlRenderer> renderer;
    Host* host { nullptr };

private:
    SDL_Surface* m_surface { nullptr };
    SDL_Renderer* m_sdl { nullptr };
};

TEST(WholeApp, FirstRunThroughTheIntroThenALaterRunToTheSky)
{
    for (auto [w, h] : { std::pair { 720, 1280 }, { 540, 960 }, { 1080, 1920 } }) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        sp::test::FakeFiles files_after_first_run;
        {
            WholeApp app(w, h);
            app.run_ms(2500); // the splash, the check, the 2000 ms wait
            EXPECT_EQ(app.page().rfind("intro", 0), 0u) << app.page();
            app.run_ms(3000);
            app.t.swipe(-1);
            app.run_ms(4500);
            app.t.swipe(+1); // back to page 1
            app.run_ms(3000);
            app.t.swipe(-1);
            app.run_ms(4500);
            app.t.swipe(-1);
            app.run_ms(6000); // page 3
            app.t.tap(w / 2.0, h / 2.0);
            app.run_ms(1000);
            EXPECT_EQ(app.host->statusArr[5].text(), "0");
            // The background scene has arrived behind the intro.
            ASSERT_GT(app.host->bgContainer.num_children(), 0);
            EXPECT_EQ(app.host->bgContainer.child_at(0)->source, "bg");
            files_after_first_run = app.t.files;
        }
        WholeApp later(w, h, &files_after_first_run);
        // The start-up's loads before the first frame take no snapshot: there
        // is nothing on the screen yet.
        EXPECT_EQ(later.renderer->snapshots_taken(), 0u);
        EXPECT_EQ(later.host->cacheContainer.num_children(), 0);
        later.run_ms(3000);
        // The update screen's own load, then the splash's three loads of the
        // sky, the nav and the main screen in one tick: one snapshot each time.
        EXPECT_EQ(later.renderer->snapshots_taken(), 2u);
        ASSERT_GT(later.host->bgContainer.num_children(), 0);
        EXPECT_EQ(later.host->bgContainer.child_at(0)->source, "bg");
        later.t.accelerometer.emit({ 0.5, -0.8, -0.3 });
        later.run_ms(1000);
        // To the background and back: the server hears of both, and the sky's
        // motion stops while the app is away.
        SkyScene* sky = sky_scene_in(later.host->bgContainer);
        ASSERT_NE(sky, nullptr);
        EXPECT_TRUE(isOnFrameRegistered(later.t.stage(), *sky));
        std::size_t sent = later.t.http.requests().size();
        later.t.lifecycle.deactivate();
        later.run_ms(500);
        EXPECT_FALSE(isOnFrameRegistered(later.t.stage(), *sky));
        ASSERT_GT(later.t.http.requests().size(), sent);
        EXPECT_NE(later.t.http.requests()[sent].url.find("appLogout"), std::string::npos)
            << later.t.http.requests()[sent].url;
        sent = later.t.http.requests().size();
        later.t.lifecycle.activate();
        later.run_ms(1000);
        EXPECT_TRUE(isOnFrameRegistered(later.t.stage(), *sky));
        ASSERT_GT(later.t.http.requests().size(), sent);
        EXPECT_NE(later.t.http.requests()[sent].url.find("appLogin"), std::string::npos)
            << later.t.http.requests()[sent].url;
    }
}

} // namespace
} // namespace starpick
