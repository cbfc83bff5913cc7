#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sp {

// SHA-256 (FIPS 180-4), fed in pieces: the digests of downloaded packages.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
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
    void reset();
    void compress(std::uint8_t const* block);

    std::array<std::uint32_t, 8> m_state {};
    std::array<std::uint8_t, 64> m_block {};
    std::size_t m_block_used { 0 };
    std::uint64_t m_total_bytes { 0 };
};

} // namespace sp
