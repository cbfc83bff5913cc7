#include "platform/render/fonts.h"

#include "platform/render/text_raster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sp {
namespace {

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
    double em = fonts.measure("星", style, 0).x;
    ASSERT_GT(em, 10);
    double five_latin = fonts.measure("abcde", style, 0).x;

    struct Case {
        char const* what;
        std::string text;
        double wrap;
        std::vector<std::string> lines;
    };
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
        EXPECT_GT(l.end, l.begin);
        joined += text.substr(l.begin, l.end - l.begin);
    }
    // Only the spaces at the breaks are lost.
    std::string no_spaces;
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
    EXPECT_NEAR(fonts.measure("星星星", spaced, 0).x, plain + 20, 1.0);
    // The drawn text widens by the same amount.
    TextSignature a;
    a.text = "星星星";
    a.style = style;
    a.pixel_size = 24;
    TextSignature b = a;
    b.style = spaced;
    EXPECT_NEAR(rasterise_text(fonts, b).width - rasterise_text(fonts, a).width, 20, 2);
}

TEST(Fonts, MissingFontFileIsAnErrorNotACrash)
{
    Fonts fonts("/nonexistent/face.ttc");
    auto status = fonts.check();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("/nonexistent/face.ttc"), std::string::npos);
    TextMeasurer::Style style;
    style.size = 20;
    // Layout still gives fields a size: each character counts as one em.
    EXPECT_EQ(fonts.layout("星星星星", style, 50).lines.size(), 2u);
    TextSignature sig;
    sig.text = "星";
    sig.pixel_size = 20;
    EXPECT_EQ(rasterise_text(fonts, sig).width, 0);
}

} // namespace
} // namespace sp
