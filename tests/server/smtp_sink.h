// A small SMTP server on a loopback port for the mail tests: it keeps every
// message it is given, and can be told to decline recipients.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace starpick::server::testing {

class SmtpSink {
public:
    struct Message {
        std::string from {}; // MAIL FROM as given, angle brackets included
        std::vector<std::string> to {}; // RCPT TO as given
        std::string data {}; // the message, dot-stuffing undone, CRLF lines
    };

    // Listens on 127.0.0.1:`port` (0: a free one); with a PEM certificate
    // chain and key it speaks TLS from the first byte, as an smtps:// relay does.
    explicit SmtpSink(int port = 0, std::string const& cert_file = "", std::string const& key_file = "");
    ~SmtpSink();
    SmtpSink(SmtpSink const&) = delete;
    SmtpSink& operator=(SmtpSink const&) = delete;

    // 0 when the port could not be taken.
    int port() const { return m_port; }
    std::vector<Message> messages() const;
    // Answers every RCPT with `reply` (such as "550 no such mailbox"); empty: accepts.
    void decline_recipients(std::string reply);

private:
    void serve();
    void converse(int fd, ssl_st* tls);

    ssl_ctx_st* m_tls { nullptr };
    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex {};
    std::vector<Message> m_messages {};
    std::string m_rcpt_reply {};
    std::thread m_thread {};
};

} // namespace starpick::server::testing
