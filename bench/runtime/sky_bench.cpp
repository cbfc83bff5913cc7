// The main screen's sky at 1080x1920: the background scene (sky picture, star
// field, twinkle stars), one meteor on its 3 s flight and the mascot's wander
// clip in its holder, a little way back in depth.
//
//   tick/sky              one runtime tick: the scene's onFrame, the clips, the tweens
//   frame/sky             one frame of the sky drawn by the software renderer
//   frame/sky_plain_exact the frame's very draw list by a plain loop of SDL calls
//   frame/sky_plain_naive every item of the list over a cleared screen
//                         (see plain_scene.h)
//
// frame/sky against the two plain loops is the figure to watch.
//
// It needs the background library (see bg_bench.cpp: STARPICK_BENCH_BACKGROUND).
// The mascot clip and the meteor are the package's own layouts, without the
// main screen's code: they play their authored animation only.

#ifdef STARPICK_BENCH_BACKGROUND

#include "background/bg.h"
#include "bench/runtime/plain_scene.h"
#include "bench/runtime/scene.h"
#include "platform/render/draw_walk.h"

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace sp::bench {
namespace {

constexpr int screen_w = 1080;
constexpr int screen_h = 1920;

// One meteor from just beyond the right edge down to the left, started again at its end.
void fly_meteor(Runtime& rt, std::weak_ptr<DisplayObject> weak)
{
    auto meteor = weak.lock();
    if (!meteor)
        return;
    meteor->x = screen_w + 20;
    meteor->y = 1350 - 400;
    meteor->set_scale(0.8);
    meteor->alpha = 0.9;
    meteor->rotation = -16;
    rt.tweens().to(
        *meteor, 3, TweenSpec().alpha(0.3).x(-meteor->width() - 10).y(1350).scale(0.3).on_complete([&rt, weak] {
            fly_meteor(rt, weak);
        }));
}

void build_sky(Runtime& rt)
{
    starpick::register_background_modules(rt.classes());
    auto made = rt.library().create_module("bg");
    if (!made) {
        std::fprintf(stderr, "sky bench: %s\n", made.error().message.c_str());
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

    auto meteors = std::make_shared<Container>();
    rt.stage().add_child(meteors);
    if (auto meteor = rt.library().create("main/Meteor2")) {
        meteors->add_child(*meteor);
        fly_meteor(rt, (*meteor)->weak_from_this());
    }

    auto holder = std::make_shared<Container>();
    holder->x = 540;
    holder->y = 900;
    holder->z = 400;
    rt.stage().add_child(holder);
    if (auto mascot = rt.library().create_module("starMan113-1080-1920")) {
        (*mascot)->begin();
        holder->add_child(*mascot);
    } else {
        std::fprintf(stderr, "sky bench: %s\n", mascot.error().message.c_str());
    }
    // A few seconds in: the twinkle stars at all stages, the meteor on its way.
    for (int i = 0; i < 150; ++i)
        rt.tick();
}

bool register_sky()
{
    register_scene("sky", build_sky);
    return register_plain_loops("sky", build_sky);
}

bool const registered = register_sky();

} // namespace
} // namespace sp::bench

#endif
