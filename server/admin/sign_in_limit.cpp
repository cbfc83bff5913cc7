#include "server/admin/sign_in_limit.h"

namespace starpick::server::admin {

SignInLimit::SignInLimit(ConsoleSessionStorage& storage)
    : m_storage(storage)
{
}

sp::Result<bool> SignInLimit::allows(std::string_view account, std::string_view address, UnixSeconds now)
{
    // The failures of the last minute: those at or after now - 59 in whole seconds.
    auto failures = SP_TRY(m_storage.sign_in_failures(account, address, now - window_seconds + 1));
    if (failures.from_address >= failures_allowed)
        return false;
    // An account being guessed is checked only from addresses that have not
    // failed within the minute: its operator signs in from a clean one.
    return failures.of_account < failures_allowed || failures.from_address == 0;
}

sp::Result<void> SignInLimit::failed(std::string_view account, std::string_view address, UnixSeconds now)
{
    return m_storage.record_sign_in_failure(account, address, now, now - window_seconds);
}

sp::Result<void> SignInLimit::succeeded(std::string_view account) { return m_storage.forget_sign_in_failures(account); }

} // namespace starpick::server::admin
