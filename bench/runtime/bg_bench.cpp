// The background scene at 1080x1920: its sky picture, the 40 star-field stars in
// perspective and the 30 twinkle stars, moved by its onFrame every tick.
//
//   tick/bg              one runtime tick: the scene's onFrame, its clips and tweens
//   frame/bg             one frame of the scene drawn by the software renderer
//   frame/bg_plain_exact the frame's very draw list by a plain loop of SDL calls
//   frame/bg_plain_naive every item of the list over a cleared screen
//                        (see plain_scene.h)
//
// frame/bg against the two plain loops is the figure to watch.
//
// It needs the background library: bench/runtime/CMakeLists.txt links
// starpick_background and defines STARPICK_BENCH_BACKGROUND. Without them this
// file adds nothing.

#ifdef STARPICK_BENCH_BACKGROUND

#include "background/bg.h"
#include "bench/runtime/plain_scene.h"
#include "bench/runtime/scene.h"

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace sp::bench {
namespace {

constexpr int screen_w = 1080;
constexpr int screen_h = 1920;

// The scene as the app builds it, with the profile's sky picture put into its
// holder directly (the bench has no Host to load it).
void build_background(Runtime& rt)
{
    starpick::register_background_modules(rt.classes());
    auto made = rt.library().create_module("bg");
    if (!made) {
        std::fprintf(stderr, "bg bench: %s\n", made.error().message.c_str());
        return;
    }
    auto bg = std::dynamic_pointer_cast<starpick::Bg>(*made);
    bg->begin();
    rt.stage().add_child(bg);
    if (auto image = rt.assets().image("pic/bg-1080-1920.jpg")) {
        auto picture = std::make_shared<Picture>(*image);
        picture->x = -picture->width() / 2;
        picture->y = -picture->height() / 2;
        bg->bgContainer->add_child(picture);
    }
    // A few seconds in, the twinkle stars are at all stages of their fades.
    for (int i = 0; i < 150; ++i)
        rt.tick();
}

bool register_background()
{
    register_scene("bg", build_background);
    return register_plain_loops("bg", build_background);
}

bool const registered = register_background();

} // namespace
} // namespace sp::bench

#endif
