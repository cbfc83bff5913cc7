// The console's signed-in sessions: a random token in a cookie names one,
// which carries its operator, its CSRF token and when it was last used. They
// are kept in the storage under a hash of the token, so every server on the
// database knows them and a stolen copy of the database opens none.
#pragma once

#include "base/result.h"
#include "server/clock.h"
#include "server/storage.h"

#include <optional>
#include <string>
#include <string_view>

namespace starpick::server::admin {

struct ConsoleSession {
    std::string token {}; // the cookie's value
    std::string account {}; // the operator signed in
    std::string csrf {}; // sent back with every change
    std::string notice {}; // left by the change before, shown once
};

class SessionTable {
public:
    // Sessions end after `idle_seconds` without a request.
    SessionTable(ConsoleSessionStorage& storage, UnixSeconds idle_seconds);

    // Opens a session for `account` with fresh tokens.
    sp::Result<ConsoleSession> open(std::string_view account, UnixSeconds now);
    // The session of `token` when it was used within the idle time; using it
    // starts its idle time again and hands over its notice. An idle session is closed.
    sp::Result<std::optional<ConsoleSession>> use(std::string_view token, UnixSeconds now);
    // Ends the session of `token`, if there is one.
    sp::Result<void> close(std::string_view token);
    // Leaves a one-time notice for the session's next page.
    sp::Result<void> leave_notice(std::string_view token, std::string_view notice);

private:
    ConsoleSessionStorage& m_storage;
    UnixSeconds m_idle_seconds { 0 };
};

// The hex SHA-256 of a session token: the key it is stored under.
std::string token_hash(std::string_view token);

} // namespace starpick::server::admin
