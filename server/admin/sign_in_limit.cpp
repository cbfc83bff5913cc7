#include "server/admin/sign_in_limit.h"

namespace starpick::server::admin {

namespace {

// Accounts and addresses share one table under distinct prefixes.
std::string account_key(std::string_view account) { return "account " + std::string(account); }
std::string address_key(std::string_view address) { return "address " + std::string(address); }

// Past this many keys, those with no failure in the window are swept out, so
// that names made up by the thousand do not grow the table without end.
constexpr std::size_t sweep_above = 4096;

} // namespace

std::deque<UnixSeconds>& SignInLimit::failures_of(std::string const& key, UnixSeconds now)
{
    auto& failures = m_failures[key];
    while (!failures.empty() && now - failures.front() >= window_seconds)
        failures.pop_front();
    return failures;
}

bool SignInLimit::allows(std::string_view account, std::string_view address, UnixSeconds now)
{
    std::lock_guard lock(m_mutex);
    auto under = [&](std::string const& key) {
        auto found = m_failures.find(key);
        if (found == m_failures.end())
            return true;
        return failures_of(key, now).size() < static_cast<std::size_t>(failures_allowed);
    };
    return under(account_key(account)) && under(address_key(address));
}

void SignInLimit::failed(std::string_view account, std::string_view address, UnixSeconds now)
{
    std::lock_guard lock(m_mutex);
    if (m_failures.size() > sweep_above)
        drop_stale(now);
    failures_of(account_key(account), now).push_back(now);
    failures_of(address_key(address), now).push_back(now);
}

void SignInLimit::succeeded(std::string_view account)
{
    std::lock_guard lock(m_mutex);
    m_failures.erase(account_key(account));
}

void SignInLimit::drop_stale(UnixSeconds now)
{
    std::erase_if(m_failures,
        [&](auto const& entry) { return entry.second.empty() || now - entry.second.back() >= window_seconds; });
}

} // namespace starpick::server::admin
