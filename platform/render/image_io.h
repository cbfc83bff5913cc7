#pragma once

#include "base/result.h"
#include "platform/display/graphics.h"

#include <memory>
#include <string>

struct SDL_Surface;

namespace sp {

// Pictures to and from SDL surfaces and PNG files. (Decoding JPEG and PNG bytes
// into pictures is the package reader's: platform/assets/image_decode.h.)

// Copies any SDL surface into a straight-alpha RGBA picture (null when it cannot).
std::shared_ptr<Image const> image_from_surface(SDL_Surface* surface);

// Writes a picture as a PNG file: to a temporary file beside `path`, then
// renamed into place, so a failed write never leaves a broken file.
Result<void> save_png(Image const& image, std::string const& path);

} // namespace sp
