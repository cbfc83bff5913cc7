/*
 * Checks how text is broken into lines, measured and drawn, using the real font files. Layout
 * yields byte ranges into the source text, measure yields the size of that same layout, and
 * rasterise_text draws a TextSignature into pixels; the tests compare the three with one another
 * more than with fixed numbers. Further tests cover the choice between the regular and bold faces,
 * including a scan of the app's layout XML, and what happens when a font file is missing.
 */
#include "platform/render/fonts.h"

#include "platform/render/text_raster.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace sp {
namespace {

// Each line holds begin and end as byte offsets into the text, end exclusive, while substr takes a
// length; hence the subtraction.
std::vector<std::string> lines_of(TextLayout const& layout, std::string const& text)
{
    std::vector<std::string> out;
    for (auto const& l : layout.lines)
        out.push_back(text.substr(l.begin, l.end - l.begin));
    return out;
}

TEST(Fonts, BreaksLinesWhereTextAllows)
{
    Fonts fonts;
    ASSERT_TRUE(fonts.check().ok()) << fonts.check().error().message;
    TextMeasurer::Style style;
    style.size = 24;
    // Wrap widths are built from measured text, so the cases do not depend on the exact metrics of
    // the face.
    double em = fonts.measure("星", style, 0).x;
    ASSERT_GT(em, 10);
    double five_latin = fonts.measure("abcde", style, 0).x;

    struct Case {
        char const* what;
        std::string text;
        double wrap;
        std::vector<std::string> lines;
    };
    // At 3.5 em three full-width characters fit and a fourth does not. In the punctuation case the
    // full stop would be that fourth, so the character before it moves down with it. A wrap width
    // of 0 means no wrapping, and a line takes at least one character, so even a width of 1 comes
    // to an end.
    std::vector<Case> const cases = {
        { "CJK wraps between characters", "摘星星摘星星摘星星", 3.5 * em, { "摘星星", "摘星星", "摘星星" } },
        { "Latin wraps at the space, which is dropped", "hello world", fonts.measure("hello world", style, 0).x - 1,
            { "hello", "world" } },
        { "closing punctuation does not start a line", "星星星。", 3.5 * em, { "星星", "星。" } },
        { "a word too long for the line breaks by character", "abcdefghij", five_latin + 0.5, { "abcde", "fghij" } },
        { "newlines always break", "a\nb\r\nc", 0, { "a", "b", "c" } },
        { "without a wrap width one line", "摘星星摘星星摘星星", 0, { "摘星星摘星星摘星星" } },
        { "script changes are break points", "星星abc星", fonts.measure("星星ab", style, 0).x, { "星星", "abc星" } },
        { "empty text is one empty line", "", 100, { "" } },
        { "a line keeps one character even when it is too wide", "星星", 1, { "星", "星" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TextLayout layout = fonts.layout(c.text, style, c.wrap);
        EXPECT_EQ(lines_of(layout, c.text), c.lines);
        Point size = fonts.measure(c.text, style, c.wrap);
        // Measuring and laying out must agree exactly, or a field would be given a size its lines
        // do not fit.
        EXPECT_DOUBLE_EQ(size.x, layout.width);
        EXPECT_DOUBLE_EQ(size.y, layout.height);
    }
}

TEST(Fonts, WrappedLinesFitAndLeadingAddsBetweenLines)
{
    Fonts fonts;
    TextMeasurer::Style style;
    style.size = 20;
    std::string text = "恭喜您获得了一份奖品，请填写收货信息。Please fill in the form, then press 确定 to send it.";
    double wrap = 150;
    TextLayout layout = fonts.layout(text, style, wrap);
    ASSERT_GT(layout.lines.size(), 3u);
    std::string joined;
    for (auto const& l : layout.lines) {
        EXPECT_LE(l.width, wrap) << text.substr(l.begin, l.end - l.begin);
        // An empty line here would mean that the breaking made no progress through the text.
        EXPECT_GT(l.end, l.begin);
        joined += text.substr(l.begin, l.end - l.begin);
    }
    // Only the spaces at the breaks are lost.
    std::string no_spaces;
    // Spaces are removed from both sides because those inside a line survive and those at a break
    // do not. Working byte by byte is sound in UTF-8, where no multi-byte character contains the
    // byte of a space.
    for (char ch : text)
        if (ch != ' ')
            no_spaces += ch;
    std::string joined_no_spaces;
    for (char ch : joined)
        if (ch != ' ')
            joined_no_spaces += ch;
    EXPECT_EQ(joined_no_spaces, no_spaces);

    TextMeasurer::Style spaced = style;
    spaced.leading = 7;
    double n = static_cast<double>(layout.lines.size());
    // Leading goes between lines only, so four lines gain 3 * 7 = 21.
    EXPECT_DOUBLE_EQ(fonts.measure(text, spaced, wrap).y, layout.height + (n - 1) * 7);
}

TEST(Fonts, LetterSpacingWidensBetweenCharacters)
{
    Fonts fonts;
    TextMeasurer::Style style;
    style.size = 24;
    TextMeasurer::Style spaced = style;
    spaced.letter_spacing = 10;
    double plain = fonts.measure("星星星", style, 0).x;
    // Three characters have two gaps, so a spacing of 10 adds 20 and nothing after the last one.
    EXPECT_NEAR(fonts.measure("星星星", spaced, 0).x, plain + 20, 1.0);
    // The drawn text widens by the same amount.
    TextSignature a;
    a.text = "星星星";
    a.style = style;
    a.pixel_size = 24;
    TextSignature b = a;
    b.style = spaced;
    // The pixel size equals the style size, so raster widths can be compared with measured units.
    EXPECT_NEAR(rasterise_text(fonts, b).width - rasterise_text(fonts, a).width, 20, 2);
}

TEST(Fonts, TabIsOneSpaceAndOtherControlCharactersDrawNothing)
{
    Fonts fonts;
    ASSERT_TRUE(fonts.check().ok()) << fonts.check().error().message;
    auto raster = [&](std::string text, double spacing) {
        TextSignature sig;
        sig.text = std::move(text);
        sig.style.size = 28;
        sig.style.letter_spacing = spacing;
        sig.pixel_size = 28;
        return rasterise_text(fonts, sig);
    };
    struct Case {
        char const* what;
        std::string text;
        std::string same_as; // the text it must measure and draw exactly like
    };
    // The C0 literal is split in two because a hex escape takes every hex digit that follows, and
    // the letter b would become part of \x1f.
    std::vector<Case> const cases = {
        { "a leading tab is one space", "\t尖叫声~~", " 尖叫声~~" },
        { "a tab between words", "a\tb", "a b" },
        { "C0 controls take no room",
            "a\x01\x1b\x1f"
            "b",
            "ab" },
        { "DEL and C1 controls take no room", "a\x7f\u0085\u009fb", "ab" },
    };
    // With spacing on, a dropped control character must not leave an extra gap behind, which plain
    // text could not show.
    for (double spacing : { 0.0, 6.0 }) {
        TextMeasurer::Style style;
        style.size = 28;
        style.letter_spacing = spacing;
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (spacing > 0 ? ", letter-spaced" : ""));
            EXPECT_DOUBLE_EQ(fonts.measure(c.text, style, 0).x, fonts.measure(c.same_as, style, 0).x);
            TextRaster got = raster(c.text, spacing), want = raster(c.same_as, spacing);
            // Two empty rasters would match each other, so the reference must have ink first.
            ASSERT_GT(want.width, 0);
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
            EXPECT_EQ(got.placement.x, want.placement.x);
            // Compared as a boolean so that a failure does not print both pixel buffers.
            EXPECT_TRUE(got.rgba == want.rgba);
        }
    }
    // A tab's width is the face's space at 28 pixels; control characters alone leave no ink.
    TextMeasurer::Style style;
    style.size = 28;
    EXPECT_DOUBLE_EQ(fonts.measure("\t", style, 0).x, 0); // dropped at the end of the line
    EXPECT_DOUBLE_EQ(fonts.measure("\tx", style, 0).x - fonts.measure("x", style, 0).x, 7);
    EXPECT_EQ(raster("\x01\x02\x7f", 0).width, 0);
    EXPECT_EQ(raster("\x01\x02\x7f", 6).width, 0);
}

TEST(Fonts, BoldTextIsDrawnInARealBoldFace)
{
    Fonts fonts;
    ASSERT_TRUE(fonts.check().ok()) << fonts.check().error().message;
    TTF_Font* regular = fonts.face_for("删除", 30, false);
    TTF_Font* bold = fonts.face_for("删除", 30, true);
    ASSERT_TRUE(regular);
    ASSERT_TRUE(bold);
    ASSERT_NE(bold, regular);
    // A face of its own weight, not the regular one drawn thicker.
    EXPECT_EQ(std::string(TTF_FontFaceFamilyName(bold)), "Noto Sans CJK SC");
    EXPECT_EQ(std::string(TTF_FontFaceStyleName(bold)), "Bold");
    // No bold style is set on the regular face: SDL_ttf would use such a style to thicken the
    // glyphs artificially.
    EXPECT_EQ(TTF_GetFontStyle(regular), TTF_STYLE_NORMAL);

    // Text with a character the bold face lacks is all in the regular face,
    // measured and drawn alike; white space and controls do not count.
    EXPECT_EQ(fonts.face_for("删除龘", 30, true), regular);
    EXPECT_EQ(fonts.face_for("删除\t\u3000 ", 30, true), bold);
    TextMeasurer::Style style;
    style.size = 30;
    TextMeasurer::Style bold_style = style;
    bold_style.bold = true;
    // One missing character moves the whole string to the regular face, so the bold width equals
    // the plain one.
    EXPECT_DOUBLE_EQ(fonts.measure("删除龘", bold_style, 0).x, fonts.measure("删除龘", style, 0).x);

    auto raster = [&](bool b) {
        TextSignature sig;
        sig.text = "删除";
        sig.style = b ? bold_style : style;
        sig.pixel_size = 30;
        return rasterise_text(fonts, sig);
    };
    EXPECT_NE(raster(true).rgba, raster(false).rgba);

    // Without the bold face bold text falls back to the regular face.
    Fonts no_bold(STARPICK_FONT_FILE, "/nonexistent/bold.otf");
    // Only a missing regular face is an error; a missing bold one is not.
    EXPECT_TRUE(no_bold.check().ok());
    TTF_Font* fallback = no_bold.face_for("删除", 30, true);
    ASSERT_TRUE(fallback);
    // Faces are compared by pointer, which relies on the same size and weight giving back the same
    // TTF_Font.
    EXPECT_EQ(fallback, no_bold.face(30, FontWeight::Regular));
    EXPECT_EQ(TTF_GetFontStyle(fallback), TTF_STYLE_NORMAL);
}

// The bold face holds only the characters the app shows in bold; a layout text
// with a new character needs the face made again (assets/tools/make-bold-font.sh).
TEST(Fonts, EveryBoldTextOfTheLayoutsHasTheBoldFace)
{
    Fonts fonts;
    TTF_Font* bold = fonts.face(30, FontWeight::Bold);
    ASSERT_TRUE(bold);
    // If bold had fallen back to regular, the comparisons in the loop below would pass without
    // proving anything.
    ASSERT_NE(bold, fonts.face(30, FontWeight::Regular));
    int checked = 0;
    namespace fs = std::filesystem;
    for (char const* dir : { "modules", "library" }) {
        for (auto const& entry : fs::recursive_directory_iterator(fs::path(STARPICK_ASSET_DIR) / dir)) {
            if (entry.path().extension() != ".xml")
                continue;
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_file(entry.path().c_str())) << entry.path();
            for (auto const& node : doc.select_nodes("//text[@bold='1']")) {
                // child_value gives the node's first text child, or an empty string when it has
                // none.
                std::string text = node.node().child_value();
                ++checked;
                EXPECT_EQ(fonts.face_for(text, 30, true), bold) << entry.path().filename() << ": " << text;
            }
        }
    }
    // Guards against a scan that finds next to no bold text and so passes without checking much.
    EXPECT_GT(checked, 40);
}

TEST(Fonts, MissingFontFileIsAnErrorNotACrash)
{
    Fonts fonts("/nonexistent/face.ttc");
    auto status = fonts.check();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("/nonexistent/face.ttc"), std::string::npos);
    TextMeasurer::Style style;
    // At one em of 20 per character, two fit into 50 and a third would reach 60, so four
    // characters make two lines.
    style.size = 20;
    // Layout still gives fields a size: each character counts as one em.
    EXPECT_EQ(fonts.layout("星星星星", style, 50).lines.size(), 2u);
    TextSignature sig;
    sig.text = "星";
    sig.pixel_size = 20;
    // Without a face there is nothing to draw, and the raster comes back empty.
    EXPECT_EQ(rasterise_text(fonts, sig).width, 0);
}

} // namespace
} // namespace sp
