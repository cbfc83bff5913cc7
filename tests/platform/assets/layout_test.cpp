/*
 * Feeds layout XML to parse_layout and checks the tree of nodes or the error it returns. The
 * parser gets the text and a name for it; the name serves to build messages that start with the
 * file and, where known, the line. One table covers broken files by kind of mistake, one inline
 * document covers the attributes with their defaults, and the last test cuts and damages a good
 * file byte by byte. A parse gives either a whole layout or an error.
 */
#include "platform/assets/layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace sp {
namespace {

std::string const data = STARPICK_ASSETS_TEST_DATA;

// Binary mode keeps the bytes as they are, without line break conversion. If the file cannot be
// opened the result is an empty string, so a missing fixture shows up as a wrong parse message and
// not as a read error.
std::string slurp(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LayoutParse, MalformedFilesGiveErrorsThatNameThePlace)
{
    struct Case {
        char const* file;
        char const* place; // expected start of the message after the file name
        char const* fragment; // somewhere in the message
    };
    // Frames count from 1, so a clip of 3 frames accepts keys at 1 to 3. Where the range matters
    // the fragment includes it; elsewhere it is just the offending value. The garbage file expects
    // only a colon, which leaves its line open, and the misspelt "sclae" is the unknown attribute
    // that has to be reported.
    constexpr Case cases[] = {
        { "unclosed-tag.xml", ":3:", "not well-formed XML" },
        { "truncated.xml", ":2:", "not well-formed XML" },
        { "garbage.xml", ":", "not well-formed XML" },
        { "empty.xml", ":1:", "No document element found" },
        { "wrong-root.xml", ":1:", "not <clip>" },
        { "two-roots.xml", ":2:", "more than one root element" },
        { "root-attribute.xml", ":1:", "has no attribute \"name\"" },
        { "bad-number.xml", ":5:", "x=\"12px\" is not a number" },
        { "not-finite.xml", ":2:", "alpha=\"nan\" is not a number" },
        { "zero-frames.xml", ":1:", "frames=\"0\" is not a whole number from 1 to 10000" },
        { "huge-frames.xml", ":1:", "frames=\"99999999\"" },
        { "fractional-frames.xml", ":1:", "frames=\"2.5\"" },
        { "key-past-end.xml", ":2:", "f=\"5\" is not a whole number from 1 to 3" },
        { "duplicate-key.xml", ":2:", "two keys at frame 2" },
        { "key-without-frame.xml", ":2:", "needs an f attribute" },
        { "unknown-ease.xml", ":2:", "ease=\"bounce\" is not an ease" },
        { "empty-key.xml", ":2:", "sets nothing" },
        { "bad-colour.xml", ":2:", "tint=\"#12345\" is not a colour #RRGGBB" },
        { "bad-flag.xml", ":2:", "visible=\"yes\" is not 0 or 1" },
        { "unknown-element.xml", ":2:", "<button> is not a layout element" },
        { "unknown-attribute.xml", ":2:", "has no attribute \"sclae\"" },
        { "from-after-to.xml", ":2:", "from=\"20\" comes after to=\"10\"" },
        { "to-past-end.xml", ":2:", "to=\"31\" is not a whole number from 1 to 30" },
        { "key-on-root.xml", ":2:", "keys animate children only" },
        { "ref-with-children.xml", ":2:", "<shape> cannot stand inside <clip>" },
        { "symbol-without-src.xml", ":2:", "needs a src attribute" },
        { "rect-without-height.xml", ":2:", "needs w and h" },
        { "negative-width.xml", ":2:", "w=\"-4\" is not a number of 0 or more" },
        { "scale-and-sx.xml", ":2:", "sets scale and sx/sy together" },
        { "stray-text.xml", ":1:", "stray text \"hello\"" },
        { "bad-align.xml", ":2:", "align=\"middle\" is not left, center or right" },
        { "bad-maxchars.xml", ":2:", "maxchars=\"-1\"" },
        { "deep-nesting.xml", ":2:", "nests deeper than 32 clips" },
        { "too-much-animation.xml", ":1:", "animates too much" },
    };
    for (auto const& c : cases) {
        // Used both to find the file and as the name given to the parser, so the messages can be
        // compared without the data folder's full path.
        std::string where = std::string("malformed/") + c.file;
        auto parsed = parse_layout(slurp(data + "/" + where), where);
        // Stops before error() is read, which is valid only when the parse has failed.
        ASSERT_FALSE(parsed) << where;
        std::string const& message = parsed.error().message;
        EXPECT_TRUE(message.starts_with(where + c.place)) << message;
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    }
}

TEST(LayoutParse, ReadsElementsAndTheirAttributes)
{
    auto parsed = parse_layout(R"(<clip frames="4" autoplay="0">
  <shape name="box" x="10" y="-2.5" alpha="0.25" tint="#102030" mouse="0">
    <rect w="8" h="6"/>
    <rect x="1" y="2" w="3" h="4" radius="1.5" color="#FF0000" alpha="0.5"/>
    <ellipse w="2" h="2" color="#00FF00"/>
  </shape>
  <text name="t" w="300" h="50" size="18" spacing="1" leading="4" bold="1" color="#CACBCD" align="right"
        type="input" restrict="0-9" maxchars="6" multiline="1" autosize="1" selectable="1">
    邮政编码
  </text>
  <clip name="inner" frames="2" autoplay="0" scale="2"><picture src="pic/dot.png" smoothing="0"/></clip>
  <clip name="ref" ref="Button" tintamount="0.3" visible="0"/>
</clip>)",
        "inline.xml");
    ASSERT_TRUE(parsed) << parsed.error().message;
    // Refers into the parsed result, which therefore has to stay alive for the rest of the test.
    LayoutClip const& root = **parsed;
    EXPECT_EQ(root.frames, 4);
    EXPECT_EQ(root.autoplay, Autoplay::Stop);
    EXPECT_EQ(root.tracks, nullptr) << "nothing is keyed";
    ASSERT_EQ(root.children.size(), 4u);

