/*
 * Turns passwords into self-describing Argon2id strings and checks them, and makes and compares
 * hex tokens. add_operator checks the length, then stores what hash_password returns.
 * password_matches reads the cost and salt back out of that string, so changing the cost constants
 * leaves stored hashes usable.
 */
#include "server/admin/passwords.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

namespace starpick::server::admin {

namespace {

// The cost of one hash: 19 MiB of memory, two passes, one lane; a sign-in
// takes some tens of milliseconds, a guess as long.
constexpr std::uint32_t passes = 2;
constexpr std::uint32_t memory_kib = 19 * 1024;
constexpr std::uint32_t lanes = 1;
constexpr std::size_t salt_bytes = 16;
constexpr std::size_t hash_bytes = 32;

} // namespace

sp::Result<std::string> hash_password(std::string_view password)
{
    unsigned char salt[salt_bytes];
    if (RAND_bytes(salt, sizeof salt) != 1)
        return sp::failure("password", "the random generator failed");
    std::size_t length = argon2_encodedlen(passes, memory_kib, lanes, salt_bytes, hash_bytes, Argon2_id);
    std::vector<char> encoded(length);
    int rc = argon2id_hash_encoded(passes, memory_kib, lanes, password.data(), password.size(), salt, sizeof salt,
        hash_bytes, encoded.data(), encoded.size());
    if (rc != ARGON2_OK)
        return sp::failure("password", argon2_error_message(rc));
    // argon2_encodedlen counts the closing null, so the text is read up to it; building from the
    // whole vector would carry the null into storage.
    return std::string(encoded.data());
}

sp::Result<void> add_operator(OperatorStorage& storage, std::string_view name, std::string_view password)
{
    if (password.size() < min_password_bytes)
        return sp::failure("operator", "the password needs at least " + std::to_string(min_password_bytes) + " bytes");
    std::string hash = SP_TRY(hash_password(password));
    return storage.set_operator(name, hash);
}

bool password_matches(std::string_view encoded, std::string_view password)
{
    // Text of another form is refused here, before the cost of a hash is paid.
    if (!encoded.starts_with("$argon2id$"))
        return false;
    // The C function reads up to a null, which a string_view need not have.
    std::string terminated(encoded);
    return argon2id_verify(terminated.c_str(), password.data(), password.size()) == ARGON2_OK;
}

sp::Result<std::string> random_token(std::size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        return sp::failure("token", "the random generator failed");
    constexpr std::string_view hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    // The high half goes first: 0x3A gives "3", then "a".
    for (unsigned char byte : raw) {
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

bool same_secret(std::string_view a, std::string_view b)
{
    // The sizes must match first, since CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace starpick::server::admin
