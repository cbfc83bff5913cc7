/*
 * Wraps the picture's RGBA bytes in an SDL surface without copying, encodes them to a temporary
 * PNG and renames that to the final path. Failures come back as an Error, and a failed write or
 * rename also removes the temporary.
 */
#include "platform/render/image_io.h"

#include "platform/render/sdl_surface.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace sp {

namespace {

// SDL holds just the latest error text, so this fits SDL failures; a failed rename reports errno
// instead.
std::string place_error(std::string_view place, char const* what)
{
    return std::string(place) + ": " + what + ": " + SDL_GetError();
}

} // namespace

Result<void> save_png(Image const& image, std::string const& path)
{
    if (image.width() <= 0 || image.height() <= 0)
        return Error { "png " + path + ": empty picture" };
    // SDL only reads the pixels; the surface does not outlive this call.
    void* pixels = const_cast<std::uint8_t*>(image.rgba().data());
    // Rows are tightly packed at 4 bytes a pixel: a width of 100 gives a pitch of 400.
    SurfacePtr surface { SDL_CreateRGBSurfaceWithFormatFrom(
        pixels, image.width(), image.height(), 32, image.width() * 4, SDL_PIXELFORMAT_RGBA32) };
    if (!surface)
        return Error { place_error("png " + path, "cannot wrap the pixels") };
    std::string temporary = path + ".tmp";
    int rc = IMG_SavePNG(surface.get(), temporary.c_str());
    surface.reset();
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
