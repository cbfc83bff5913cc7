/*
 * Checks the update functions against literal inputs: version text to number and order, XML reply
 * to fields, and package bytes to digest match. The looped checks print the row's input or the
 * error text, so a failing row can be told from the others.
 */
#include "platform/core/sha256.h"
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

TEST(Version, ComparisonTable)
{
    struct Case {
        char const* version;
        unsigned number;
        bool newer; // than "1.2.3"
    };
    // Both expectations follow from the joined digits, not from comparing piece by piece: "0.9.9"
    // joins to "099", reads as 99 and stays below 123. "1..4" still has three pieces, the middle
    // one empty, and gives 14.
    constexpr Case cases[] = {
        { "1.2.4", 124, true },
        { "1.2.3", 123, false },
        { "1.10.0", 1100, true },
        { "1.1.10", 1110, true },
        { "0.9.9", 99, false },
        { "2.0", 0, false },
        { "1.2.3.9", 123, false },
        { "", 0, false },
        // White space around the joined number is allowed, inside it is not.
        { " 1.2.4\n", 124, true },
        { "1. 2.4", 0, false },
        { "1.2.x", 0, false },
        { "-1.2.4", 0, false },
        { "1..4", 14, false },
        // Too large to compare: counts as no version at all.
        { "99999.99999.99999", 0, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(version_number(c.version), c.number) << '"' << c.version << '"';
        EXPECT_EQ(is_newer(c.version, "1.2.3"), c.newer) << '"' << c.version << '"';
    }
    // Ties the app's own version to 123, so raising it means changing this line too. The rows
    // above compare with a literal and stay valid.
    EXPECT_EQ(version_number(sp::app_version), 123u);
}

TEST(Manifest, ReadsTheThreeChildrenOfAnyRootAndTheOptionalDigest)
{
    // The platform number must pick apkPath2014 over its 2013 sibling, and the white space around
    // the address must be gone.
    auto m = read_manifest("<anything><other>x</other><version>1.2.4</version><gamename>摘星星</gamename>"
                           "<apkPath2013>http://old</apkPath2013><apkPath2014> http://dl.test/a.apk\n</apkPath2014>"
                           "<apkSha256>ABC</apkSha256></anything>",
        "2014");
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->version, "1.2.4");
    EXPECT_EQ(m->gamename, "摘星星");
    EXPECT_EQ(m->apkPath, "http://dl.test/a.apk");
    EXPECT_EQ(m->apkSha256, "ABC");

    auto bare = read_manifest("<versions/>", "2014");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->version, "");
    EXPECT_EQ(bare->gamename, "");
    EXPECT_EQ(bare->apkPath, "");
    EXPECT_FALSE(bare->apkSha256);

    // The reference server sends an empty digest when it has no package.
    auto empty_digest = read_manifest("<versions><apkSha256></apkSha256></versions>", "2014");
    ASSERT_TRUE(empty_digest);
    EXPECT_FALSE(empty_digest->apkSha256);
}

TEST(Manifest, RepliesThatAreNotXmlAreErrorsNamingTheManifest)
{
    for (char const* reply : { "", "<versions><version>1.2.4</version>", "not xml at all", "<a></b>" }) {
        auto m = read_manifest(reply, "2014");
        ASSERT_FALSE(m) << '"' << reply << '"';
        // A backward search from position 0 can match only at the start, which makes this a prefix
        // test.
        EXPECT_EQ(m.error().message.rfind("manifest: ", 0), 0u) << m.error().message;
    }
}

TEST(Manifest, DigestMatchesInEitherCase)
{
    std::string body = "package bytes";
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    std::string hex = sp::Sha256::hex(sp::Sha256::of(body));
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string expected;
        bool matches;
    };
    // The 63-digit row fails on length alone. The row after it keeps the length and swaps the last
    // digit for one sure to differ, so the comparison has to reach the final character.
    Case const cases[] = {
        { hex, true },
        { upper, true },
        { " " + hex + "\n", true },
        { hex.substr(0, 63), false },
        { hex.substr(0, 63) + (hex.back() == '0' ? "1" : "0"), false },
        { sp::Sha256::hex(sp::Sha256::of("other bytes")), false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(digest_matches(bytes, c.expected), c.matches) << '"' << c.expected << '"';
    // No bytes at all still have a digest, that of the empty text.
    EXPECT_TRUE(digest_matches({}, sp::Sha256::hex(sp::Sha256::of(""))));
}

} // namespace
} // namespace starpick
