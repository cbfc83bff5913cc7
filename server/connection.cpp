#include "server/connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace starpick::server {

namespace {

// OpenSSL's reason for the last failure of this thread, and a clean error queue.
std::string tls_error()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

Io io_of_errno()
{
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return Io { IoStatus::WantRead };
    return Io { IoStatus::Failed };
}

class PlainConnection final : public Connection {
public:
    explicit PlainConnection(int fd)
        : Connection(fd)
    {
    }

    Io handshake() override { return Io { IoStatus::Done }; }

    Io read(char* into, std::size_t size) override
    {
        while (true) {
            ssize_t n = ::recv(fd(), into, size, 0);
            if (n > 0)
                return Io { IoStatus::Done, static_cast<std::size_t>(n) };
            if (n == 0)
                return Io { IoStatus::Closed };
            if (errno != EINTR)
                return io_of_errno();
        }
    }

    Io write(char const* from, std::size_t size) override
    {
        while (true) {
            ssize_t n = ::send(fd(), from, size, MSG_NOSIGNAL);
            if (n >= 0)
                return Io { n > 0 ? IoStatus::Done : IoStatus::WantWrite, static_cast<std::size_t>(n) };
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Io { IoStatus::WantWrite };
            return Io { IoStatus::Failed };
        }
    }

    bool buffered() const override { return false; }
};

class TlsConnection final : public Connection {
public:
    TlsConnection(int fd, SSL* ssl)
        : Connection(fd)
        , m_ssl(ssl)
    {
    }
    ~TlsConnection() override
    {
        // A close notification only after a handshake, and without waiting for
        // the peer's: the socket closes right after, whatever it answers.
        if (m_handshake_done)
            (void)SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        ERR_clear_error();
    }

    Io handshake() override
    {
        if (m_handshake_done)
            return Io { IoStatus::Done };
        int done = SSL_do_handshake(m_ssl);
        if (done == 1) {
            m_handshake_done = true;
            return Io { IoStatus::Done };
        }
        // The reason is kept before failed() clears OpenSSL's queue.
        unsigned long code = ERR_peek_error();
        m_failure.clear();
        if (code != 0) {
            char text[256];
            ERR_error_string_n(code, text, sizeof text);
            m_failure = text;
        }
        return failed(done);
    }

    std::string failure() const override { return m_failure; }

    Io read(char* into, std::size_t size) override
    {
        int n = SSL_read(m_ssl, into, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (n > 0)
            return Io { IoStatus::Done, static_cast<std::size_t>(n) };
        return failed(n);
    }

    Io write(char const* from, std::size_t size) override
    {
        int n = SSL_write(m_ssl, from, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (n > 0)
            return Io { IoStatus::Done, static_cast<std::size_t>(n) };
        return failed(n);
    }

    bool buffered() const override { return SSL_pending(m_ssl) > 0; }

    void finish() override
    {
        if (m_handshake_done) {
            // The close notification goes out now, not in the destructor; a
            // peer that is gone already makes it fail, which changes nothing.
            (void)SSL_shutdown(m_ssl);
            ERR_clear_error();
            m_handshake_done = false;
        }
        finish_socket();
    }

private:
    Io failed(int result)
    {
        int error = SSL_get_error(m_ssl, result);
        // The queue is cleared so that a reason never reaches another connection.
        ERR_clear_error();
        switch (error) {
        case SSL_ERROR_WANT_READ:
            return Io { IoStatus::WantRead };
        case SSL_ERROR_WANT_WRITE:
            return Io { IoStatus::WantWrite };
        case SSL_ERROR_ZERO_RETURN:
            return Io { IoStatus::Closed };
        default:
            return Io { IoStatus::Failed };
        }
    }

    SSL* m_ssl { nullptr };
    bool m_handshake_done { false };
    std::string m_failure {};
};

} // namespace

Connection::Connection(int fd)
    : m_fd(fd)
{
}

Connection::~Connection()
{
    // The descriptor is gone after close() whatever it answers (EINTR
    // included, on Linux); a failure would only report an earlier write error
    // of a connection that is being dropped anyway.
    (void)::close(m_fd);
}

void Connection::finish() { finish_socket(); }

void Connection::finish_socket()
{
    // Both calls may fail on a connection the peer has reset already; it is
    // closed right after either way.
    (void)::shutdown(m_fd, SHUT_WR);
    char discard[16 * 1024];
    for (int i = 0; i < 4; ++i) {
        if (::recv(m_fd, discard, sizeof discard, MSG_DONTWAIT) <= 0)
            break;
    }
}

std::unique_ptr<Connection> plain_connection(int fd) { return std::make_unique<PlainConnection>(fd); }

TlsContext::TlsContext(SSL_CTX* context)
    : m_context(context)
{
}

TlsContext::~TlsContext() { SSL_CTX_free(m_context); }

sp::Result<std::unique_ptr<TlsContext>> TlsContext::load(std::string const& cert_file, std::string const& key_file)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return sp::failure("server", "TLS: " + tls_error());
    std::unique_ptr<TlsContext> tls(new TlsContext(context));
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1)
        return sp::failure("server", "TLS: cannot require TLS 1.2: " + tls_error());
    // Writes may send part of a piece, and the piece may move between tries:
    // the transport retries from where the last write stopped.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(context, cert_file.c_str()) != 1)
        return sp::failure("server", "cannot use the certificate " + cert_file + ": " + tls_error());
    if (SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        return sp::failure("server", "cannot use the key " + key_file + ": " + tls_error());
    if (SSL_CTX_check_private_key(context) != 1)
        return sp::failure("server", "the key " + key_file + " does not match the certificate");
    ERR_clear_error();
    return tls;
}

sp::Result<std::unique_ptr<Connection>> TlsContext::accept(int fd)
{
    SSL* ssl = SSL_new(m_context);
    if (!ssl) {
        (void)::close(fd); // ours to close; nothing was sent on it
        return sp::failure("TLS set-up of a connection", tls_error());
    }
    if (SSL_set_fd(ssl, fd) != 1) {
        std::string why = tls_error();
        SSL_free(ssl);
        (void)::close(fd); // as above
        return sp::failure("TLS set-up of a connection", why);
    }
    SSL_set_accept_state(ssl);
    return std::unique_ptr<Connection>(std::make_unique<TlsConnection>(fd, ssl));
}

} // namespace starpick::server
