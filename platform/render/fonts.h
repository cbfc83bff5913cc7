#pragma once

#include "base/result.h"
#include "platform/display/text_field.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace sp {

enum class FontWeight { Regular, Bold };

// One laid-out line: the bytes [begin, end) of the text, trailing spaces left out.
// Widths and heights are in the text's own units (pixels of the style's size).
struct TextLine {
    std::size_t begin { 0 };
    std::size_t end { 0 };
    double width { 0 };
};

// Text broken into lines at one pixel size. Lines follow each other every
// `line_height` units; the last line has no leading below it.
struct TextLayout {
    std::vector<TextLine> lines;
    double line_height { 0 };
    double width { 0 };
    double height { 0 };
};

// The app's CJK faces, each opened from a font file (face 0 of a collection)
// once per pixel size: the regular face, and a real bold face from the app
// package. Bold text whose characters the bold face lacks is measured and drawn
// in the regular face, so no character is ever missing. It measures text for
// text fields and gives the renderer the same line breaking and the same face
// choice, so laid-out and drawn text agree.
//
// Line breaking: at newlines always; with a wrap width, before the character
// that would overflow, preferring the last space or CJK character boundary on
// the line (CJK text has no spaces). Closing punctuation does not start a line
// when an earlier break exists. A line always keeps at least one character.
class Fonts final : public TextMeasurer {
public:
    // The bold face's file in the app package.
    static constexpr char const* bold_font_path = "fonts/bold.otf";

    // Starts the font library (paired with the destructor); faces open on demand.
    explicit Fonts(std::string font_file = STARPICK_FONT_FILE,
        std::string bold_file = std::string(STARPICK_ASSET_DIR) + "/" + bold_font_path);
    ~Fonts() override;
    Fonts(Fonts const&) = delete;
    Fonts& operator=(Fonts const&) = delete;

    // Whether the font file opens, with the reason when it does not.
    Result<void> check() const;
    // The face at a pixel size (clamped to [1, 1024]), or null when the file cannot be opened.
    // A bold face that cannot be opened gives the regular one.
    TTF_Font* face(int pixel_size, FontWeight weight) const;
    // The face `text` is measured and drawn in: the bold face for bold text
    // when it has every character of it (white space and controls aside), else
    // the regular face.
    TTF_Font* face_for(std::string_view text, int pixel_size, bool bold) const;
    // The pixel size the font is opened at for a style size.
    static int pixel_size(double size);

    // The lines of `text` at the style's size, broken to fit `wrap_width` (0: only at newlines).
    TextLayout layout(std::string_view text, Style const& style, double wrap_width) const;
    // The width of one run of text at a face, letter spacing added between characters.
    // The run is measured as drawn (see `drawn_text`).
    double run_width(TTF_Font* face, std::string_view run, double letter_spacing) const;
    // A run as it is drawn: a tab is white space one space wide, and the other
    // control characters (C0, DEL, C1) take no room, so none shows as a
    // missing-glyph box.
    static std::string drawn_text(std::string_view run);

    // The size of the laid-out text at the style's size (as text fields see it).
    Point measure(std::string const& text, Style const& style, double wrap_width) const override;

private:
    TTF_Font* open(int pixel_size, FontWeight weight) const;

    std::string m_file;
    std::string m_bold_file;
    bool m_started { false };
    mutable std::map<std::pair<int, FontWeight>, TTF_Font*> m_faces {};
    mutable bool m_open_failed { false };
    mutable bool m_bold_failed { false };
    mutable std::string m_open_error {};
};

} // namespace sp
