/*
 * Reads pictures, vector art and plain files from a small package folder through Assets, and
 * checks the results and the failures. Each request names a file relative to the package; the path
 * is checked first, then the file is read and, for art, decoded. Failures come back as values
 * whose message begins with the relative path. Decoded pictures and vector art are kept by the
 * Assets object, so asking again gives the same object.
 */
#include "platform/assets/assets.h"
#include "platform/assets/image_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sp {
namespace {

// The macro has to expand to a string literal, because it is joined with the folder name at
// compile time.
std::string const package = STARPICK_ASSETS_TEST_DATA "/package";

TEST(AssetsPaths, RefusesPathsThatLeaveThePackage)
{
    struct Case {
        char const* relative;
        bool inside;
    };
    // A ".." is refused only as a whole path part, so "a..b" passes, while "pic/.." fails although
    // it would merely lead back to the package folder. Backslashes are refused altogether, which
    // stops them from acting as separators on Windows.
    constexpr Case cases[] = {
        { "pic/dot.png", true },
        { "modules/pages/p2_1-480-800.xml", true },
        { "a..b/c.txt", true },
        { "./pic/dot.png", true },
        { "", false },
        { "/etc/passwd", false },
        { "..", false },
        { "../secret", false },
        { "pic/../../secret", false },
        { "pic/..", false },
        { "pic\\dot.png", false },
        { "..\\secret", false },
    };
    // The root is given with a closing slash here and without one elsewhere; the expected paths
    // have a single slash at the join.
    Assets assets(package + "/");
    for (auto const& c : cases) {
        std::string path = assets.path_of(c.relative);
        // An accepted path is appended as written, so "./" stays in it. A refused one gives an
        // empty string.
        if (c.inside)
            EXPECT_EQ(path, package + "/" + c.relative) << c.relative;
        else
            EXPECT_EQ(path, "") << c.relative;
    }
}

TEST(AssetsRead, ReadsWholeFilesAndNamesThePlaceOfFailures)
{
    Assets assets(package);
    auto svg = assets.read("art/sized.svg");
    ASSERT_TRUE(svg) << svg.error().message;
    EXPECT_TRUE(svg->starts_with("<svg"));
    // The closing line break is part of the expected text: read() must return the bytes up to the
    // very end and trim nothing.
    EXPECT_TRUE(svg->ends_with("</svg>\n"));
    EXPECT_TRUE(assets.exists("art/sized.svg"));

    auto missing = assets.read("pic/none.jpg");
    ASSERT_FALSE(missing);
    // The message gives the path as it was asked for, without the folder the package lies in.
    EXPECT_EQ(missing.error().message, "pic/none.jpg: no such file");
    EXPECT_FALSE(assets.exists("pic/none.jpg"));

    EXPECT_FALSE(assets.exists("pic")) << "a folder is not a package file";
    auto escaping = assets.read("../assets_test.cpp");
    ASSERT_FALSE(escaping);
    // A path that leaves the package has a message of its own, distinct from that of a missing
    // file.
    EXPECT_EQ(escaping.error().message, "../assets_test.cpp: not a path inside the package");
    EXPECT_FALSE(assets.exists("../CMakeLists.txt"));
}

TEST(AssetsImage, DecodesPngWithStraightAlpha)
{
    Assets assets(package);
    auto image = assets.image("pic/dot.png");
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ((*image)->width(), 2);
    ASSERT_EQ((*image)->height(), 2);
    // pixel() packs red, green, blue and alpha from the highest byte to the lowest, so opaque red
    // is 0xFF0000FF.
    EXPECT_EQ((*image)->pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ((*image)->pixel(1, 0), 0x00FF0080u) << "half-transparent green stays unmultiplied";
    // Fully transparent, yet its blue is still there. Multiplying the colours by alpha would have
    // turned it into 0.
    EXPECT_EQ((*image)->pixel(0, 1), 0x0000FF00u);
    EXPECT_EQ((*image)->pixel(1, 1), 0xFFFFFFFFu);

    auto again = assets.image("pic/dot.png");
    ASSERT_TRUE(again);
    // Compares the pointers, not the pixels: a second decode would give an equal picture at
    // another address.
    EXPECT_EQ(again->get(), image->get()) << "decoded pictures are cached";
}

TEST(AssetsImage, DecodesJpeg)
{
    Assets assets(package);
    auto image = assets.image("pic/solid.jpg");
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ((*image)->width(), 8);
    EXPECT_EQ((*image)->height(), 8);
    std::uint32_t p = (*image)->pixel(4, 4);
    // JPEG loses precision, so each colour may be off by 3. The format has no alpha, so that byte
    // must be exactly 0xFF.
    EXPECT_NEAR(double(p >> 24), 200, 3);
    EXPECT_NEAR(double((p >> 16) & 0xFF), 100, 3);
    EXPECT_NEAR(double((p >> 8) & 0xFF), 50, 3);
    EXPECT_EQ(p & 0xFF, 0xFFu);
}

TEST(AssetsImage, BadPicturesAreErrors)
{
    struct Case {
        char const* file;
        char const* message_start;
    };
    // The kind of picture is told from the content, not the extension: a .jpg without picture data
    // is rejected as such, while the cut PNG is recognised and fails later, in decoding.
    constexpr Case cases[] = {
        { "pic/not-a-picture.jpg", "pic/not-a-picture.jpg: not a JPEG or PNG picture" },
        { "pic/truncated.png", "pic/truncated.png: cannot decode picture" },
        { "art/sized.svg", "art/sized.svg: not a JPEG or PNG picture" },
        { "pic/none.png", "pic/none.png: no such file" },
    };
    Assets assets(package);
    for (auto const& c : cases) {
        auto image = assets.image(c.file);
        ASSERT_FALSE(image) << c.file;
        // Only the start is compared, which leaves room for further detail after it.
        EXPECT_TRUE(image.error().message.starts_with(c.message_start)) << image.error().message;
    }
    // Calls the decoder directly with no bytes. The name given is used for the message, so no such
    // file is needed.
    auto empty = decode_image("", "pic/empty.png");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "pic/empty.png: empty file");
}

TEST(AssetsVectorArt, ReadsTheViewBoxOrTheSize)
{
    Assets assets(package);
    auto panel = assets.vector_art("art/panel.svg");
    ASSERT_TRUE(panel) << panel.error().message;
    Rect box = (*panel)->view_box();
    // The origin of the view box may be negative and must come through unchanged, since the
    // artwork is centred on 0, 0.
    EXPECT_EQ(box.x, -200);
    EXPECT_EQ(box.y, -100);
    EXPECT_EQ(box.w, 400);
    EXPECT_EQ(box.h, 200);
    EXPECT_EQ((*panel)->source(), "art/panel.svg");
    EXPECT_NE((*panel)->svg().find("<rect"), std::string::npos);

    auto sized = assets.vector_art("art/sized.svg");
    ASSERT_TRUE(sized) << sized.error().message;
    // Without a viewBox the box starts at 0, 0 and takes its size from the width and height
    // attributes.
    EXPECT_EQ((*sized)->view_box().x, 0);
    EXPECT_EQ((*sized)->view_box().w, 40);
    EXPECT_EQ((*sized)->view_box().h, 30);

    auto again = assets.vector_art("art/panel.svg");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), panel->get()) << "vector art is cached";
}

