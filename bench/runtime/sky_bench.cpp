// The main screen's sky at 1080x1920: the background scene (sky picture, star
// field, twinkle stars), one meteor on its 3 s flight and the mascot's wander
// clip in its holder, a little way back in depth.
//
//   tick/sky              one runtime tick: the scene's onFrame, the clips, the tweens
//   frame/sky             one frame of the sky drawn by the software renderer
//   frame/sky_plain_sdl   the same draw list drawn by a plain loop of SDL calls into
//                         a software renderer: the list is taken from the display
//                         tree in the same state as the frame's (built, one tick),
//                         each picture and symbol as a texture of its drawn size,
//                         copied with the item's rotation, alpha and colour; a
//                         tinted item as its darkened copy plus its silhouette
//                         added in the tint (as the renderer tints)
//
// frame/sky against frame/sky_plain_sdl is the figure to watch.
//
// It needs the background library (see bg_bench.cpp: STARPICK_BENCH_BACKGROUND).
// The mascot clip and the meteor are the package's own layouts, without the
// main screen's code: they play their authored animation only.

#ifdef STARPICK_BENCH_BACKGROUND

#include "background/bg.h"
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

// One textured copy of the plain loop.
struct PlainItem {
    SDL_Texture* texture { nullptr };
    SDL_Texture* silhouette { nullptr }; // tinted items only
    SDL_FRect dst {};
    double angle { 0 };
    std::uint8_t alpha { 255 };
    std::uint8_t base { 255 }; // the colour modulation of the darkened copy
    SDL_Color tint {};
};

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

// A texture in the screen's own pixel format, so that copies need no conversion.
SDL_Texture* texture_from_rgba(SDL_Renderer* r, std::uint8_t const* rgba, int w, int h, SDL_BlendMode mode)
{
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t)
        return nullptr;
    std::vector<std::uint8_t> same(static_cast<std::size_t>(w) * h * 4);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, w * 4, SDL_PIXELFORMAT_ARGB8888, same.data(), w * 4);
    SDL_UpdateTexture(t, nullptr, same.data(), w * 4);
    SDL_SetTextureBlendMode(t, mode);
    return t;
}

// An SVG document rasterised to w x h, as RGBA bytes.
std::vector<std::uint8_t> rasterise(std::string const& svg, int& w, int& h)
{
    std::vector<std::uint8_t> out;
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    SDL_Surface* raw = rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
    if (rw)
        SDL_RWclose(rw);
    SDL_Surface* s = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    SDL_FreeSurface(raw);
    if (!s)
        return out;
    w = s->w;
    h = s->h;
    out.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::copy_n(static_cast<std::uint8_t const*>(s->pixels) + y * s->pitch, w * 4, out.data() + y * w * 4);
    SDL_FreeSurface(s);
    return out;
}

std::vector<std::uint8_t> white_of(std::vector<std::uint8_t> rgba)
{
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    return rgba;
}

// The draw list of the sky as the frame benchmark draws it, made into plain copies.
struct PlainScene {
    std::vector<PlainItem> items;
    std::vector<SDL_Texture*> textures;
    int skipped { 0 }; // items of other kinds (shapes, texts with text)

    PlainScene(SDL_Renderer* r)
    {
        SeededRandom random { 1 };
        Runtime rt { RuntimeOptions { screen_w, screen_h, STARPICK_ASSET_DIR, "http://127.0.0.1:1" }, random,
            Services {} };
        build_sky(rt);
        rt.tick();
        walk_display_tree(rt.stage(), rt.stage().stage_to_device(), [&](DrawItem const& d) { add(r, d); });
    }
    ~PlainScene()
    {
        for (SDL_Texture* t : textures)
            SDL_DestroyTexture(t);
    }

    void add(SDL_Renderer* r, DrawItem const& d)
    {
        Matrix const& m = d.matrix;
        double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
        Rect box;
        std::vector<std::uint8_t> rgba;
        int w = 0, h = 0;
        bool opaque = false;
        if (d.object->kind() == DisplayKind::Picture) {
            auto const& image = static_cast<Picture const&>(*d.object).image();
            box = { 0, 0, double(image->width()), double(image->height()) };
            rgba = image->rgba();
            w = image->width();
            h = image->height();
            opaque = true;
            for (std::size_t i = 3; i < rgba.size(); i += 4)
                opaque = opaque && rgba[i] == 255;
        } else if (d.object->kind() == DisplayKind::Symbol) {
            auto const& art = static_cast<Symbol const&>(*d.object).art();
            box = art->view_box();
            double k = std::max(sx, sy);
            w = std::max(1, int(std::ceil(box.w * k)));
            h = std::max(1, int(std::ceil(box.h * k)));
            rgba = rasterise(art->svg(), w, h);
        } else {
            if (d.object->kind() != DisplayKind::Text || !static_cast<TextField const&>(*d.object).text().empty())
                ++skipped;
            return;
        }
        if (rgba.empty())
            return;
        PlainItem item;
        item.alpha = to_byte(d.alpha * 255);
        if (item.alpha == 0)
            return;
        bool tinted = d.tint.amount > 0;
        item.texture = texture_from_rgba(
            r, rgba.data(), w, h, opaque && item.alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        textures.push_back(item.texture);
        if (tinted) {
            auto white = white_of(rgba);
            item.silhouette = texture_from_rgba(r, white.data(), w, h, SDL_BLENDMODE_ADD);
            textures.push_back(item.silhouette);
            double amount = std::min(1.0, d.tint.amount);
            item.base = to_byte(255 * (1 - amount));
            item.tint = { to_byte(d.tint.color.r * amount), to_byte(d.tint.color.g * amount),
                to_byte(d.tint.color.b * amount), item.alpha };
        }
        Point centre = m.apply(Point { box.x + box.w / 2, box.y + box.h / 2 });
        float dw = float(box.w * sx), dh = float(box.h * sy);
        item.dst = { float(centre.x) - dw / 2, float(centre.y) - dh / 2, dw, dh };
        item.angle = std::atan2(m.b, m.a) * 180.0 / 3.14159265358979323846;
        items.push_back(item);
    }
};

void plain_sdl_sky(benchmark::State& state)
{
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
    if (!r) {
        state.SkipWithError("sky plain SDL: no renderer");
        return;
    }
    {
        PlainScene scene(r);
        state.counters["items"] = double(scene.items.size());
        state.counters["skipped"] = scene.skipped;
        for (auto _ : state) {
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            for (auto const& s : scene.items) {
                SDL_SetTextureColorMod(s.texture, s.base, s.base, s.base);
                SDL_SetTextureAlphaMod(s.texture, s.alpha);
                if (s.angle == 0)
                    SDL_RenderCopyF(r, s.texture, nullptr, &s.dst);
                else
                    SDL_RenderCopyExF(r, s.texture, nullptr, &s.dst, s.angle, nullptr, SDL_FLIP_NONE);
                if (s.silhouette) {
                    SDL_SetTextureColorMod(s.silhouette, s.tint.r, s.tint.g, s.tint.b);
                    SDL_SetTextureAlphaMod(s.silhouette, s.tint.a);
                    SDL_RenderCopyExF(r, s.silhouette, nullptr, &s.dst, s.angle, nullptr, SDL_FLIP_NONE);
                }
            }
            SDL_RenderPresent(r);
        }
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(screen);
}

bool register_sky()
{
    register_scene("sky", build_sky);
    benchmark::RegisterBenchmark("frame/sky_plain_sdl", plain_sdl_sky)->Unit(benchmark::kMicrosecond);
    return true;
}

bool const registered = register_sky();

} // namespace
} // namespace sp::bench

#endif
