#pragma once

// A scene's draw list drawn by a plain loop of SDL calls into a software
// renderer at 1080x1920, the yardstick of the renderer's frame:
//
//   PlainMode::Exact   the very items the renderer's frame draws: the list is
//                      taken from the display tree in the same state as the
//                      frame's (built, one tick); items wholly off the screen
//                      are left out, and when an opaque picture at full alpha
//                      covers the screen the loop neither clears nor draws what
//                      lies beneath it;
//   PlainMode::Naive   every item of the list over a cleared screen.
//
// Each picture and symbol becomes a texture of its drawn size, copied with the
// item's rotation, alpha and colour; a tinted item as its darkened copy plus
// its silhouette added in the tint (as the renderer tints).

#include "bench/runtime/scene.h"
#include "platform/core/random.h"
#include "platform/display/graphics.h"
#include "platform/display/text_field.h"
#include "platform/render/draw_walk.h"

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace sp::bench {

enum class PlainMode { Exact, Naive };

namespace plain {

inline constexpr int screen_w = 1080;
inline constexpr int screen_h = 1920;

// One textured copy of the plain loop.
struct Item {
    SDL_Texture* texture { nullptr };
    SDL_Texture* silhouette { nullptr }; // tinted items only
    SDL_FRect dst {};
    double angle { 0 };
    std::uint8_t alpha { 255 };
    std::uint8_t base { 255 }; // the colour modulation of the darkened copy
    SDL_Color tint {};
    bool covers { false }; // an opaque, unrotated copy at full alpha over the whole screen
};

inline std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

// A texture in the screen's own pixel format, so that copies need no conversion.
inline SDL_Texture* texture_from_rgba(SDL_Renderer* r, std::uint8_t const* rgba, int w, int h, SDL_BlendMode mode)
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
inline std::vector<std::uint8_t> rasterise(std::string const& svg, int& w, int& h)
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

inline std::vector<std::uint8_t> white_of(std::vector<std::uint8_t> rgba)
{
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    return rgba;
}

// The draw list of a scene as the frame benchmark draws it, made into plain copies.
struct Scene {
    std::vector<Item> items;
    std::vector<SDL_Texture*> textures;
    bool clear { true };
    int skipped { 0 }; // items of other kinds (shapes, texts with text)

    Scene(SDL_Renderer* r, SceneBuilder const& build, PlainMode mode)
    {
        SeededRandom random { 1 };
        Runtime rt { RuntimeOptions { screen_w, screen_h, STARPICK_ASSET_DIR }, random, Services {} };
        build(rt);
        rt.tick();
        walk_display_tree(rt.stage(), rt.stage().stage_to_device(), [&](DrawItem const& d) { add(r, d, mode); });
        if (mode == PlainMode::Exact) {
            auto top = std::find_if(items.rbegin(), items.rend(), [](Item const& i) { return i.covers; });
            if (top != items.rend()) {
                items.erase(items.begin(), std::prev(top.base()));
                clear = false;
            }
        }
    }
    ~Scene()
    {
        for (SDL_Texture* t : textures)
            SDL_DestroyTexture(t);
    }
    Scene(Scene const&) = delete;
    Scene& operator=(Scene const&) = delete;

    void add(SDL_Renderer* r, DrawItem const& d, PlainMode mode)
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
        Item item;
        item.alpha = to_byte(d.alpha * 255);
        if (item.alpha == 0)
            return;
        Point centre = m.apply(Point { box.x + box.w / 2, box.y + box.h / 2 });
        float dw = float(box.w * sx), dh = float(box.h * sy);
        item.dst = { float(centre.x) - dw / 2, float(centre.y) - dh / 2, dw, dh };
        item.angle = std::atan2(m.b, m.a) * 180.0 / 3.14159265358979323846;
        if (mode == PlainMode::Exact) {
            // Wholly off the screen, by the bounds of the drawn box (the renderer's rule).
            Point corners[4] = { m.apply(Point { box.x, box.y }), m.apply(Point { box.right(), box.y }),
                m.apply(Point { box.right(), box.bottom() }), m.apply(Point { box.x, box.bottom() }) };
            double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
            for (auto const& p : corners) {
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
            if (right < -1 || bottom < -1 || left > screen_w + 1 || top > screen_h + 1)
                return;
        }
        bool tinted = d.tint.amount > 0;
        item.covers = opaque && !tinted && item.alpha == 255 && item.angle == 0 && item.dst.x <= 0 && item.dst.y <= 0
            && item.dst.x + item.dst.w >= screen_w && item.dst.y + item.dst.h >= screen_h;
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
        items.push_back(item);
    }
};

} // namespace plain

// The plain loop of a scene's draw list, for a benchmark named "frame/<scene>_plain_exact" or "_plain_naive".
inline void plain_frame(benchmark::State& state, SceneBuilder const& build, PlainMode mode)
{
    SDL_Surface* screen
        = SDL_CreateRGBSurfaceWithFormat(0, plain::screen_w, plain::screen_h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
    if (!r) {
        state.SkipWithError("plain SDL: no renderer");
        return;
    }
    {
        plain::Scene scene(r, build, mode);
        state.counters["items"] = double(scene.items.size());
        state.counters["skipped"] = scene.skipped;
        for (auto _ : state) {
            if (scene.clear) {
                SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
                SDL_RenderClear(r);
            }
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

// Registers "frame/<name>_plain_exact" and "frame/<name>_plain_naive".
inline bool register_plain_loops(std::string const& name, SceneBuilder build)
{
    benchmark::RegisterBenchmark(("frame/" + name + "_plain_exact").c_str(), [build](benchmark::State& s) {
        plain_frame(s, build, PlainMode::Exact);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("frame/" + name + "_plain_naive").c_str(), [build](benchmark::State& s) {
        plain_frame(s, build, PlainMode::Naive);
    })->Unit(benchmark::kMicrosecond);
    return true;
}

} // namespace sp::bench
