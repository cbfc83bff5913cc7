/*
 * Turns a field's text into a white raster with its ink in the alpha channel, plus caret and
 * underline rectangles. A signature is taken from the field first, and the raster is built from
 * that signature alone. Line breaking and marks use the field's nominal size, while glyphs are
 * drawn with a face of the scaled pixel size; the recomputed scale links the two. Lines become
 * separate surfaces, which are then merged into one buffer and given a rectangle in field units.
 */
#include "platform/render/text_raster.h"

#include "base/text.h"
#include "platform/render/sdl_surface.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace sp {

namespace {

// Bounds the buffer at 8192 x 8192 x 4 bytes, which is 256 MiB.
constexpr int max_raster_side = 8192;

// A rendered line waiting to be composed into the raster.
struct Piece {
    SurfacePtr surface {}; // RGBA32
    int x { 0 };
    int y { 0 };
};

// RGBA32 puts alpha at byte 3 on either endianness, which compose relies on. A failed render or a
// failed conversion both come out as null.
SurfacePtr to_rgba(SurfacePtr s)
{
    if (!s)
        return nullptr;
    return SurfacePtr { SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_RGBA32, 0) };
}

// In a box of 100, a line of 60 starts at 20 when centred and at 40 when right-aligned. A line
// wider than the box gives a negative offset.
double align_offset(TextAlign align, double box_width, double line_width)
{
    switch (align) {
    case TextAlign::Left:
        return 0;
    case TextAlign::Center:
        return (box_width - line_width) / 2;
    case TextAlign::Right:
        return box_width - line_width;
    }
    return 0;
}

// The composition underline and the caret, in field units, measured with the
// face of the field's own size.
void mark_composition_and_caret(
    TextRaster& out, Fonts const& fonts, TextSignature const& sig, std::string const& shown, TextLayout const& lay)
{
    auto const& st = sig.style;
    int nominal_px = Fonts::pixel_size(st.size);
    TTF_Font* nominal = fonts.face_for(shown, nominal_px, st.bold);
    double ascent = nominal ? TTF_FontAscent(nominal) : st.size * 0.8;
    double height = nominal ? TTF_FontHeight(nominal) : st.size;
    auto width_of = [&](std::size_t b, std::size_t e) {
        return fonts.run_width(nominal, std::string_view(shown).substr(b, e - b), st.letter_spacing);
    };
    double s = out.scale;
    // Composition text is appended to the text, so it starts at this byte offset in the shown
    // string.
    std::size_t comp_at = sig.text.size();
    // 1 / s is one raster pixel, so the line never gets thinner than that: size 12 at scale 1
    // gives 1 rather than 0.6.
    double thickness = std::max(1.0 / s, st.size / 20);
    for (std::size_t i = 0; i < lay.lines.size(); ++i) {
        auto const& line = lay.lines[i];
        double lx = align_offset(sig.align, sig.box_width, line.width);
        double ly = static_cast<double>(i) * lay.line_height;
        if (!sig.composition.empty() && line.end > comp_at && line.end > line.begin) {
            // A line holding both kinds of text is underlined from the composition's first byte
            // only; a line wholly inside the composition is underlined from its start.
            double x0 = lx + width_of(line.begin, std::max(line.begin, comp_at));
            double x1 = lx + line.width;
            if (x1 > x0)
                out.underlines.push_back({ x0, ly + ascent + thickness, x1 - x0, thickness });
        }
        if (i + 1 == lay.lines.size()) {
            // Measured to the end of the whole string, not to line.end, so characters the layout
            // left out of the last line still push the caret along.
            double cx = lx + width_of(line.begin, shown.size());
            out.caret = { cx, ly, std::max(1.0 / s, st.size / 16), height };
        }
    }
}

// Each line rendered at the raster's pixel size (scale `s`), placed where the
// layout puts it; with letter spacing each glyph is placed on its own.
std::vector<Piece> render_lines(
    TTF_Font* face, TextSignature const& sig, std::string const& shown, TextLayout const& lay, double s)
{
    SDL_Color white { 255, 255, 255, 255 };
    double spacing = sig.style.letter_spacing;
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < lay.lines.size(); ++i) {
        auto const& line = lay.lines[i];
        // An empty line yields no piece but still takes up its height, because y comes from the
        // line index.
        if (line.end <= line.begin)
            continue;
        int x = static_cast<int>(std::lround(align_offset(sig.align, sig.box_width, line.width) * s));
        int y = static_cast<int>(std::lround(static_cast<double>(i) * lay.line_height * s));
        std::string run = Fonts::drawn_text(std::string_view(shown).substr(line.begin, line.end - line.begin));
        if (run.empty())
            continue;
        if (spacing == 0) {
            if (SurfacePtr surf = to_rgba(SurfacePtr { TTF_RenderUTF8_Blended(face, run.c_str(), white) }))
                pieces.push_back({ std::move(surf), x, y });
            continue;
        }
        double pen = x;
        // The loop has no step of its own: it advances because next_code_point moves `at`.
        for (std::size_t at = 0; at < run.size();) {
            char32_t cp = sp::next_code_point(run, at);
            int advance = 0;
            // A glyph without metrics is skipped and leaves the pen where it was.
            if (TTF_GlyphMetrics32(face, cp, nullptr, nullptr, nullptr, nullptr, &advance) != 0)
                continue;
            if (SurfacePtr surf = to_rgba(SurfacePtr { TTF_RenderGlyph32_Blended(face, cp, white) }))
                pieces.push_back({ std::move(surf), static_cast<int>(std::lround(pen)), y });
            // The advance is already in raster pixels, but the spacing is in field units and needs
            // scaling. The pen stays fractional so rounding does not add up: advance 10 with
            // scaled spacing 0.3 places glyphs at 0, 10 and 21.
            pen += advance + spacing * s;
        }
    }
    return pieces;
}

