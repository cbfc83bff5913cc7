/*
 * Hands out session tokens while giving the storage nothing but their SHA-256, which open, use,
 * close and leave_notice compute alike to reach the same row. The table holds no sessions itself,
 * just a reference to the storage, which must outlive it. Storage errors pass through to the
 * caller.
 */
#include "server/admin/sessions.h"

#include "server/admin/passwords.h"

#include <openssl/sha.h>

namespace starpick::server::admin {

namespace {

constexpr std::size_t token_bytes = 32;

} // namespace

// Unsalted because the hash is the lookup key: one token must give one hash. That suits 32 random
// bytes, not a password.
std::string token_hash(std::string_view token)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(token.data()), token.size(), digest);
    constexpr std::string_view hex = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

SessionTable::SessionTable(ConsoleSessionStorage& storage, UnixSeconds idle_seconds)
    : m_storage(storage)
    , m_idle_seconds(idle_seconds)
{
}

sp::Result<ConsoleSession> SessionTable::open(std::string_view account, UnixSeconds now)
{
    ConsoleSession session {
        .token = SP_TRY(random_token(token_bytes)),
        .account = std::string(account),
        .csrf = SP_TRY(random_token(token_bytes)),
    };
    // Stored before the session is returned, so a failed write hands out no token.
    SP_TRY(m_storage.open_console_session(token_hash(session.token),
        StoredConsoleSession { .account = session.account, .csrf = session.csrf, .last_used = now }, now,
        m_idle_seconds));
    return session;
}

sp::Result<std::optional<ConsoleSession>> SessionTable::use(std::string_view token, UnixSeconds now)
{
    auto stored = SP_TRY(m_storage.use_console_session(token_hash(token), now, m_idle_seconds));
    // No session is a success holding nothing, which callers must tell apart from a storage error.
    if (!stored)
        return std::optional<ConsoleSession> {};
    // The token comes from the argument, as the stored row cannot give it back.
    return std::optional<ConsoleSession>(ConsoleSession {
        .token = std::string(token),
        .account = std::move(stored->account),
        .csrf = std::move(stored->csrf),
        .notice = std::move(stored->notice),
    });
}

sp::Result<void> SessionTable::close(std::string_view token)
{
    return m_storage.close_console_session(token_hash(token));
}

sp::Result<void> SessionTable::leave_notice(std::string_view token, std::string_view notice)
{
    return m_storage.leave_console_notice(token_hash(token), notice);
}

} // namespace starpick::server::admin