    LayoutNode const& box = root.children[0];
    EXPECT_EQ(box.kind, LayoutKind::Shape);
    EXPECT_EQ(box.line, 2);
    EXPECT_EQ(box.common.name, "box");
    EXPECT_EQ(box.common.x, 10);
    EXPECT_EQ(box.common.y, -2.5);
    EXPECT_EQ(box.common.alpha, 0.25);
    EXPECT_EQ(box.common.tint, (Tint { Color::hex(0x102030), 1 })) << "a tint colour alone tints wholly";
    EXPECT_FALSE(box.common.mouse_enabled);
    // has() tells an attribute that was written from one left at its default, which the value
    // alone cannot show.
    EXPECT_TRUE(box.common.has(LayoutField::X));
    EXPECT_FALSE(box.common.has(LayoutField::Rotation));
    ASSERT_EQ(box.fills.size(), 3u);
    // Fills keep the order of the document. The first sets only its size and so gets the defaults,
    // black and opaque; a radius is what turns a rect into a RoundRect.
    EXPECT_EQ(box.fills[0].figure, Shape::Figure::Rect);
    EXPECT_EQ(box.fills[0].color, Color::hex(0));
    EXPECT_EQ(box.fills[0].alpha, 1);
    EXPECT_EQ(box.fills[1].figure, Shape::Figure::RoundRect);
    EXPECT_EQ(box.fills[1].radius, 1.5);
    EXPECT_EQ(box.fills[1].rect.h, 4);
    EXPECT_EQ(box.fills[1].alpha, 0.5);
    EXPECT_EQ(box.fills[2].figure, Shape::Figure::Ellipse);

