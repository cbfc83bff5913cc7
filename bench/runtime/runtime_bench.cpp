// The cost of one runtime tick and one rendered frame at 1080x1920, for a tree of
// 100 rotated, tinted, alpha-blended 64x64 sprites, beside the same sprites drawn
// by a plain loop of SDL calls in the same run.
//
// The plain loop cannot tint exactly (colour modulation only darkens), so it draws
// what the renderer draws: per sprite the darkened picture and then its white
// silhouette added in the tint colour, two SDL_RenderCopyEx calls with colour and
// alpha modulation. Both sides clear the screen and present once a frame.
//
// Frames are drawn by the software renderer into a surface; when the offscreen
// video driver gives an accelerated renderer, the same pair runs on it too.

#include "bench/runtime/scene.h"

#include "platform/render/sdl_renderer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace sp::bench {
namespace {

constexpr int screen_w = 1080;
constexpr int screen_h = 1920;
constexpr int sprite_count = 100;
constexpr int sprite_side = 64;

// A runtime on no devices: the scenes here use none of them, and the runtime
// puts its null services in their place.
struct BenchRuntime {
    SeededRandom random { 1 };
    Runtime rt { RuntimeOptions { screen_w, screen_h, STARPICK_ASSET_DIR }, random, Services {} };
};

// A soft white disc: its edge is partly transparent, so blending does real work.
std::shared_ptr<Image const> sprite_image()
{
    std::vector<std::uint8_t> px;
    double r = sprite_side / 2.0;
    for (int y = 0; y < sprite_side; ++y) {
        for (int x = 0; x < sprite_side; ++x) {
            double d = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
            auto a = static_cast<std::uint8_t>(std::clamp((1.0 - d) * 3.0, 0.0, 1.0) * 255);
            auto shade = static_cast<std::uint8_t>(200 + 55 * (1 - std::min(d, 1.0)));
            px.insert(px.end(), { shade, shade, 255, a });
        }
    }
    return std::make_shared<Image const>(sprite_side, sprite_side, std::move(px));
}

struct SpriteSpec {
    double x, y, rotation, alpha;
    Tint tint;
};

std::vector<SpriteSpec> sprite_specs()
{
    static constexpr std::uint32_t palette[] = { 0xFF4040, 0x40FF80, 0x4080FF, 0xFFE040, 0xFF40E0 };
    std::vector<SpriteSpec> out;
    for (int i = 0; i < sprite_count; ++i) {
        int col = i % 10, row = i / 10;
        out.push_back({ 60.0 + col * 100, 100.0 + row * 180, double((i * 37) % 360), 0.8,
            Tint { Color::hex(palette[i % 5]), 0.6 } });
    }
    return out;
}

// One turn in two seconds, started again when it completes.
void spin(Runtime& rt, std::weak_ptr<DisplayObject> weak)
{
    auto p = weak.lock();
    if (!p)
        return;
    rt.tweens().to(*p, 2.0,
        TweenSpec().rotation(p->rotation + 360).ease(Ease::Linear).on_complete([&rt, weak] { spin(rt, weak); }));
}

// The sprites, each turning by a linear rotation tween that never ends.
void build_sprites(Runtime& rt)
{
    auto image = sprite_image();
    for (auto const& s : sprite_specs()) {
        auto p = std::make_shared<Picture>(image);
        p->x = s.x;
        p->y = s.y;
        p->rotation = s.rotation;
        p->alpha = s.alpha;
        p->tint = s.tint;
        rt.stage().add_child(p);
        spin(rt, p);
    }
}

// Where frames are drawn: a software renderer on a surface, or a window's
// accelerated renderer.
struct Target {
    SDL_Surface* surface { nullptr };
    SDL_Window* window { nullptr };
    SDL_Renderer* renderer { nullptr };