// Copies the pieces' coverage into one white raster around them all (at most
// max_raster_side a side); where glyph boxes overlap the stronger ink wins.
void compose(TextRaster& out, std::vector<Piece> const& pieces)
{
    if (pieces.empty())
        return;
    int left = pieces[0].x, top = pieces[0].y, right = left, bottom = top;
    for (auto const& p : pieces) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x + p.surface->w);
        bottom = std::max(bottom, p.y + p.surface->h);
    }
    // The cap cuts off the right and bottom; the top left corner stays put.
    int w = std::min(right - left, max_raster_side);
    int h = std::min(bottom - top, max_raster_side);
    if (w <= 0 || h <= 0)
        return;
    out.width = w;
    out.height = h;
    out.rgba.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    // Colour is white even where alpha is 0, so filtered sampling at glyph edges does not mix in
    // black.
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
        out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
    for (auto const& p : pieces) {
        SDL_LockSurface(p.surface.get());
        auto const* src = static_cast<std::uint8_t const*>(p.surface->pixels);
        for (int sy = 0; sy < p.surface->h; ++sy) {
            int dy = p.y - top + sy;
            if (dy < 0 || dy >= h)
                continue;
            for (int sx = 0; sx < p.surface->w; ++sx) {
                int dx = p.x - left + sx;
                if (dx < 0 || dx >= w)
                    continue;
                // Rows are stepped by pitch, since SDL may pad them beyond w * 4 bytes.
                std::uint8_t a = src[sy * p.surface->pitch + sx * 4 + 3];
                auto& d = out.rgba[(static_cast<std::size_t>(dy) * static_cast<std::size_t>(w)
                                       + static_cast<std::size_t>(dx))
                        * 4
                    + 3];
                // Plain overwriting would let the transparent margin of one glyph's box erase its
                // neighbour's ink; 200 under 0 stays 200.
                d = std::max(d, a);
            }
        }
        SDL_UnlockSurface(p.surface.get());
    }
    double s = out.scale;
    // Uses the capped size, so one raster pixel always covers 1 / s field units and cut text is
    // not stretched.
    out.placement = { left / s, top / s, w / s, h / s };
}

} // namespace

TextSignature text_signature(TextField const& field, double scale)
{
    TextSignature sig;
    sig.text = field.text();
    sig.composition = field.type == TextKind::Input ? field.composition : std::string {};
    sig.style = field.style;
    sig.align = field.align;
    sig.box_width = field.box_width;
    sig.multiline = field.multiline;
    double px = Fonts::pixel_size(field.style.size) * scale;
    // Non-finite sizes are caught before lround, whose result for them is unspecified. A scale of
    // 0 ends up as 1 pixel.
    sig.pixel_size = std::isfinite(px) ? static_cast<int>(std::clamp(std::lround(px), 1l, 1024l)) : 1;
    return sig;
}

TextRaster rasterise_text(Fonts const& fonts, TextSignature const& sig)
{
    TextRaster out;
    auto const& st = sig.style;
    std::string shown = sig.text + sig.composition;
    TextLayout lay = fonts.layout(shown, st, sig.multiline ? sig.box_width : 0);
    // The scale really achieved, not the one asked for: nominal 20 at 1.33 rounds to 27 pixels, so
    // the scale is 1.35. Positions must use this one to match the glyphs.
    out.scale = static_cast<double>(sig.pixel_size) / Fonts::pixel_size(st.size);

    // Done before the face check, so a field still gets its caret and underlines when no face is
    // found for drawing.
    mark_composition_and_caret(out, fonts, sig, shown, lay);
    TTF_Font* face = fonts.face_for(shown, sig.pixel_size, st.bold);
    if (!face)
        return out;
    std::vector<Piece> pieces = render_lines(face, sig, shown, lay, out.scale);
    compose(out, pieces);
    return out;
}

} // namespace sp
