// One accepted socket as the transport sees it: non-blocking reads and writes
// that say what they wait for, over plain TCP or TLS (OpenSSL's libssl).
#pragma once

#include "base/result.h"

#include <cstddef>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace starpick::server {

enum class IoStatus {
    Done, // `bytes` moved (at least one)
    WantRead, // nothing moved: wait until the socket is readable
    WantWrite, // nothing moved: wait until the socket is writable
    Closed, // the peer ended the connection cleanly
    Failed, // the connection is broken
};

struct Io {
    IoStatus status { IoStatus::Failed };
    std::size_t bytes { 0 };
};

class Connection {
public:
    virtual ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    int fd() const { return m_fd; }
    // Finishes setting up the connection (the TLS handshake); Done once it is.
    virtual Io handshake() = 0;
    virtual Io read(char* into, std::size_t size) = 0;
    virtual Io write(char const* from, std::size_t size) = 0;
    // Bytes already read from the socket and waiting here, which no readiness
    // of the socket will announce again.
    virtual bool buffered() const = 0;
    // Why the last call failed, where the connection's own layer can tell
    // (OpenSSL's reason for a failed handshake); empty otherwise.
    virtual std::string failure() const { return {}; }
    // Ends the connection after a last reply: says so to the peer and reads
    // away what it sent meanwhile, so that closing the socket does not reset
    // the connection before the peer has read the reply.
    virtual void finish();

protected:
    explicit Connection(int fd);
    void finish_socket();

private:
    int m_fd { -1 };
};

// Owns `fd`, a connected non-blocking socket.
std::unique_ptr<Connection> plain_connection(int fd);

// The server side of TLS: a certificate chain and its key, TLS 1.2 or later.
class TlsContext {
public:
    // Loads the PEM files; fails naming the file and OpenSSL's reason.
    static sp::Result<std::unique_ptr<TlsContext>> load(std::string const& cert_file, std::string const& key_file);
    ~TlsContext();
    TlsContext(TlsContext const&) = delete;
    TlsContext& operator=(TlsContext const&) = delete;

    // A TLS connection over `fd`, which it owns from here on whatever the
    // outcome; fails with OpenSSL's reason.
    sp::Result<std::unique_ptr<Connection>> accept(int fd);

private:
    explicit TlsContext(SSL_CTX* context);
    SSL_CTX* m_context { nullptr };
};

} // namespace starpick::server
