// Limits guessing at the sign-in: failed attempts are counted per account and
// per address, and once either has failed five times within a minute further
// attempts are refused without looking at the password, until the oldest of
// those failures is a minute old.
#pragma once

#include "server/clock.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace starpick::server::admin {

class SignInLimit {
public:
    static constexpr int failures_allowed = 5;
    static constexpr UnixSeconds window_seconds = 60;

    // True when an attempt for `account` from `address` may be checked now.
    bool allows(std::string_view account, std::string_view address, UnixSeconds now);
    // Counts a wrong password (or an unknown account).
    void failed(std::string_view account, std::string_view address, UnixSeconds now);
    // Forgets the account's failures after a good password; the address keeps its own.
    void succeeded(std::string_view account);

private:
    // The failures of one key within the window, oldest first.
    std::deque<UnixSeconds>& failures_of(std::string const& key, UnixSeconds now);
    void drop_stale(UnixSeconds now);

    std::mutex m_mutex {};
    std::unordered_map<std::string, std::deque<UnixSeconds>> m_failures {};
};

} // namespace starpick::server::admin
