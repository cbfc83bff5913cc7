// The screen fitted into a window draws on the pixels SDL's logical size drew
// on, bars and all: the same fit maps the touches back.

#include "platform/desktop/sdl_screen.h"

#include "platform/render/sdl_surface.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace sp {
namespace {

struct Drawn {
    std::vector<std::uint8_t> pixels;
    int pitch { 0 };

    std::uint32_t at(int x, int y) const
    {
        std::uint32_t p;
        std::memcpy(&p, pixels.data() + y * pitch + x * 4, 4);
        return p;
    }
};

enum class Fitting { LogicalSize, ScreenFit };

// Draws the same device-pixel rectangles onto a drawable of the given size,
// the device's screen fitted one way or the other.
Drawn draw(int device_w, int device_h, int drawable_w, int drawable_h, Fitting fitting)
{
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, drawable_w, drawable_h, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface.get());
    EXPECT_NE(renderer, nullptr);
    if (!renderer)
        return {};
    if (fitting == Fitting::LogicalSize)
        SDL_RenderSetLogicalSize(renderer, device_w, device_h);
    else
        apply_screen_fit(renderer, ScreenFit::of(device_w, device_h, drawable_w, drawable_h, drawable_w, drawable_h));
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect const whole { 0, 0, device_w, device_h };
    SDL_SetRenderDrawColor(renderer, 128, 128, 128, 255);
    SDL_RenderFillRect(renderer, &whole);
    SDL_Rect const odd { 11, 23, 37, 41 };
    SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
    SDL_RenderFillRect(renderer, &odd);
    SDL_Rect const corner { device_w - 51, device_h - 51, 51, 51 };
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderFillRect(renderer, &corner);
    SDL_RenderPresent(renderer);
    Drawn out;
    out.pitch = surface->pitch;
    auto const* bytes = static_cast<std::uint8_t const*>(surface->pixels);
    out.pixels.assign(bytes, bytes + surface->pitch * surface->h);
    SDL_DestroyRenderer(renderer);
    return out;
}

TEST(ApplyScreenFit, DrawsWhereTheLogicalSizeDrew)
{
    struct Case {
        char const* name;
        int device_w, device_h, drawable_w, drawable_h;
        int bar_x, bar_y; // a pixel in a bar (black)
        int screen_x, screen_y; // a pixel of the device's screen (grey)
    };
    std::vector<Case> const cases = {
        { "half size", 720, 1280, 360, 640, -1, -1, 0, 0 },
        { "pillarbox", 720, 1280, 500, 640, 69, 320, 70, 320 },
        { "letterbox", 720, 1280, 720, 1600, 360, 159, 360, 160 },
        // A viewport 607.5 pixels wide: 607 of them, from 656.
        { "turned", 1080, 1920, 1920, 1080, 655, 540, 656, 540 },
    };
    std::uint32_t const black = 0xff000000, grey = 0xff808080;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn const sdl = draw(c.device_w, c.device_h, c.drawable_w, c.drawable_h, Fitting::LogicalSize);
        Drawn const ours = draw(c.device_w, c.device_h, c.drawable_w, c.drawable_h, Fitting::ScreenFit);
        ASSERT_FALSE(ours.pixels.empty());
        EXPECT_TRUE(sdl.pixels == ours.pixels);
        if (c.bar_x >= 0) {
            EXPECT_EQ(ours.at(c.bar_x, c.bar_y), black);
        }
        EXPECT_EQ(ours.at(c.screen_x, c.screen_y), grey);
    }
}

} // namespace
} // namespace sp
