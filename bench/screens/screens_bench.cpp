// The app's real screens (see app_screens.h) at four sizes, each frame beside
// the fair plain-SDL loop of the same draw list (fair_loop.h) and the floor of
// any frame, a memcpy of its bytes, all in one run:
//
//   memcpy/<W>x<H>             copying W x H x 4 bytes from one buffer to another
//   renderer/<screen>/<W>x<H>  the renderer's frame of the screen, drawn again
//   fair/<screen>/<W>x<H>      the fair loop's frame of the same draw list
//
// The closing table gives, per screen and size, renderer / fair, renderer /
// memcpy and how the renderer's time grows against the pixel count.
//
// Other modes, instead of the benchmarks:
//   --tour=WxH            every screen reached from the start with every frame
//                         drawn, each in a process of its own; prints each
//                         process's peak resident size; --tour=WxH/SCREEN
//                         runs that screen alone in this process
//   --screenshots=FOLDER  writes <screen>-<W>x<H>.png of every screen and size
//   --compare=A,B         compares the screenshots of two folders channel by channel
//   --count=WxH/SCREEN    draws the screen eight times, then once in
//                         counted_renderer_frame and once in
//                         counted_fair_frame, for an instruction counter
//                         (callgrind's --toggle-collect) to count one frame each

#include "bench/screens/app_screens.h"
#include "bench/screens/fair_loop.h"
#include "platform/render/image_io.h"

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sp::bench {
namespace {

struct Size {
    int w, h;
};
constexpr Size sizes[] = { { 480, 800 }, { 720, 1280 }, { 1080, 1920 }, { 1440, 2560 } };

std::string size_name(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// The screen now benchmarked, kept for its renderer and fair loop runs (and
// their repetitions), which come one after the other.
struct Built {
    Screen screen;
    int w, h;
    std::unique_ptr<ScreenApp> app;
    std::string failure;
    SDL_Surface* fair_surface { nullptr };
    SDL_Renderer* fair_sdl { nullptr };
    std::unique_ptr<FairLoop> fair;
    ~Built()
    {
        fair.reset();
        if (fair_sdl)
            SDL_DestroyRenderer(fair_sdl);
        if (fair_surface)
            SDL_FreeSurface(fair_surface);
    }
};
std::unique_ptr<Built> g_built;

Built& built(Screen screen, Size s)
{
    if (g_built && g_built->screen == screen && g_built->w == s.w && g_built->h == s.h)
        return *g_built;
    g_built.reset();
    g_built = std::make_unique<Built>();
    Built& b = *g_built;
    b.screen = screen;
    b.w = s.w;
    b.h = s.h;
    b.app = std::make_unique<ScreenApp>(s.w, s.h);
    b.failure = b.app->go_to(screen);
    // The app renders at its own quality; a tick leaves the tree as the frame draws it.
    b.app->run_ms(1);
    b.app->renderer().render(b.app->stage()); // textures made outside the timing
    b.fair_surface = SDL_CreateRGBSurfaceWithFormat(0, s.w, s.h, 32, SDL_PIXELFORMAT_ARGB8888);
    b.fair_sdl = SDL_CreateSoftwareRenderer(b.fair_surface);
    b.fair = std::make_unique<FairLoop>(b.fair_sdl, b.app->stage(), b.app->fonts(), s.w, s.h);
    return b;
}

void renderer_frame(benchmark::State& state, Screen screen, Size s)
{
    Built& b = built(screen, s);
    if (!b.failure.empty()) {
        state.SkipWithError(b.failure.c_str());
        return;
    }
    SdlRenderer& r = b.app->renderer();
    auto culled = r.culled_items(), skipped = r.clears_skipped(), unseen = r.unseen_fills();
    r.render(b.app->stage());
    state.counters["culled"] = double(r.culled_items() - culled);
    state.counters["no_clear"] = double(r.clears_skipped() - skipped);
    state.counters["unseen"] = double(r.unseen_fills() - unseen);
    for (auto _ : state)
        b.app->renderer().render(b.app->stage());
}

void fair_frame(benchmark::State& state, Screen screen, Size s)
{
    Built& b = built(screen, s);
    if (!b.failure.empty()) {
        state.SkipWithError(b.failure.c_str());
        return;
    }
    state.counters["copies"] = b.fair->copies();
    state.counters["fills"] = b.fair->fills();
    state.counters["left_out"] = b.fair->left_out();
    state.counters["no_clear"] = b.fair->clears() ? 0 : 1;
    for (auto _ : state)
        b.fair->draw();
}

void memcpy_frame(benchmark::State& state, Size s)
{
    std::vector<std::uint8_t> from(static_cast<std::size_t>(s.w) * s.h * 4, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// Prints the console report, then renderer / fair, renderer / memcpy and the growth with the pixel count.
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
        std::printf(
            "\n%-8s %-10s %12s %12s %12s %14s\n", "screen", "size", "renderer us", "fair us", "/ fair", "/ memcpy");
        for (Screen screen : all_screens) {
            double first = 0;
            Size first_size {};
            for (Size s : sizes) {
                std::string tail = std::string(screen_name(screen)) + "/" + size_name(s);
                double ours = time_of("renderer/" + tail), fair = time_of("fair/" + tail),
                       floor = time_of("memcpy/" + size_name(s));
                if (ours <= 0)
                    continue;
                std::printf("%-8s %-10s %12.0f %12.0f %12.2f %14.1f\n", screen_name(screen), size_name(s).c_str(), ours,
                    fair, fair > 0 ? ours / fair : 0.0, floor > 0 ? ours / floor : 0.0);
                if (first <= 0) {
                    first = ours;
                    first_size = s;
                } else if (s.w == sizes[3].w) {
                    std::printf("%-8s growth %s to %s: x%.1f for x%.1f pixels\n", screen_name(screen),
                        size_name(first_size).c_str(), size_name(s).c_str(), ours / first,
                        double(s.w) * s.h / (double(first_size.w) * first_size.h));
                }
            }
        }
    }

private:
    double time_of(std::string const& name) const
    {
        auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second;
    }

    std::map<std::string, double> m_times;
    std::set<std::string> m_medians;
};

int tour(std::string const& size)
{
    Size s {};
    char one[16] = {};
    int fields = std::sscanf(size.c_str(), "%dx%d/%15s", &s.w, &s.h, one);
    if (fields < 2 || s.w <= 0 || s.h <= 0) {
        std::fprintf(stderr, "--tour: WIDTHxHEIGHT or WIDTHxHEIGHT/SCREEN expected\n");
        return 2;
    }
    if (fields == 3) {
        // One screen in this process (for a memory profiler).
        for (Screen screen : all_screens) {
            if (std::string(screen_name(screen)) != one)
                continue;
            ScreenApp app(s.w, s.h, true);
            if (auto failed = app.go_to(screen); !failed.empty()) {
                std::fprintf(stderr, "%s: %s\n", one, failed.c_str());
                return 1;
            }
            app.run_ms(1000);
            return 0;
        }
        std::fprintf(stderr, "--tour: no screen %s\n", one);
        return 2;
    }
    // Each screen in a process of its own, started from the sky, so that each
    // peak is that screen's alone.
    long most = 0;
    for (Screen screen : all_screens) {
        std::fflush(stdout);
        pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            int status = 0;
            {
                ScreenApp app(s.w, s.h, true);
                if (auto failed = app.go_to(screen); !failed.empty()) {
                    std::fprintf(stderr, "%s: %s\n", screen_name(screen), failed.c_str());
                    status = 1;
                } else {
                    app.run_ms(1000);
                }
            }
            std::_Exit(status);
        }
        int status = 0;
        rusage usage {};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
        std::printf("%-8s %s: peak resident size %ld MB\n", screen_name(screen), size.c_str(), usage.ru_maxrss / 1024);
        most = std::max(most, usage.ru_maxrss);
    }
    std::printf(
        "peak resident size, every screen at %s with every frame drawn: %ld MB at most\n", size.c_str(), most / 1024);
    return 0;
}

// One frame each, kept out of line so that an instruction counter can be
// switched on for exactly its call.
[[gnu::noinline]] void counted_renderer_frame(Built& b) { b.app->renderer().render(b.app->stage()); }
[[gnu::noinline]] void counted_fair_frame(Built& b) { b.fair->draw(); }

int count(std::string const& what)
{
    Size s {};
    char one[16] = {};
    if (std::sscanf(what.c_str(), "%dx%d/%15s", &s.w, &s.h, one) != 3 || s.w <= 0 || s.h <= 0) {
        std::fprintf(stderr, "--count: WIDTHxHEIGHT/SCREEN expected\n");
        return 2;
    }
    for (Screen screen : all_screens) {
        if (std::string(screen_name(screen)) != one)
            continue;
        Built& b = built(screen, s);
        if (!b.failure.empty()) {
            std::fprintf(stderr, "%s: %s\n", one, b.failure.c_str());
            return 1;
        }
        // Warm: every texture made, every symbol settled at its size.
        for (int i = 0; i < 8; ++i) {
            b.app->renderer().render(b.app->stage());
            b.fair->draw();
        }
        counted_renderer_frame(b);
        counted_fair_frame(b);
        g_built.reset();
        return 0;
    }
    std::fprintf(stderr, "--count: no screen %s\n", one);
    return 2;
}

int screenshots(std::string const& folder)
{
    for (Size s : sizes) {
        for (Screen screen : all_screens) {
            ScreenApp app(s.w, s.h);
            if (auto failed = app.go_to(screen); !failed.empty()) {
                std::fprintf(stderr, "%s: %s\n", screen_name(screen), failed.c_str());
                return 1;
            }
            app.run_ms(1);
            app.renderer().render(app.stage());
            auto image = app.renderer().read_screen();
            std::string path = folder + "/" + screen_name(screen) + "-" + size_name(s) + ".png";
            if (auto saved = save_png(*image, path); !saved) {
                std::fprintf(stderr, "%s\n", saved.error().message.c_str());
                return 1;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    return 0;
}

int compare(std::string const& folders)
{
    auto comma = folders.find(',');
    if (comma == std::string::npos) {
        std::fprintf(stderr, "--compare: A,B expected\n");
        return 2;
    }
    std::string a = folders.substr(0, comma), b = folders.substr(comma + 1);
    int worst = 0;
    for (Size s : sizes) {
        for (Screen screen : all_screens) {
            std::string file = std::string("/") + screen_name(screen) + "-" + size_name(s) + ".png";
            SDL_Surface* x = IMG_Load((a + file).c_str());
            SDL_Surface* y = IMG_Load((b + file).c_str());
            SDL_Surface* cx = x ? SDL_ConvertSurfaceFormat(x, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
            SDL_Surface* cy = y ? SDL_ConvertSurfaceFormat(y, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
            if (!cx || !cy || cx->w != cy->w || cx->h != cy->h) {
                std::printf("%s: missing or of another size\n", file.c_str() + 1);
                worst = 255;
            } else {
                int most = 0;
                long over[4] = {}; // pixels whose largest channel difference exceeds 0, 3, 8, 32
                for (int row = 0; row < cx->h; ++row) {
                    auto const* p = static_cast<std::uint8_t const*>(cx->pixels) + row * cx->pitch;
                    auto const* q = static_cast<std::uint8_t const*>(cy->pixels) + row * cy->pitch;
                    for (int i = 0; i < cx->w * 4; i += 4) {
                        int d = 0;
                        for (int c = 0; c < 4; ++c)
                            d = std::max(d, std::abs(int(p[i + c]) - int(q[i + c])));
                        most = std::max(most, d);
                        int limits[4] = { 0, 3, 8, 32 };
                        for (int k = 0; k < 4; ++k)
                            over[k] += d > limits[k];
                    }
                }
                double n = double(cx->w) * cx->h / 100;
                std::printf("%-28s largest %3d; pixels over 0: %6.2f %%, over 3: %6.2f %%, over 8: %6.2f %%, "
                            "over 32: %6.3f %%\n",
                    file.c_str() + 1, most, over[0] / n, over[1] / n, over[2] / n, over[3] / n);
                worst = std::max(worst, most);
            }
            SDL_FreeSurface(x);
            SDL_FreeSurface(y);
            SDL_FreeSurface(cx);
            SDL_FreeSurface(cy);
        }
    }
    std::printf("largest channel difference: %d\n", worst);
    return 0;
}

} // namespace
} // namespace sp::bench

int main(int argc, char** argv)
{
    using namespace sp::bench;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        for (char const* mode : { "--tour=", "--screenshots=", "--compare=", "--count=" }) {
            if (arg.rfind(mode, 0) != 0)
                continue;
            std::string value = arg.substr(std::strlen(mode));
            int status = mode[2] == 't' ? tour(value)
                : mode[2] == 's'        ? screenshots(value)
                : mode[4] == 'm'        ? compare(value)
                                        : count(value);
            SDL_Quit();
            return status;
        }
    }
    for (Size s : sizes) {
        benchmark::RegisterBenchmark(("memcpy/" + size_name(s)).c_str(), [s](benchmark::State& st) {
            memcpy_frame(st, s);
        })->Unit(benchmark::kMicrosecond);
        for (Screen screen : all_screens) {
            std::string tail = std::string(screen_name(screen)) + "/" + size_name(s);
            benchmark::RegisterBenchmark(("renderer/" + tail).c_str(), [screen, s](benchmark::State& st) {
                renderer_frame(st, screen, s);
            })->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("fair/" + tail).c_str(), [screen, s](benchmark::State& st) {
                fair_frame(st, screen, s);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    g_built.reset();
    SDL_Quit();
    return 0;
}
