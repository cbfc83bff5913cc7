// The yardstick of the app's start-up: a plain SDL program that draws the
// splash picture once at 1080x1920 on a software renderer, as the headless app
// does, and writes the frame to a PNG file as the app's screenshot does.
//
//   plain_splash ASSET_DIR OUT.png

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain_splash ASSET_DIR OUT.png\n");
        return 2;
    }
    constexpr int w = 1080, h = 1920;
    if (SDL_Init(SDL_INIT_EVENTS) != 0)
        return 1;
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
    SDL_Surface* picture = IMG_Load((std::string(argv[1]) + "/pic/index-1080-1920.jpg").c_str());
    SDL_Texture* texture = r && picture ? SDL_CreateTextureFromSurface(r, picture) : nullptr;
    if (!texture) {
        std::fprintf(stderr, "plain_splash: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_Rect box { (w - picture->w) / 2, (h - picture->h) / 2, picture->w, picture->h };
    SDL_RenderCopy(r, texture, nullptr, &box);
    SDL_RenderPresent(r);
    // Read back as straight RGBA and written as the app writes its screenshots.
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4);
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    int saved = shot ? IMG_SavePNG(shot, argv[2]) : -1;
    SDL_FreeSurface(shot);
    SDL_DestroyTexture(texture);
    SDL_FreeSurface(picture);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(screen);
    SDL_Quit();
    return saved == 0 ? 0 : 1;
}
