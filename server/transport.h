// The connections of the content server: one listener, a fixed pool of
// worker threads and every open connection watched by one poller. The
// transport reads each request whole (head and body) before a worker answers
// it, and writes each reply out as the client takes it, so neither a client
// that trickles its request nor one that reads its reply slowly, nor an idle
// keep-alive connection, holds a worker. Plain TCP or TLS.
#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Stream;
}

namespace starpick::server {

struct TransportOptions {
    std::string bind_address { "127.0.0.1" };
    int port { 0 }; // 0 picks a free port
    int worker_threads { 16 };
    // Open connections at most; past that the longest idle one is closed
    // for the newcomer, and with none idle newcomers wait in the backlog.
    int max_connections { 1024 };
    // From a connection's start, or the first byte of a later request, to the end of its head.
    std::chrono::milliseconds head_timeout { 5000 };
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idle_timeout { 5000 };
    // A request body and a reply each get this long plus their size at
    // min_transfer_rate; a reply that makes no progress for this long is dropped.
    std::chrono::milliseconds io_timeout { 5000 };
    std::size_t min_transfer_rate { 8 * 1024 }; // bytes a second
    int max_requests_per_connection { 100 };
    // PEM files; TLS is served when both are given.
    std::string cert_file {};
    std::string key_file {};

    // The largest body a request of `method` for `target` may bring; a
    // longer one is answered 413 without reading it. Unset: none may.
    std::function<std::size_t(std::string_view method, std::string_view target)> body_limit {};
    // A request the transport answered itself (a head whose end could be
    // read two ways, a body over its limit), with the status it got.
    std::function<void(std::string_view method, std::string_view target, int status)> on_refused {};
    // Failures of the transport itself (a system call, the TLS set-up of a connection).
    std::function<void(std::string_view line)> on_log {};
};

// Reads one request from `stream` (the whole request is there: the stream
// ends with its body) and writes its reply; `close` asks for the connection to
// end after it. Answers false when the connection cannot go on and sets
// `closed` when the client asked to close it.
using ServeRequest = std::function<bool(httplib::Stream& stream, bool close, bool& closed)>;

// Lets writes to a transport's `stream` that point into `bytes` queue them by
// reference instead of copying them (one large file sent to many clients at
// once); does nothing for any other stream.
void share_reply_bytes(httplib::Stream& stream, std::shared_ptr<std::string const> bytes);

class Transport {
public:
    // Binds and listens; fails with a message naming the address or the TLS file.
    static sp::Result<std::unique_ptr<Transport>> bind(TransportOptions options, ServeRequest serve);
    ~Transport();

    Transport(Transport const&) = delete;
    Transport& operator=(Transport const&) = delete;

    // The port actually bound.
    int port() const;
    // True when connections are served with TLS.
    bool tls() const;
    // The connections open at most at once.
    int connection_limit() const;

    // Serves on the calling thread and its workers until stop(); running requests finish first.
    void run();
    // True once run() accepts connections.
    bool running() const;
    // Ends run(); safe from any thread, also before run().
    void stop();

private:
    class Impl;
    explicit Transport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace starpick::server
