/*
 * Saves images as PNG and reads them back through decode_image to check that no pixel changes,
 * then checks that a failed save reports an error and leaves no file. Each test works in its own
 * scratch directory and removes it at the end.
 */
#include "platform/render/image_io.h"

#include "platform/assets/image_decode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sp {
namespace {

// The test's name keeps the directories apart, and leftovers of an earlier run are cleared first.
std::filesystem::path scratch_dir()
{
    auto dir = std::filesystem::temp_directory_path()
        / ("starpick-image-io-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(ImageIo, PngKeepsEveryPixelIncludingAlpha)
{
    auto dir = scratch_dir();
    std::vector<std::uint8_t> px;
    // All values stay within 0 to 255. The first pixel has alpha 0 but blue 255, so colour under
    // full transparency must survive too.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int v : { x * 50, y * 100, 255 - x * 40, (x + y) * 30 })
                px.push_back(static_cast<std::uint8_t>(v));
    Image image(5, 3, px);
    auto path = (dir / "shot.png").string();
    auto saved = save_png(image, path);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto back = decode_image(bytes.str(), "shot.png");
    ASSERT_TRUE(back.ok()) << back.error().message;
    ASSERT_EQ((*back)->width(), 5);
    ASSERT_EQ((*back)->height(), 3);
    EXPECT_EQ((*back)->rgba(), px);
    std::filesystem::remove_all(dir);
}

TEST(ImageIo, FailedWriteNamesThePathAndLeavesNoFile)
{
    auto dir = scratch_dir();
    auto path = (dir / "missing-folder" / "shot.png").string();
    auto saved = save_png(Image(2, 2, std::vector<std::uint8_t>(16, 7)), path);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().message.find(path), std::string::npos) << saved.error().message;
    // The missing parent folder is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));

    // An image without pixels is refused before any file appears.
    auto empty = save_png(Image(0, 0, {}), (dir / "empty.png").string());
    EXPECT_FALSE(empty.ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace sp
