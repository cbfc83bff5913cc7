#pragma once

#include "base/result.h"
#include "platform/display/graphics.h"

#include <memory>
#include <string>
#include <string_view>

namespace sp {

// Decoding of the package's picture files and vector art, apart from file access
// so that it can be fed bytes from anywhere.

// Decodes the bytes of a JPEG or PNG file into a straight-alpha RGBA picture.
// `where` names the file in error messages ("pic/bg.jpg: not a JPEG or PNG picture").
Result<std::shared_ptr<Image const>> decode_image(std::string_view bytes, std::string const& where);
// The same, as width, height and pixels, for a picture to be made around them.
struct DecodedPixels {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgba {};
};
Result<DecodedPixels> decode_pixels(std::string_view bytes, std::string const& where);

// Reads the view box of an SVG document: the root's viewBox attribute, or else
// its width and height from the origin.
Result<Rect> svg_view_box(std::string_view svg, std::string const& where);

} // namespace sp
