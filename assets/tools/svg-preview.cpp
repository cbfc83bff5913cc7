// Renders SVG symbols with the same rasteriser the app uses at run time
// (SDL_image's built-in one), so the artwork can be checked as the app will
// show it. Usage: svg-preview SCALE OUT_DIR FILE.svg...
// Each FILE.svg becomes OUT_DIR/<name>.png at SCALE times its view-box size.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

struct ViewBox {
    double width { 0 };
    double height { 0 };
};

// Reads the width and height of the document's viewBox; zero when absent.
ViewBox read_view_box(std::string const& text)
{
    std::smatch match;
    std::regex const pattern(R"(viewBox\s*=\s*"\s*[-0-9.]+[ ,]+[-0-9.]+[ ,]+([0-9.]+)[ ,]+([0-9.]+)\s*")");
    if (!std::regex_search(text, match, pattern))
        return {};
    return { std::atof(match[1].str().c_str()), std::atof(match[2].str().c_str()) };
}

std::string base_name(std::string const& path)
{
    auto slash = path.find_last_of('/');
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: svg-preview SCALE OUT_DIR FILE.svg...\n");
        return 2;
    }
    double const scale = std::atof(argv[1]);
    std::string const out_dir = argv[2];
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string const text = buffer.str();
        ViewBox const box = read_view_box(text);
        if (box.width <= 0 || box.height <= 0) {
            std::fprintf(stderr, "%s: no viewBox\n", argv[i]);
            ++failures;
            continue;
        }
        int const w = static_cast<int>(box.width * scale + 0.5);
        int const h = static_cast<int>(box.height * scale + 0.5);
        SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()));
        SDL_Surface* surface = IMG_LoadSizedSVG_RW(rw, w, h);
        SDL_RWclose(rw);
        if (!surface) {
            std::fprintf(stderr, "%s: %s\n", argv[i], IMG_GetError());
            ++failures;
            continue;
        }
        std::string const out = out_dir + "/" + base_name(argv[i]) + ".png";
        if (IMG_SavePNG(surface, out.c_str()) != 0) {
            std::fprintf(stderr, "%s: %s\n", out.c_str(), IMG_GetError());
            ++failures;
        }
        SDL_FreeSurface(surface);
    }
    return failures == 0 ? 0 : 1;
}
