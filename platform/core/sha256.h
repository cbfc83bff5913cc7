#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sp {

// SHA-256, fed in pieces: the digests of downloaded packages. Computed by
// libcrypto's EVP digest (sha256.cpp), the same code the content server
// digests its packages with; the browser build, which has no libcrypto,
// computes it with its own code (platform/web/sha256.cpp), the build picking
// one. Both share sha256_common.cpp.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256 const&) = delete;
    Sha256& operator=(Sha256 const&) = delete;

    // Adds bytes to the message.
    void update(void const* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // Ends the message and returns its digest; the object starts a new message afterwards.
    Digest finish();

    // The digest of one whole message.
    static Digest of(std::string_view bytes);
    // A digest as 64 lower-case hexadecimal digits.
    static std::string hex(Digest const& digest);

private:
    void start();

    // The digest in progress, as the implementation keeps it.
    struct Context;
    Context* m_context;
};

} // namespace sp
