// The connections of the content server: one listener, a fixed pool of
// worker threads and every open connection watched by one epoll set. A worker
// takes a connection only once a whole request head has arrived, answers it
// and gives the connection back, so neither a client that trickles its head
// nor an idle keep-alive connection holds a worker. Optionally TLS.
#pragma once

#include "base/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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
    // A request body, and each stretch of a reply that makes no progress.
    std::chrono::milliseconds io_timeout { 5000 };
    int max_requests_per_connection { 100 };
    // PEM files; TLS is served when both are given.
    std::string cert_file {};
    std::string key_file {};
};

// Reads one request from `stream` and writes its reply; `close` asks for the
// connection to end after it. Answers false when the connection cannot go on
// and sets `closed` when the client asked to close it.
using ServeRequest = std::function<bool(httplib::Stream& stream, bool close, bool& closed)>;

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
