// Operator passwords as Argon2id hashes, and the random tokens of console
// sessions, from the operating system's generator.
#pragma once

#include "base/result.h"
#include "server/storage.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace starpick::server::admin {

// An Argon2id hash of `password` with a fresh salt, in the encoded form
// "$argon2id$v=19$m=...,t=...,p=...$salt$hash" that carries its own parameters.
sp::Result<std::string> hash_password(std::string_view password);

// True when `password` is the one `encoded` was made from; false for any
// other password and for a text that is no encoded hash.
bool password_matches(std::string_view encoded, std::string_view password);

inline constexpr std::size_t min_password_bytes = 8;

// Stores operator `name` with an Argon2id hash of `password` (at least
// min_password_bytes long), replacing the hash of an operator of that name.
sp::Result<void> add_operator(OperatorStorage& storage, std::string_view name, std::string_view password);

// `bytes` random bytes from the operating system's generator, as lower-case hex.
sp::Result<std::string> random_token(std::size_t bytes);

// True when `a` and `b` are equal, in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

} // namespace starpick::server::admin
