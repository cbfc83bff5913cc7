// Renders authored layouts with the app's own runtime and software renderer, so
// clips can be looked at frame by frame as the app will show them.
//
//   layout-preview W H OUT_PREFIX [options] ITEM X Y [ITEM X Y]... -- FRAME...
//
// ITEM is "m:<module path>" (such as m:main-720-1280) or "c:<library clip>" (such
// as c:main/ErrorTip0), placed at X, Y on a W x H stage over the profile's sky
// picture. The runtime ticks at 30 frames a second; at each FRAME (the items'
// frame 1 is the first) the stage is written to OUT_PREFIX-fNNN.png.
// Options, applied to the last item before them:
//   --play NAME    jumps the named descendant (a/b/c) to its frame 2 and plays it
//   --stop NAME N  jumps the named descendant to frame N and stops it
//   --text NAME T  sets the named text field's text
//   --hide NAME    hides the named descendant
//   --show NAME    shows the named descendant
//   --dark         a plain night colour instead of the sky picture (before any item)
//   --crop X Y W H the frames' region X, Y, W, H side by side (six a row) in one
//                  picture, OUT_PREFIX-sheet.png, instead of one picture a frame
//
// Build (from the repository root, after `ninja -C build/preview starpick_platform`
// in a CMake build directory build/preview), all on one line:
//   g++ -std=c++20 -O1 -I. -Ibuild/preview/base/include assets/tools/layout-preview.cpp
//     -o build/layout-preview -DSTARPICK_ASSET_DIR="\"$PWD/assets\""
//     -DSTARPICK_FONT_FILE='"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"'
//     build/preview/platform/libstarpick_platform.a build/preview/base/libstarpick_base.a
//     $(pkg-config --cflags --libs sdl2 SDL2_image SDL2_ttf pugixml)
// Example, the bag's landing in one sheet:
//   build/layout-preview 720 1280 /tmp/bag m:main-720-1280 0 0 --hide starsBtn --play bagBtn
//     --crop 480 1000 240 230 -- 1 3 5 7 9 11 13 15 17
#include "platform/display/graphics.h"
#include "platform/display/text_field.h"
#include "platform/render/fonts.h"
#include "platform/render/image_io.h"
#include "platform/render/sdl_renderer.h"
#include "platform/runtime.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