    static std::unique_ptr<Target> software()
    {
        auto t = std::make_unique<Target>();
        t->surface = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 32, SDL_PIXELFORMAT_ARGB8888);
        t->renderer = t->surface ? SDL_CreateSoftwareRenderer(t->surface) : nullptr;
        return t->renderer ? std::move(t) : nullptr;
    }
    static std::unique_ptr<Target> accelerated()
    {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
        if (SDL_VideoInit("offscreen") != 0)
            return nullptr;
        auto t = std::make_unique<Target>();
        t->window = SDL_CreateWindow("bench", 0, 0, screen_w, screen_h, SDL_WINDOW_HIDDEN);
        t->renderer = t->window ? SDL_CreateRenderer(t->window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        return t->renderer ? std::move(t) : nullptr;
    }
    // Waits until the frame is really drawn (an accelerated renderer queues work).
    void finish() const
    {
        if (window) {
            std::uint32_t px = 0;
            SDL_Rect one { 0, 0, 1, 1 };
            SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &px, 4);
        }
    }
    ~Target()
    {
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        if (surface)
            SDL_FreeSurface(surface);
    }
};

std::unique_ptr<Target> g_software;
std::unique_ptr<Target> g_accelerated;

void tick_benchmark(benchmark::State& state, SceneBuilder const& build)
{
    BenchRuntime b;
    build(b.rt);
    for (auto _ : state)
        b.rt.tick();
}

void frame_benchmark(benchmark::State& state, SceneBuilder const& build, Target const* target)
{
    if (!target) {
        state.SkipWithError("no renderer");
        return;
    }
    BenchRuntime b;
    build(b.rt);
    // The app renders at the low quality (nearest sampling), which is also
    // what the plain loop's textures use.
    b.rt.stage().quality = RenderQuality::Low;
    b.rt.tick();
    Fonts fonts;
    SdlRenderer renderer(target->renderer, screen_w, screen_h, fonts);
    renderer.render(b.rt.stage()); // textures made outside the timing
    if (target->surface) {
        // The frame's pixels with every texture copied whole, against the
        // renderer's own frame: they must be the same.
        auto pixels = [&] {
            auto const* p = static_cast<std::uint8_t const*>(target->surface->pixels);
            return std::vector<std::uint8_t>(p, p + target->surface->pitch * target->surface->h);
        };
        renderer.set_cut_outs(false);
        renderer.render(b.rt.stage());
        auto whole = pixels();
        renderer.set_cut_outs(true);
        auto copies = renderer.cut_out_copies();
        renderer.render(b.rt.stage());
        auto ours = pixels();
        std::size_t differing = 0;
        for (std::size_t i = 0; i < ours.size(); i += 4)
            differing += std::memcmp(&ours[i], &whole[i], 4) != 0;
        state.counters["cut_outs"] = double(renderer.cut_out_copies() - copies);
        state.counters["differing_px"] = double(differing);
        if (differing != 0)
            state.SkipWithError("the frame differs from the frame drawn whole");
    }
    for (auto _ : state) {
        renderer.render(b.rt.stage());
        target->finish();
    }
}

void plain_sdl_frame(benchmark::State& state, Target const* target)
{
    if (!target) {
        state.SkipWithError("no renderer");
        return;
    }
    SDL_Renderer* r = target->renderer;
    auto image = sprite_image();
    auto make = [&](std::vector<std::uint8_t> const& px, SDL_BlendMode mode) {
        SDL_Texture* t
            = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, sprite_side, sprite_side);
        SDL_UpdateTexture(t, nullptr, px.data(), sprite_side * 4);
        SDL_SetTextureBlendMode(t, mode);
        return t;
    };
    std::vector<std::uint8_t> white = image->rgba();
    for (std::size_t i = 0; i < white.size(); i += 4)
        white[i] = white[i + 1] = white[i + 2] = 255;
    SDL_Texture* picture = make(image->rgba(), SDL_BLENDMODE_BLEND);
    SDL_Texture* silhouette = make(white, SDL_BLENDMODE_ADD);
    auto specs = sprite_specs();
    SDL_FPoint pivot { 0, 0 }; // pictures turn about their top-left origin
    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (auto const& s : specs) {
            SDL_FRect dst { float(s.x), float(s.y), float(sprite_side), float(sprite_side) };
            auto alpha = static_cast<Uint8>(s.alpha * 255 + 0.5);
            auto base = static_cast<Uint8>(255 * (1 - s.tint.amount) + 0.5);
            SDL_SetTextureColorMod(picture, base, base, base);
            SDL_SetTextureAlphaMod(picture, alpha);
            SDL_RenderCopyExF(r, picture, nullptr, &dst, s.rotation, &pivot, SDL_FLIP_NONE);
            SDL_SetTextureColorMod(silhouette, Uint8(s.tint.color.r * s.tint.amount),
                Uint8(s.tint.color.g * s.tint.amount), Uint8(s.tint.color.b * s.tint.amount));
            SDL_SetTextureAlphaMod(silhouette, alpha);
            SDL_RenderCopyExF(r, silhouette, nullptr, &dst, s.rotation, &pivot, SDL_FLIP_NONE);
        }
        SDL_RenderPresent(r);
        target->finish();
    }
    SDL_DestroyTexture(picture);
    SDL_DestroyTexture(silhouette);
}

