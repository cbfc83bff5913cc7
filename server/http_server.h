// The HTTP side of the content server: binds the listener, routes GET
// requests to the content service, serves pictures and the update package,
// and writes one log line per request.
#pragma once

#include "server/clock.h"
#include "server/content_service.h"
#include "server/package.h"
#include "server/result.h"
#include "server/storage.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace starpick::server {

enum class RequestLog { On, Off };

struct ServerOptions {
    std::string bind_address { "127.0.0.1" };
    int port { 0 }; // 0 picks a free port
    std::string pictures_dir {}; // served at /pictures/<file>; empty serves none
    std::optional<PackageFile> package {}; // served at its route when given
    std::string version { "1.2.3" }; // offered by the manifest
    std::string name {}; // the app's name in the manifest
    RequestLog request_log { RequestLog::On };
    int worker_threads { 16 }; // each kept-alive connection holds one
};

class ContentServer {
public:
    // Binds the listener; fails with a message naming the address.
    static Result<std::unique_ptr<ContentServer>> bind(
        Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options);
    // Stops serving and waits for a background run to end.
    ~ContentServer();

    ContentServer(ContentServer const&) = delete;
    ContentServer& operator=(ContentServer const&) = delete;

    // The port actually bound.
    int port() const { return m_port; }
    // "http://HOST:PORT" of the listener.
    std::string address() const;

    // Serves on the calling thread until stop(); false when serving failed.
    bool run();
    // Serves on a thread of its own and returns once requests are accepted.
    void run_in_background();
    // Ends serving; safe from any thread, also before run() and more than once.
    void stop();

    // Where log lines go (one per request, and storage failures); stderr by default.
    std::function<void(std::string_view line)> on_log;

private:
    enum class Phase { Bound, Starting, Finished };

    ContentServer(Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options);
    void install_routes();
    // Answers one request: an operation, the package, a picture, or an error.
    void route(httplib::Request const& req, httplib::Response& res);
    void serve_package(httplib::Response& res) const;
    void serve_picture(std::string_view name, httplib::Response& res) const;
    void log(std::string_view line) const;

    ServerOptions m_options {};
    ContentService m_service;
    std::unique_ptr<httplib::Server> m_http {};
    int m_port { 0 };
    std::atomic<Phase> m_phase { Phase::Bound };
    std::atomic<bool> m_stop_requested { false };
    std::thread m_thread {};
};

} // namespace starpick::server
