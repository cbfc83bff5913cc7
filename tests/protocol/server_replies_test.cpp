// The fixtures in data/server/ are the reference server's replies byte for
// byte: when the server's reply writer changes, this test names the fixture
// that no longer matches, so the app's reader tests never read stale bytes.
#include "tests/protocol/server_replies.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace starpick {
namespace {

TEST(ServerReplies, FixturesAreWhatTheServerWrites)
{
    for (auto const& reply : testing::server_replies()) {
        std::ifstream in(std::string(PROTOCOL_TEST_DATA) + "/server/" + reply.file, std::ios::binary);
        ASSERT_TRUE(in) << reply.file;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str(), reply.bytes) << reply.file;
    }
}

} // namespace
} // namespace starpick
