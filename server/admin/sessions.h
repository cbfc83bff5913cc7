// The console's signed-in sessions: a random token in a cookie names one,
// which carries its operator, its CSRF token and when it was last used.
// Kept in memory, so a restart signs everyone out.
#pragma once

#include "base/result.h"
#include "server/clock.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace starpick::server::admin {

struct ConsoleSession {
    std::string token {}; // the cookie's value
    std::string account {}; // the operator signed in
    std::string csrf {}; // sent back with every change
    UnixSeconds last_used { 0 };
};

class SessionTable {
public:
    // Sessions end after `idle_seconds` without a request.
    explicit SessionTable(UnixSeconds idle_seconds);

    // Opens a session for `account` with fresh tokens.
    sp::Result<ConsoleSession> open(std::string_view account, UnixSeconds now);
    // The session of `token` when it was used within the idle time; using it
    // starts its idle time again. An idle session is closed.
    std::optional<ConsoleSession> use(std::string_view token, UnixSeconds now);
    // Ends the session of `token`, if there is one.
    void close(std::string_view token);

    // Leaves a one-time notice for the session's next page.
    void leave_notice(std::string_view token, std::string notice);
    // The notice left for the session, once.
    std::string take_notice(std::string_view token);

private:
    struct Entry {
        ConsoleSession session {};
        std::string notice {};
    };
    void drop_idle(UnixSeconds now);

    UnixSeconds m_idle_seconds { 0 };
    std::mutex m_mutex {};
    std::unordered_map<std::string, Entry> m_entries {};
};

} // namespace starpick::server::admin
