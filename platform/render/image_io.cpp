#include "platform/render/image_io.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace sp {

namespace {

std::string place_error(std::string_view place, char const* what)
{
    return std::string(place) + ": " + what + ": " + SDL_GetError();
}

} // namespace

std::shared_ptr<Image const> image_from_surface(SDL_Surface* surface)
{
    if (!surface || surface->w <= 0 || surface->h <= 0)
        return nullptr;
    // Converting to RGBA32 also turns a palette's colour key into transparency.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba)
        return nullptr;
    auto w = static_cast<std::size_t>(rgba->w), h = static_cast<std::size_t>(rgba->h);
    std::vector<std::uint8_t> pixels(w * h * 4);
    SDL_LockSurface(rgba);
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(pixels.data() + y * w * 4, static_cast<std::uint8_t const*>(rgba->pixels) + y * rgba->pitch, w * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return std::make_shared<Image const>(static_cast<int>(w), static_cast<int>(h), std::move(pixels));
}

Result<void> save_png(Image const& image, std::string const& path)
{
    if (image.width() <= 0 || image.height() <= 0)
        return Error { "png " + path + ": empty picture" };
    // SDL only reads the pixels; the surface does not outlive this call.
    void* pixels = const_cast<std::uint8_t*>(image.rgba().data());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels, image.width(), image.height(), 32, image.width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return Error { place_error("png " + path, "cannot wrap the pixels") };
    std::string temporary = path + ".tmp";
    int rc = IMG_SavePNG(surface, temporary.c_str());
    SDL_FreeSurface(surface);
    if (rc != 0) {
        std::remove(temporary.c_str());
        return Error { place_error("png " + path, "cannot write") };
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Error { "png " + path + ": cannot rename the temporary file: " + std::strerror(errno) };
    }
    return {};
}

} // namespace sp
