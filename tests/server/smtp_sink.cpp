/*
 * Plays a small SMTP server on loopback that keeps the mail it is given, so a test can look at
 * what was sent. The constructor opens the listener, with TLS from the first byte when a
 * certificate is named, and starts one thread that accepts clients and talks to them one after
 * another. That thread shares the message list and the recipient reply with the test under a
 * mutex, and the destructor wakes and joins it before the listener goes.
 */
#include "tests/server/smtp_sink.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace starpick::server::testing {

namespace {

bool send_all(int fd, SSL* tls, std::string const& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // One call may take only part of the text, so the loop goes on from the count actually
        // sent. A null session means plain TCP.
        long n = tls ? SSL_write(tls, text.data() + at, static_cast<int>(text.size() - at))
                     : ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads lines ended by CRLF from a socket, or from the TLS session over it.
class LineReader {
public:
    LineReader(int fd, SSL* tls)
        : m_fd(fd)
        , m_tls(tls)
    {
    }
    // One read can bring half a line or several, so the buffer keeps what follows the first CRLF
    // for later calls. False means the stream closed, failed or timed out, and an unfinished line
    // is not handed out.
    bool next(std::string& line)
    {
        for (;;) {
            auto end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return true;
            }
            char chunk[4096];
            long n = m_tls ? SSL_read(m_tls, chunk, sizeof chunk) : ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    SSL* m_tls;
    std::string m_buffer {};
};

bool starts_with_command(std::string const& line, char const* command)
{
    // SMTP commands are case-insensitive, and comparing just the prefix leaves the arguments free.
    return ::strncasecmp(line.c_str(), command, std::strlen(command)) == 0;
}

} // namespace

SmtpSink::SmtpSink(int port, std::string const& cert_file, std::string const& key_file)
{
    if (!cert_file.empty()) {
        m_tls = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(m_tls, cert_file.c_str()) != 1
            || SSL_CTX_use_PrivateKey_file(m_tls, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
            return; // no port: the test sees 0
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 8) != 0) {
        ::close(m_listener);
        // Tells the destructor that no thread was started and there is nothing to join.
        m_listener = -1;
        return;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the system picks the number, so it is known only after bind.
    m_port = ntohs(address.sin_port);
    // Started last, when the listener and TLS context the thread uses are ready.
    m_thread = std::thread([this] { serve(); });
}

SmtpSink::~SmtpSink()
{
    // Must be set before the shutdown below: the failing accept in serve() is read as the end only
    // when this flag is up.
    m_stopping = true;
    if (m_listener >= 0) {
        ::shutdown(m_listener, SHUT_RDWR);
        // Joining before the close keeps the descriptor number from being reused while the thread
        // may still pass it to accept.
        m_thread.join();
        ::close(m_listener);
    }
    SSL_CTX_free(m_tls);
}

std::vector<SmtpSink::Message> SmtpSink::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void SmtpSink::decline_recipients(std::string reply)
{
    std::lock_guard lock(m_mutex);
    m_rcpt_reply = std::move(reply);
}

void SmtpSink::serve()
{
    while (!m_stopping) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping)
                return;
            continue;
        }
        // A client that stalls cannot hold the sink (and the test's end) for long.
        timeval limit { .tv_sec = 10, .tv_usec = 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* tls = nullptr;
        if (m_tls) {
            tls = SSL_new(m_tls);
            SSL_set_fd(tls, fd);
            // A client that refuses the certificate ends up here; it is dropped and the sink waits
            // for the next one.
            if (SSL_accept(tls) != 1) {
                SSL_free(tls);
                ::close(fd);
                continue;
            }
        }
        converse(fd, tls);
        if (tls) {
            SSL_shutdown(tls);
            SSL_free(tls);
        }
        ::close(fd);
    }
}

void SmtpSink::converse(int fd, SSL* tls)
{
    if (!send_all(fd, tls, "220 sink ready\r\n"))
        return;
    LineReader reader(fd, tls);
    Message message;
    std::string line;
    while (reader.next(line)) {
        // The answer unless a branch changes it, so it also confirms MAIL FROM, an accepted
        // recipient, finished data, RSET and NOOP.
        std::string reply = "250 ok\r\n";
        if (starts_with_command(line, "EHLO") || starts_with_command(line, "HELO")) {
            reply = "250 sink\r\n";
        } else if (starts_with_command(line, "MAIL FROM:")) {
            // A fresh message drops the recipients and data of the one before on the same
            // connection. "MAIL FROM:" is 10 characters long, so the rest of the line is the
            // address as sent.
            message = Message { .from = line.substr(10) };
        } else if (starts_with_command(line, "RCPT TO:")) {
            // The lock ends with this branch, so it is not held while the reply goes out to a
            // possibly slow client.
            std::lock_guard lock(m_mutex);
            if (m_rcpt_reply.empty())
                message.to.push_back(line.substr(8));
            else
                reply = m_rcpt_reply + "\r\n";
        } else if (starts_with_command(line, "DATA")) {
            if (!send_all(fd, tls, "354 go on\r\n"))
                return;
            std::string data;
            // A lone dot ends the data. Senders double a dot that starts a line, so one is removed
            // again: "..a" is kept as ".a".
            while (reader.next(line) && line != ".")
                data += (line.starts_with('.') ? line.substr(1) : line) + "\r\n";
            message.data = std::move(data);
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        } else if (starts_with_command(line, "QUIT")) {
            send_all(fd, tls, "221 bye\r\n");
            return;
        } else if (!starts_with_command(line, "RSET") && !starts_with_command(line, "NOOP")) {
            reply = "502 not here\r\n";
        }
        if (!send_all(fd, tls, reply))
            return;
    }
}

} // namespace starpick::server::testing
