/*
 * Decodes picture bytes into tightly packed RGBA pixels and finds the box of an SVG document,
 * touching no files itself. decode_pixels does the picture work through SDL, and decode_image only
 * wraps its result in an Image. svg_view_box parses the XML and leaves the reading of numbers to
 * two small parsers. Failures come back as an Error that starts with the caller's `where`.
 */
#include "platform/assets/image_decode.h"

#include "base/text.h"
#include "platform/render/sdl_surface.h"

#include <SDL.h>
#include <SDL_image.h>
#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace sp {

namespace {

// Pictures larger than this on a side are refused rather than decoded: the
// largest screen profile is 1080 x 1920, so anything far beyond is a broken file.
constexpr int max_side = 16384;

// SDL keeps its last error text until it is cleared, so the text is copied into the message first
// and then cleared to keep it out of a later, unrelated message.
Error decode_error(std::string const& where, char const* what)
{
    std::string message = where + ": " + what;
    if (char const* detail = SDL_GetError(); detail && *detail)
        message += std::string(" (") + detail + ")";
    SDL_ClearError();
    return Error { message };
}

// Reads a length such as "120" or "120px" (other units are not lengths we can place).
bool parse_length(std::string_view text, double& out)
{
    if (text.ends_with("px"))
        text.remove_suffix(2);
    auto length = sp::read_exact<double>(text);
    if (length)
        out = *length;
    return length.has_value();
}

// Splits a viewBox value ("0 0 100 50", commas allowed) into its four numbers.
bool parse_view_box(std::string_view text, double (&out)[4])
{
    auto is_sep = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t pos = 0;
    for (double& v : out) {
        while (pos < text.size() && is_sep(text[pos]))
            ++pos;
        auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), v);
        // from_chars also accepts "inf" and "nan", which cannot describe a box, so they are
        // refused here. It does not skip leading blanks, hence the separator loop before it.
        if (ec != std::errc {} || !std::isfinite(v))
            return false;
        pos = static_cast<std::size_t>(end - text.data());
    }
    while (pos < text.size() && is_sep(text[pos]))
        ++pos;
    // Text left after the fourth number fails the parse: "0,0 100 50" passes, while "0 0 100 50 7"
    // stops at the 7.
    return pos == text.size();
}

} // namespace

Result<std::shared_ptr<Image const>> decode_image(std::string_view bytes, std::string const& where)
{
    auto decoded = SP_TRY(decode_pixels(bytes, where));
    return std::shared_ptr<Image const>(
        std::make_shared<Image>(decoded.width, decoded.height, std::move(decoded.rgba)));
}

Result<DecodedPixels> decode_pixels(std::string_view bytes, std::string const& where)
{
    if (bytes.empty())
        return Error { where + ": empty file" };
    // SDL takes the length as an int, so a larger size must be refused before the cast below.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Error { where + ": file too large" };

    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw)
        return decode_error(where, "cannot read picture");
    // Both probes put the read position back, so the load below starts at the first byte.
    bool known = IMG_isPNG(rw) || IMG_isJPG(rw);
    if (!known) {
        SDL_RWclose(rw);
        return Error { where + ": not a JPEG or PNG picture" };
    }
    // The 1 makes IMG_Load_RW close `rw` even when loading fails, so only the path above closes it
    // by hand.
    SurfacePtr loaded { IMG_Load_RW(rw, 1) };
    if (!loaded)
        return decode_error(where, "cannot decode picture");
    // With both sides at most 16384, a row is at most 65536 bytes, which fits the int pitch `w *
    // 4`, and the whole buffer is at most 1 GiB.
    if (loaded->w <= 0 || loaded->h <= 0 || loaded->w > max_side || loaded->h > max_side)
        return Error { where + ": picture size " + std::to_string(loaded->w) + "x" + std::to_string(loaded->h)
            + " out of range" };
    // Converted straight into the picture's own pixels: no third copy of a
    // full-screen picture is ever held.
    int const w = loaded->w;
    int const h = loaded->h;
    std::size_t const row = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(h));
    if (SDL_LockSurface(loaded.get()) != 0)
        return decode_error(where, "cannot read pixels");
    int converted = SDL_ConvertPixels(
        w, h, loaded->format->format, loaded->pixels, loaded->pitch, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4);
    // Unlocked before the result is tested, so the error return does not leave the surface locked.
    SDL_UnlockSurface(loaded.get());
    if (converted != 0)
        return decode_error(where, "cannot convert picture");
    return DecodedPixels { w, h, std::move(pixels) };
}

Result<Rect> svg_view_box(std::string_view svg, std::string const& where)
{
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(svg.data(), svg.size());
    if (!parsed)
        return Error { where + ": not well-formed XML (" + parsed.description() + ")" };
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "svg") != 0)
        return Error { where + ": root element is not svg" };

    // A viewBox that is present decides alone: a malformed one is an error and does not fall back
    // to width and height.
    if (pugi::xml_attribute box = root.attribute("viewBox")) {
        double v[4];
        if (!parse_view_box(box.value(), v))
            return Error { where + ": viewBox \"" + box.value() + "\" is not four numbers" };
        if (v[2] <= 0 || v[3] <= 0)
            return Error { where + ": viewBox has no area" };
        return Rect { v[0], v[1], v[2], v[3] };
    }
    pugi::xml_attribute width = root.attribute("width");
    pugi::xml_attribute height = root.attribute("height");
    if (!width || !height)
        return Error { where + ": no viewBox and no width and height" };
    double w = 0;
    double h = 0;
    if (!parse_length(width.value(), w) || !parse_length(height.value(), h))
        return Error { where + ": width or height is not a length in pixels" };
    if (w <= 0 || h <= 0)
        return Error { where + ": width and height give no area" };
    return Rect { 0, 0, w, h };
}

} // namespace sp