// Prints the console report, then the ratio of each renderer frame to its plain loop.
class SummaryReporter final : public benchmark::ConsoleReporter {
public:
    SummaryReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(std::vector<Run> const& runs) override
    {
        // With repetitions the median stands for the benchmark; otherwise its one run.
        for (auto const& run : runs) {
            if (run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Iteration && !m_medians.count(name))
                m_times[name] = run.GetAdjustedRealTime();
            std::string const suffix = "_median";
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && name.size() > suffix.size()) {
                name.resize(name.size() - suffix.size());
                m_medians.insert(name);
                m_times[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void summary() const
    {
        struct Pair {
            char const* scene;
            char const* target;
        };
        struct Loop {
            char const* scene;
            char const* plain;
            char const* target;
        };
        for (Loop p : { Loop { "sprites", "plain_sdl", "1.30" }, Loop { "bg", "plain_exact", "1.05" },
                 Loop { "bg", "plain_naive", "0.60" }, Loop { "sky", "plain_exact", "1.05" },
                 Loop { "sky", "plain_naive", "0.60" } }) {
            for (char const* kind : { "frame", "frame_gpu" }) {
                std::string ours = std::string(kind) + "/" + p.scene, plain = ours + "_" + p.plain;
                auto a = m_times.find(ours), b = m_times.find(plain);
                if (a == m_times.end() || b == m_times.end() || b->second <= 0)
                    continue;
                std::printf("%s: renderer / %s = %.2f (target %s or less)\n", ours.c_str(), p.plain,
                    a->second / b->second, p.target);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
    std::set<std::string> m_medians;
};

} // namespace

bool register_scene(std::string const& name, SceneBuilder build)
{
    benchmark::RegisterBenchmark(("tick/" + name).c_str(), [build](benchmark::State& s) {
        tick_benchmark(s, build);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("frame/" + name).c_str(), [build](benchmark::State& s) {
        frame_benchmark(s, build, g_software.get());
    })->Unit(benchmark::kMicrosecond);
    return true;
}

} // namespace sp::bench

int main(int argc, char** argv)
{
    using namespace sp::bench;
    g_software = Target::software();
#ifdef __SANITIZE_ADDRESS__
    // The GL driver keeps allocations until exit, which the leak checker reports.
    std::printf("accelerated renderer skipped in a sanitizer build\n");
#else
    g_accelerated = Target::accelerated();
    if (!g_accelerated)
        std::printf("no accelerated renderer (offscreen video with OpenGL ES 2): software only\n");
#endif

    register_scene("sprites", build_sprites);
    benchmark::RegisterBenchmark("frame/sprites_plain_sdl", [](benchmark::State& s) {
        plain_sdl_frame(s, g_software.get());
    })->Unit(benchmark::kMicrosecond);
    if (g_accelerated) {
        benchmark::RegisterBenchmark("frame_gpu/sprites", [](benchmark::State& s) {
            frame_benchmark(s, build_sprites, g_accelerated.get());
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("frame_gpu/sprites_plain_sdl", [](benchmark::State& s) {
            plain_sdl_frame(s, g_accelerated.get());
        })->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    g_accelerated.reset();
    g_software.reset();
    SDL_Quit();
    return 0;
}
