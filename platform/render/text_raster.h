#pragma once

#include "platform/display/text_field.h"
#include "platform/render/fonts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sp {

// A text field's text as a coverage mask: white pixels whose alpha is the ink,
// so one raster serves every text colour and tint (the colour is applied when
// drawn). Laid out with the measurer's line breaking at the field's own size and
// rendered at `scale` times it, so text stays sharp when the field is scaled up.
struct TextRaster {
    int width { 0 }; // pixels (0 when there is no ink)
    int height { 0 };
    std::vector<std::uint8_t> rgba;
    double scale { 1 }; // raster pixels per field unit
    Rect placement {}; // the raster's rectangle in the field's space
    // The underline below the composition text, one rectangle per line it spans.
    std::vector<Rect> underlines;
    // The caret after the last character, in the field's space.
    Rect caret {};
};

// The identity of a raster: a field whose signature is unchanged draws the same pixels.
struct TextSignature {
    std::string text;
    std::string composition;
    TextMeasurer::Style style {};
    TextAlign align { TextAlign::Left };
    double box_width { 0 };
    bool multiline { false };
    int pixel_size { 0 };
    bool operator==(TextSignature const& o) const
    {
        return text == o.text && composition == o.composition && style.size == o.style.size
            && style.letter_spacing == o.style.letter_spacing && style.leading == o.style.leading
            && style.bold == o.style.bold && align == o.align && box_width == o.box_width && multiline == o.multiline
            && pixel_size == o.pixel_size;
    }
};

// The signature of a field drawn at `scale` device pixels per field unit.
TextSignature text_signature(TextField const& field, double scale);

// Lays out and rasterises a field's text followed by its composition text.
TextRaster rasterise_text(Fonts const& fonts, TextSignature const& signature);

} // namespace sp
