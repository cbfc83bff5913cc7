// The background scene at 1080x1920: its sky picture, the 40 star-field stars in
// perspective and the 30 twinkle stars, moved by its onFrame every tick.
//
//   tick/bg              one runtime tick: the scene's onFrame, its clips and tweens
//   frame/bg             one frame of the scene drawn by the software renderer
//   frame/bg_plain_sdl   the same picture and stars drawn by a plain loop of SDL
//                        calls into a software renderer: the picture, each field
//                        star as a darkened picture plus its silhouette added in
//                        its tint (as the renderer tints), each twinkle star once
//
// frame/bg against frame/bg_plain_sdl is the figure to watch.
//
// It needs the background library: bench/runtime/CMakeLists.txt links
// starpick_background and defines STARPICK_BENCH_BACKGROUND. Without them this
// file adds nothing.

#ifdef STARPICK_BENCH_BACKGROUND

#include "background/bg.h"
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

// One star as the plain loop draws it, in device pixels.
struct PlainStar {
    int kind; // 0 stars_unit, 1 stars_unit2, 2 stars_unit3
    SDL_FRect box;
    double rotation;
    std::uint8_t alpha;
    bool tinted;
    Color tint;
};

// Stars placed by the scene's own rules: the field projected at depths 100 to
// 650, the twinkle stars in the upper sky, all of them showing (the scene's
// busiest moment).
std::vector<PlainStar> plain_stars()
{
    SeededRandom random(1);
    std::vector<PlainStar> out;
    Projection projection { { screen_w / 2.0, screen_h / 2.0 }, starpick::Bg::fieldOfView, double(screen_w) };
    double sides[] = { 32, 44, 40 };
    for (unsigned i = 0; i < starpick::Bg::starNum; ++i) {
        Color tint = starpick::Bg::colorArr[std::size_t(std::round(random.next() * 3))];
        double x = random.next() * screen_w, y = random.next() * screen_h, z = std::round(random.next() * 550) + 100;
        double k = projection.scale_at(z);
        double cx = projection.centre.x + (x - projection.centre.x) * k;
        double cy = projection.centre.y + (y - projection.centre.y) * k;
        float side = float(sides[0] * k);
        out.push_back({ 0, { float(cx) - side / 2, float(cy) - side / 2, side, side }, i * 7.0, 153, true, tint });
    }
    for (int i = 0; i < starpick::Bg::twinkleNum; ++i) {
        int kind = random.next() > 0.5 ? 1 : (random.next() > 0.3 ? 0 : 2);
        double y = random.next() * (kind == 2 ? 0.8 : 0.5) * screen_h;
        double x = random.next() * screen_w, scale = random.next() * 0.5 + 0.3;
        float side = float(sides[kind] * scale);
        out.push_back({ kind, { float(x) - side / 2, float(y) - side / 2, side, side }, i * 11.0, 128, false, {} });
    }
    return out;
}

// A texture in the screen's own pixel format, so that copies need no conversion.
SDL_Texture* texture_of(SDL_Renderer* r, SDL_Surface* surface, SDL_BlendMode mode)
{
    SDL_Surface* same = surface ? SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_Texture* t = same ? SDL_CreateTextureFromSurface(r, same) : nullptr;
    if (t)
        SDL_SetTextureBlendMode(t, mode);
    SDL_FreeSurface(same);
    return t;
}

// The surface with every pixel's colour made white, keeping its alpha.
SDL_Surface* silhouette_of(SDL_Surface* s)
{
    SDL_Surface* out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    auto* px = static_cast<std::uint8_t*>(out->pixels);
    for (int y = 0; y < out->h; ++y) {
        for (int x = 0; x < out->w; ++x) {
            std::uint8_t* p = px + y * out->pitch + x * 4;
            p[0] = p[1] = p[2] = 255;
        }
    }
    return out;
}

void plain_sdl_background(benchmark::State& state)
{
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
    std::string const assets = STARPICK_ASSET_DIR;
    SDL_Surface* sky = IMG_Load((assets + "/pic/bg-1080-1920.jpg").c_str());
    char const* kinds[] = { "stars_unit", "stars_unit2", "stars_unit3" };
    SDL_Surface* star_surfaces[3] {};
    for (int i = 0; i < 3; ++i)
        star_surfaces[i] = IMG_Load((assets + "/art/stars/" + kinds[i] + ".svg").c_str());
    if (!r || !sky || !star_surfaces[0] || !star_surfaces[1] || !star_surfaces[2]) {
        state.SkipWithError("bg plain SDL: no renderer or no artwork");
        return;
    }
    SDL_Texture* sky_texture = texture_of(r, sky, SDL_BLENDMODE_NONE); // the sky is opaque
    SDL_Texture* stars[3] {};
    for (int i = 0; i < 3; ++i)
        stars[i] = texture_of(r, star_surfaces[i], SDL_BLENDMODE_BLEND);
    SDL_Surface* white = silhouette_of(star_surfaces[0]);
    SDL_Texture* silhouette = texture_of(r, white, SDL_BLENDMODE_ADD);
    std::vector<PlainStar> placed = plain_stars();

    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        // The sky at its own size, centred on the screen, as the scene places it.
        SDL_Rect sky_box { (screen_w - sky->w) / 2, (screen_h - sky->h) / 2, sky->w, sky->h };
        SDL_RenderCopy(r, sky_texture, nullptr, &sky_box);
        for (auto const& s : placed) {
            SDL_Texture* t = stars[s.kind];
            SDL_SetTextureAlphaMod(t, s.alpha);
            SDL_SetTextureColorMod(t, s.tinted ? 0 : 255, s.tinted ? 0 : 255, s.tinted ? 0 : 255);
            SDL_RenderCopyExF(r, t, nullptr, &s.box, s.rotation, nullptr, SDL_FLIP_NONE);
            if (s.tinted) {
                SDL_SetTextureAlphaMod(silhouette, s.alpha);
                SDL_SetTextureColorMod(silhouette, s.tint.r, s.tint.g, s.tint.b);
                SDL_RenderCopyExF(r, silhouette, nullptr, &s.box, s.rotation, nullptr, SDL_FLIP_NONE);
            }
        }
        SDL_RenderPresent(r);
    }

    SDL_DestroyTexture(silhouette);
    SDL_FreeSurface(white);
    for (int i = 0; i < 3; ++i) {
        SDL_DestroyTexture(stars[i]);
        SDL_FreeSurface(star_surfaces[i]);
    }
    SDL_DestroyTexture(sky_texture);
    SDL_FreeSurface(sky);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(screen);
}

bool register_background()
{
    register_scene("bg", build_background);
    benchmark::RegisterBenchmark("frame/bg_plain_sdl", plain_sdl_background)->Unit(benchmark::kMicrosecond);
    return true;
}

bool const registered = register_background();

} // namespace
} // namespace sp::bench

#endif
