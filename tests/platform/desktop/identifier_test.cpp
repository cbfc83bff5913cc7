/*
 * Checks where DesktopIdentifier takes its answer from: a given string as it stands, else the
 * digits kept in its file, else new digits, made from the seed if there is one and then stored. An
 * extension set as absent outranks even a given string. Each test works in temporary folders of
 * its own, so what it finds on disk is only what it caused to be there.
 */
#include "platform/desktop/desktop_identifier.h"
#include "platform/desktop/file_io.h"
#include "tests/platform/desktop/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace sp {
namespace {

using Kind = IdentifierReply::Kind;

// regex_match takes the whole string, so one digit more or a trailing newline fails; the first
// digit is never zero.
bool fifteen_digits(std::string const& s) { return std::regex_match(s, std::regex("[1-9][0-9]{14}")); }

TEST(DesktopIdentifier, GivenIdentifierIsAnsweredAsIs)
{
    test::TempFolder data;
    DesktopIdentifier id({ data.path(), std::string("A-1 x"), std::nullopt, ExtensionPresence::Present });
    auto reply = id.getsn(1);
    EXPECT_EQ(reply.kind, Kind::Text);
    EXPECT_EQ(reply.text, "A-1 x");
    EXPECT_FALSE(read_whole_file(id.stored_path()).ok()) << "a given identifier is not stored";
}

TEST(DesktopIdentifier, GeneratedIdentifierIsKeptAndReused)
{
    test::TempFolder data;
    std::string first;
    {
        // The block destroys this object before the next one is made, so the second can learn the
        // value only from the file.
        DesktopIdentifier id({ data.path(), std::nullopt, std::nullopt, ExtensionPresence::Present });
        auto reply = id.getsn(1);
        ASSERT_EQ(reply.kind, Kind::Text);
        first = reply.text;
        EXPECT_TRUE(fifteen_digits(first)) << first;
        EXPECT_EQ(id.getsn(1).text, first);
        EXPECT_EQ(*read_whole_file(id.stored_path()), first + "\n");
        // The identifier is the user's credential: only the user may read it.
        struct stat info { };
        ASSERT_EQ(::stat(id.stored_path().c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((data.path() + "/private").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // A later start, even with a seed, reuses what was kept.
    DesktopIdentifier again({ data.path(), std::nullopt, std::uint64_t(42), ExtensionPresence::Present });
    EXPECT_EQ(again.getsn(1).text, first);
}

TEST(DesktopIdentifier, SeedMakesTheSameIdentifierAndABrokenFileIsReplaced)
{
    test::TempFolder a, b;
    // Separate folders: the two can agree only through the seed, not through a shared file.
    DesktopIdentifier one({ a.path(), std::nullopt, std::uint64_t(7), ExtensionPresence::Present });
    DesktopIdentifier two({ b.path(), std::nullopt, std::uint64_t(7), ExtensionPresence::Present });
    std::string seeded = one.getsn(1).text;
    EXPECT_TRUE(fifteen_digits(seeded)) << seeded;
    EXPECT_EQ(two.getsn(1).text, seeded);
    EXPECT_NE(DesktopIdentifier::digits_from_seed(8), seeded);

    test::TempFolder c;
    // Must be the path stored_path() gives; written elsewhere, the bad content would go unread and
    // the test would still pass.
    ASSERT_TRUE(write_file_atomically(c.path() + "/private/device-id", "not digits\n").ok());
    DesktopIdentifier three({ c.path(), std::nullopt, std::uint64_t(7), ExtensionPresence::Present });
    EXPECT_EQ(three.getsn(1).text, seeded);
    EXPECT_EQ(*read_whole_file(three.stored_path()), seeded + "\n");
}

TEST(DesktopIdentifier, AbsentExtensionAnswersAbsent)
{
    test::TempFolder data;
    DesktopIdentifier id({ data.path(), std::string("123"), std::nullopt, ExtensionPresence::Absent });
    auto reply = id.getsn(1);
    EXPECT_EQ(reply.kind, Kind::Absent);
    EXPECT_EQ(reply.text, "");
}

} // namespace
} // namespace sp
