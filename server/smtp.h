// Hands mails to an SMTP relay with libcurl.
#pragma once

#include "server/mail.h"

#include <string>

namespace starpick::server {

struct SmtpSettings {
    // smtp://[USER:PASSWORD@]HOST[:PORT] (plain, or STARTTLS when
    // `require_tls`), or smtps://… (TLS from the first byte).
    std::string url {};
    bool require_tls { false }; // smtp:// only: refuse a relay that offers no STARTTLS
    std::string ca_file {}; // certificates to trust instead of the system's; empty: the system's
    long connect_timeout_seconds { 10 };
    long timeout_seconds { 60 };
};

// True when `url` is an smtp:// or smtps:// address with a host.
bool is_smtp_url(std::string_view url);

class SmtpTransport final : public MailTransport {
public:
    explicit SmtpTransport(SmtpSettings settings);
    // One connection per mail; a 5xx answer refuses the mail for good, anything
    // else that fails is tried again later.
    MailAttempt deliver(ComposedMail const& mail) override;

private:
    SmtpSettings m_settings;
};

} // namespace starpick::server
