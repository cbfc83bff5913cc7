// What the two digests share (libcrypto's on the desktop, the browser build's
// own): the digest of one whole message and its hexadecimal form.

#include "platform/core/sha256.h"

namespace sp {

Sha256::Digest Sha256::of(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string Sha256::hex(Digest const& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

} // namespace sp