sp::DisplayObject* find(sp::DisplayObject* from, std::string const& path)
{
    std::size_t start = 0;
    sp::DisplayObject* at = from;
    while (at && start <= path.size()) {
        auto slash = path.find('/', start);
        auto part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        auto* container = dynamic_cast<sp::Container*>(at);
        at = container ? container->child_by_name(part) : nullptr;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return at;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: layout-preview W H OUT_PREFIX [options] ITEM X Y ... -- FRAME...\n");
        return 2;
    }
    int const w = std::atoi(argv[1]);
    int const h = std::atoi(argv[2]);
    std::string const prefix = argv[3];

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    sp::Fonts fonts;
    sp::SdlRenderer renderer(sdl, w, h, fonts);
    sp::SeededRandom random(7);
    sp::RuntimeOptions options;
    options.device_width = w;
    options.device_height = h;
    options.asset_dir = STARPICK_ASSET_DIR;
    sp::Runtime rt(options, random, {});
    rt.set_text_measurer(&fonts);
    rt.set_renderer(&renderer);
    rt.debug_sink = [](std::string const& m) { std::fprintf(stderr, "%s\n", m.c_str()); };

    std::string const suffix = "-" + std::to_string(w) + "-" + std::to_string(h);
    bool dark = false;
    struct Crop {
        int x, y, w, h;
    };
    std::optional<Crop> crop;
    std::vector<std::shared_ptr<sp::Image const>> shots;
    bool backdrop_done = false;
    std::vector<int> frames;
    std::shared_ptr<sp::Clip> last;
    std::vector<std::shared_ptr<sp::Clip>> modules;
    auto backdrop = [&] {
        if (backdrop_done)
            return;
        backdrop_done = true;
        if (dark) {
            auto shape = std::make_shared<sp::Shape>();
            shape->fill_rect({ 0, 0, double(w), double(h) }, sp::Color::hex(0x0B1640));
            rt.stage().add_child(shape);
            return;
        }
        auto image = rt.assets().image("pic/bg" + suffix + ".jpg");
        if (!image) {
            std::fprintf(stderr, "%s\n", image.error().message.c_str());
            return;
        }
        auto picture = std::make_shared<sp::Picture>(*image);
        picture->x = -50;
        picture->y = -50;
        rt.stage().add_child(picture);
    };
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i)
                frames.push_back(std::atoi(argv[i]));
            break;
        }
        if (arg == "--crop" && i + 4 < argc) {
            crop = { std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), std::atoi(argv[i + 4]) };
            i += 4;
            continue;
        }
        if (arg == "--dark") {
            dark = true;
            continue;
        }
        if (arg == "--play" && i + 1 < argc && last) {
            if (auto* c = dynamic_cast<sp::Clip*>(find(last.get(), argv[++i])))
                c->goto_and_play(2);
            else
                std::fprintf(stderr, "no clip %s\n", argv[i]);
            continue;
        }
        if (arg == "--stop" && i + 2 < argc && last) {
            if (auto* c = dynamic_cast<sp::Clip*>(find(last.get(), argv[i + 1])))
                c->goto_and_stop(std::atoi(argv[i + 2]));
            else
                std::fprintf(stderr, "no clip %s\n", argv[i + 1]);
            i += 2;
            continue;
        }
        if (arg == "--hide" && i + 1 < argc && last) {
            if (auto* o = find(last.get(), argv[++i]))
                o->visible = false;
            else
                std::fprintf(stderr, "no child %s\n", argv[i]);
            continue;
        }
        if (arg == "--show" && i + 1 < argc && last) {
            if (auto* o = find(last.get(), argv[++i]))
                o->visible = true;
            else
                std::fprintf(stderr, "no child %s\n", argv[i]);
            continue;
        }
        if (arg == "--text" && i + 2 < argc && last) {
            if (auto* t = dynamic_cast<sp::TextField*>(find(last.get(), argv[i + 1])))
                t->set_text(argv[i + 2]);
            else
                std::fprintf(stderr, "no text %s\n", argv[i + 1]);
            i += 2;
            continue;
        }
        if (i + 2 >= argc) {
            std::fprintf(stderr, "item %s needs X Y\n", arg.c_str());
            return 2;
        }
        backdrop();
        std::string name = arg.substr(2);
        auto made = arg.rfind("m:", 0) == 0 ? rt.library().create_module(name) : rt.library().create(name);
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().message.c_str());
            return 1;
        }
        last = *made;
        last->x = std::atof(argv[i + 1]);
        last->y = std::atof(argv[i + 2]);
        i += 2;
        rt.stage().add_child(last);
        if (!last->has_begun())
            last->begin();
    }
    backdrop();
    int at = 1;
    for (int frame : frames) {
        while (at < frame) {
            rt.tick();
            ++at;
        }
        auto shot = renderer.snapshot(rt.stage(), w, h);
        if (crop) {
            shots.push_back(shot);
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "-f%03d.png", frame);
        if (auto saved = sp::save_png(*shot, prefix + name); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().message.c_str());
            return 1;
        }
    }
    if (crop && !shots.empty()) {
        int const columns = std::min<int>(6, static_cast<int>(shots.size()));
        int const rows = (static_cast<int>(shots.size()) + columns - 1) / columns;
        int const sw = columns * (crop->w + 4);
        int const sh = rows * (crop->h + 4);
        std::vector<std::uint8_t> px(static_cast<std::size_t>(sw) * sh * 4, 40);
        for (std::size_t i = 0; i < shots.size(); ++i) {
            int const ox = static_cast<int>(i) % columns * (crop->w + 4);
            int const oy = static_cast<int>(i) / columns * (crop->h + 4);
            for (int y = 0; y < crop->h; ++y)
                for (int x = 0; x < crop->w; ++x) {
                    int const fx = crop->x + x, fy = crop->y + y;
                    if (fx < 0 || fy < 0 || fx >= w || fy >= h)
                        continue;
                    std::uint32_t p = shots[i]->pixel(fx, fy);
                    auto* out = &px[(static_cast<std::size_t>(oy + y) * sw + ox + x) * 4];
                    out[0] = std::uint8_t(p >> 24);
                    out[1] = std::uint8_t(p >> 16);
                    out[2] = std::uint8_t(p >> 8);
                    out[3] = 255;
                }
        }
        if (auto saved = sp::save_png(sp::Image(sw, sh, std::move(px)), prefix + "-sheet.png"); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().message.c_str());
            return 1;
        }
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
    return 0;
}
