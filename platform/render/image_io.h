#pragma once

#include "base/result.h"
#include "platform/display/graphics.h"

#include <memory>
#include <string>

namespace sp {

// Pictures to PNG files. (Decoding JPEG and PNG bytes into pictures is the
// package reader's: platform/assets/image_decode.h.)

// Writes a picture as a PNG file: to a temporary file beside `path`, then
// renamed into place, so a failed write never leaves a broken file.
Result<void> save_png(Image const& image, std::string const& path);

} // namespace sp
