// Known SHA-256 vectors, pinning the digest call the app checks packages with.

#include "platform/core/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sp {
namespace {

struct Vector {
    char const* name;
    std::string message;
    char const* digest;
};

// The test of finish() picks "abc" by its index, 1, so new vectors belong at the end.
std::vector<Vector> const vectors = {
    { "empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { "abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    { "two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    { "million a", std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
};

TEST(Sha256, KnownVectorsWholeAndInPieces)
{
    for (auto const& v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Sha256::hex(Sha256::of(v.message)), v.digest);

        // Pieces of awkward sizes cross every block boundary differently.
        Sha256 hash;
        std::size_t at = 0, piece = 1;
        // The empty message skips this loop, so finish() is also tried without any update.
        while (at < v.message.size()) {
            std::size_t take = std::min(piece, v.message.size() - at);
            hash.update(v.message.data() + at, take);
            at += take;
            // Gives the sizes 1, 8, 57, 7, 50 and so on. The remainder is at most 130, so a piece
            // stays between 1 and 131; it is never zero, which would keep the loop from ending.
            piece = piece * 7 % 131 + 1;
        }
        EXPECT_EQ(Sha256::hex(hash.finish()), v.digest);
    }
}

TEST(Sha256, FinishStartsANewMessage)
{
    Sha256 hash;
    hash.update("garbage");
    (void)hash.finish();
    // If finish() left any state behind, "garbage" would still be part of this digest.
    hash.update("abc");
    EXPECT_EQ(Sha256::hex(hash.finish()), vectors[1].digest);
}

} // namespace
} // namespace sp