    LayoutText const& t = root.children[1].text;
    EXPECT_EQ(t.text, "邮政编码") << "white space around the text is dropped";
    EXPECT_EQ(t.type, TextKind::Input);
    EXPECT_EQ(t.align, TextAlign::Right);
    EXPECT_EQ(t.style.size, 18);
    EXPECT_EQ(t.style.letter_spacing, 1);
    EXPECT_EQ(t.style.leading, 4);
    EXPECT_TRUE(t.style.bold);
    EXPECT_EQ(t.color, Color::hex(0xCACBCD));
    EXPECT_EQ(t.width, 300);
    EXPECT_EQ(t.height, 50);
    EXPECT_EQ(t.restrict, "0-9");
    EXPECT_EQ(t.max_chars, 6);
    EXPECT_TRUE(t.multiline && t.auto_size && t.selectable);

    LayoutNode const& inner = root.children[2];
    EXPECT_EQ(inner.kind, LayoutKind::Clip);
    EXPECT_EQ(inner.autoplay, Autoplay::Stop);
    // The single scale attribute sets both axes; giving it together with sx or sy is an error, as
    // the table above shows.
    EXPECT_EQ(inner.common.scale_x, 2);
    EXPECT_EQ(inner.common.scale_y, 2);
    // A clip written in place carries its own content, with its own frame count and children.
    ASSERT_NE(inner.clip, nullptr);
    EXPECT_EQ(inner.clip->frames, 2);
    ASSERT_EQ(inner.clip->children.size(), 1u);
    EXPECT_EQ(inner.clip->children[0].kind, LayoutKind::Picture);
    EXPECT_EQ(inner.clip->children[0].src, "pic/dot.png");
    EXPECT_FALSE(inner.clip->children[0].smoothing);

    LayoutNode const& ref = root.children[3];
    // A ref attribute makes the clip an Instance of a library entry, whose name goes into src.
    // Nothing was said about autoplay, so it stays Inherit, unlike the Stop that autoplay="0"
    // gives.
    EXPECT_EQ(ref.kind, LayoutKind::Instance);
    EXPECT_EQ(ref.src, "Button");
    EXPECT_EQ(ref.autoplay, Autoplay::Inherit);
    // An amount without a colour is kept as given, whereas a colour without an amount counted as 1
    // above.
    EXPECT_EQ(ref.common.tint.amount, 0.3);
    EXPECT_FALSE(ref.common.visible);
}

// Cutting a well-formed file anywhere before its end, or damaging bytes in it,
// must give an error that names the file (or, for harmless damage, a layout),
// never a crash.
TEST(LayoutParse, DamagedFilesFailCleanly)
{
    std::string const where = "library/Dialog.xml";
    std::string const xml = slurp(data + "/package/" + where);
    // The intact file must parse first; otherwise the failures below would say nothing about the
    // cuts.
    ASSERT_TRUE(parse_layout(xml, where));
    // Cuts stop short of the last '>', because a file that lacks only the white space after it is
    // still complete.
    std::size_t end = xml.rfind('>');
    for (std::size_t n = 0; n < end; ++n) {
        // The view cuts the text without copying it for every length.
        auto parsed = parse_layout(std::string_view(xml).substr(0, n), where);
        ASSERT_FALSE(parsed) << "prefix of " << n << " bytes";
        ASSERT_TRUE(parsed.error().message.starts_with(where)) << parsed.error().message;
    }
    char const damage[] = { '<', '>', '"', '&', '\0', '9', '-', '/', '\xff' };
    // Steps of 7 against 9 damage bytes share no factor, so the choice runs through all nine
    // before it repeats: index 0, 7, 5, 3, 1, 8, 6, 4, 2. The list is a plain array of characters
    // without a terminator, so sizeof is exactly 9.
    for (std::size_t i = 0; i < xml.size(); i += 7) {
        std::string broken = xml;
        broken[i] = damage[i % sizeof damage];
        auto parsed = parse_layout(broken, where);
        // A changed byte inside a name or a number can leave a valid layout, so success is
        // accepted and only the form of an error is checked.
        if (!parsed) {
            ASSERT_TRUE(parsed.error().message.starts_with(where)) << parsed.error().message;
        }
    }
}

} // namespace
} // namespace sp
