// The HTTP side of the content server: routes GET requests to the content
// service, serves pictures and the update package, and writes one log line per
// request; the connections themselves are the transport's.
#pragma once

#include "base/version.h"
#include "server/admin/console.h"
#include "server/clock.h"
#include "server/content_service.h"
#include "server/package.h"
#include "server/storage.h"
#include "server/transport.h"
#include "server/web_files.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace starpick::server {

enum class RequestLog { On, Off };

struct ServerOptions {
    std::string bind_address { "127.0.0.1" };
    int port { 0 }; // 0 picks a free port
    std::string pictures_dir {}; // served at /pictures/<file>; empty serves none
    std::string web_dir {}; // the browser build, served at /play/; empty serves none
    std::optional<PackageFile> package {}; // served at its route when given
    std::string version { sp::app_version }; // offered by the manifest
    std::string name {}; // the app's name in the manifest
    RequestLog request_log { RequestLog::On };
    // The scheme, host and port that clients reach the server by, as in
    // "https://stars.example:8443"; prize pictures and the package are
    // offered under it. Empty: the bound address.
    std::string public_url {};
    // Addresses of load balancers in front: for a request from one of them the
    // console takes the client's address from the last X-Forwarded-For entry.
    std::vector<std::string> trusted_proxies {};
    std::string cert_file {}; // PEM certificate chain; with key_file, TLS is served
    std::string key_file {}; // PEM private key
    int worker_threads { 16 }; // requests answered at once; idle connections hold none
    int max_connections { 1024 };
    std::chrono::milliseconds head_timeout { 5000 }; // for a whole request head
    std::chrono::milliseconds idle_timeout { 5000 }; // for a kept-alive connection between requests
    // A request body or a reply gets this long plus its size at min_transfer_rate;
    // a reply that makes no progress for this long is dropped.
    std::chrono::milliseconds io_timeout { 5000 };
    std::size_t min_transfer_rate { 8 * 1024 }; // bytes a second
};

class ContentServer {
public:
    // Binds the listener; fails with a message naming the address.
    static sp::Result<std::unique_ptr<ContentServer>> bind(
        Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options);
    // Stops serving and waits for a background run to end.
    ~ContentServer();

    ContentServer(ContentServer const&) = delete;
    ContentServer& operator=(ContentServer const&) = delete;

    // The port actually bound.
    int port() const { return m_transport->port(); }
    // "http://HOST:PORT" (or https) of the listener.
    std::string address() const;
    // The base of the absolute addresses in replies: public_url, else address().
    std::string public_address() const;
    // The connections served at once at most.
    int connection_limit() const { return m_transport->connection_limit(); }

    // Serves on the calling thread until stop(); false when serving failed.
    bool run();
    // Serves on a thread of its own and returns once requests are accepted.
    void run_in_background();
    // Ends serving; safe from any thread, also before run() and more than once.
    void stop();

    // Where log lines go (one per request, and storage failures); stderr by default.
    std::function<void(std::string_view line)> on_log;

private:
    class Processor;

    ContentServer(Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options);
    void install_routes();
    // Answers one request: an operation, the package, a picture, or an error.
    void route(httplib::Request const& req, httplib::Response& res);
    void serve_package(httplib::Response& res) const;
    void serve_picture(std::string_view name, httplib::Response& res) const;
    void log(std::string_view line) const;

    ServerOptions m_options {};
    ContentService m_service;
    admin::Console m_console;
    std::unique_ptr<Processor> m_http;
    std::string m_pictures_root {}; // the picture folder with every link resolved
    std::optional<WebFiles> m_web {};
    std::unique_ptr<Transport> m_transport {};
    std::atomic<bool> m_finished { false };
    std::thread m_thread {};
};

} // namespace starpick::server
