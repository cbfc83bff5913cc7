#include "server/admin/sessions.h"

#include "server/admin/passwords.h"

namespace starpick::server::admin {

namespace {

constexpr std::size_t token_bytes = 32;

} // namespace

SessionTable::SessionTable(UnixSeconds idle_seconds)
    : m_idle_seconds(idle_seconds)
{
}

sp::Result<ConsoleSession> SessionTable::open(std::string_view account, UnixSeconds now)
{
    ConsoleSession session {
        .token = SP_TRY(random_token(token_bytes)),
        .account = std::string(account),
        .csrf = SP_TRY(random_token(token_bytes)),
        .last_used = now,
    };
    std::lock_guard lock(m_mutex);
    drop_idle(now);
    m_entries[session.token] = Entry { .session = session };
    return session;
}

std::optional<ConsoleSession> SessionTable::use(std::string_view token, UnixSeconds now)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(std::string(token));
    if (found == m_entries.end())
        return std::nullopt;
    if (now - found->second.session.last_used >= m_idle_seconds) {
        m_entries.erase(found);
        return std::nullopt;
    }
    found->second.session.last_used = now;
    return found->second.session;
}

void SessionTable::close(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(std::string(token));
}

void SessionTable::leave_notice(std::string_view token, std::string notice)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_entries.find(std::string(token)); found != m_entries.end())
        found->second.notice = std::move(notice);
}

std::string SessionTable::take_notice(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(std::string(token));
    return found == m_entries.end() ? std::string() : std::exchange(found->second.notice, {});
}

void SessionTable::drop_idle(UnixSeconds now)
{
    std::erase_if(m_entries, [&](auto const& entry) { return now - entry.second.session.last_used >= m_idle_seconds; });
}

} // namespace starpick::server::admin