TEST(AssetsVectorArt, BadDocumentsAreErrors)
{
    struct Case {
        char const* file;
        char const* message_start;
    };
    // Each case fails at a different stage: reading the file, parsing the XML, checking the root
    // element, and finding a usable size.
    constexpr Case cases[] = {
        { "art/no-size.svg", "art/no-size.svg: no viewBox and no width and height" },
        { "art/bad-box.svg", "art/bad-box.svg: viewBox \"0 0 ten 10\" is not four numbers" },
        { "art/not-svg.svg", "art/not-svg.svg: root element is not svg" },
        { "art/unclosed.svg", "art/unclosed.svg: not well-formed XML" },
        { "art/missing.svg", "art/missing.svg: no such file" },
    };
    Assets assets(package);
    for (auto const& c : cases) {
        auto art = assets.vector_art(c.file);
        ASSERT_FALSE(art) << c.file;
        EXPECT_TRUE(art.error().message.starts_with(c.message_start)) << art.error().message;
    }
    // A box without width has no area to scale from, and "10em" depends on a font size that is not
    // known here, so both are errors and not guesses.
    EXPECT_FALSE(svg_view_box(R"(<svg viewBox="0 0 0 10"/>)", "zero.svg"));
    EXPECT_FALSE(svg_view_box(R"(<svg width="10em" height="10"/>)", "em.svg"));
}

} // namespace
} // namespace sp
