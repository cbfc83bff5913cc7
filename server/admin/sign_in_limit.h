// Limits guessing at the sign-in: failed attempts are counted per account and
// per address in the storage (so across every server on the database). An
// address that failed five times within a minute is refused for every
// account without looking at the password. An account that failed five
// times within a minute is slowed, not locked: only addresses without a
// failure of their own in that minute are checked, each once, so guesses
// from anywhere stay slow and nobody can lock its operator out. Both last
// until the oldest of those failures is a minute old.
#pragma once

#include "base/result.h"
#include "server/clock.h"
#include "server/storage.h"

#include <string_view>

namespace starpick::server::admin {

class SignInLimit {
public:
    static constexpr int failures_allowed = 5;
    static constexpr UnixSeconds window_seconds = 60;

    explicit SignInLimit(ConsoleSessionStorage& storage);

    // True when an attempt for `account` from `address` may be checked now.
    sp::Result<bool> allows(std::string_view account, std::string_view address, UnixSeconds now);
    // Counts a wrong password (or an unknown account).
    sp::Result<void> failed(std::string_view account, std::string_view address, UnixSeconds now);
    // Forgets the account's failures after a good password; the address keeps its own.
    sp::Result<void> succeeded(std::string_view account);

private:
    ConsoleSessionStorage& m_storage;
};

} // namespace starpick::server::admin
