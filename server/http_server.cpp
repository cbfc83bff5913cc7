#include "server/http_server.h"

#include "server/xml_reply.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace starpick::server {

namespace {

constexpr std::size_t k_package_chunk = 64 * 1024;
constexpr std::uintmax_t k_max_picture_bytes = 16 * 1024 * 1024;
// The library listens with a backlog of 5, which drops connections when many
// clients connect at once; the listener is widened to this after binding.
constexpr int k_listen_backlog = 128;

// The start of the request being handled on this worker thread.
thread_local std::chrono::steady_clock::time_point t_request_start {};
thread_local bool t_request_timed { false };

bool is_host_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == ':' || c == '[' || c == ']' || c == '_';
}

// A Host header that can stand in an address: a host name or address and an optional port.
bool is_usable_host(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host) {
        if (!is_host_char(c))
            return false;
    }
    return true;
}

std::string_view picture_type(std::string_view name)
{
    auto ends = [&](std::string_view suffix) { return name.ends_with(suffix); };
    if (ends(".jpg") || ends(".jpeg"))
        return "image/jpeg";
    if (ends(".png"))
        return "image/png";
    if (ends(".gif"))
        return "image/gif";
    if (ends(".webp"))
        return "image/webp";
    return "application/octet-stream";
}

// The request target as it may appear in a log: printable ASCII only, and the
// claim's query (delivery details) replaced entirely.
std::string loggable_target(httplib::Request const& req)
{
    std::string_view target = req.target;
    auto question = target.find('?');
    bool masked = req.path == k_claim_path && question != std::string_view::npos;
    std::string_view shown = masked ? target.substr(0, question) : target;
    std::string out;
    out.reserve(shown.size() + 10);
    for (char c : shown) {
        auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            out += c;
        } else {
            constexpr std::string_view hex = "0123456789ABCDEF";
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    if (masked)
        out += "?<masked>";
    return out;
}

void reply_text(httplib::Response& res, int status, std::string_view body)
{
    res.status = status;
    res.set_content(std::string(body), std::string(k_text_type));
}

} // namespace

ContentServer::ContentServer(Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options)
    : m_options(std::move(options))
    , m_service(storage, clock, random,
          UpdateOffer {
              .version = m_options.version,
              .name = m_options.name,
              .package_path = m_options.package ? m_options.package->route : std::string(),
              .package_sha256 = m_options.package ? m_options.package->sha256 : std::string(),
          })
    , m_http(std::make_unique<httplib::Server>())
{
}

ContentServer::~ContentServer()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

Result<std::unique_ptr<ContentServer>> ContentServer::bind(
    Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options)
{
    using R = Result<std::unique_ptr<ContentServer>>;
    if (options.port < 0 || options.port > 65535)
        return R::failure("server: port " + std::to_string(options.port) + " is out of range");
    std::unique_ptr<ContentServer> server(new ContentServer(storage, clock, random, std::move(options)));
    server->install_routes();

    auto const& host = server->m_options.bind_address;
    socket_t listener = -1;
    server->m_http->set_socket_options([&listener](socket_t sock) {
        httplib::default_socket_options(sock);
        listener = sock;
    });
    if (server->m_options.port == 0) {
        server->m_port = server->m_http->bind_to_any_port(host);
        if (server->m_port <= 0)
            return R::failure("server: cannot listen on " + host + " (any port)");
    } else {
        if (!server->m_http->bind_to_port(host, server->m_options.port))
            return R::failure("server: cannot listen on " + host + ":" + std::to_string(server->m_options.port));
        server->m_port = server->m_options.port;
    }
    // Listening again on a listening socket only changes its backlog.
    if (listener >= 0)
        ::listen(listener, k_listen_backlog);
    return R::success(std::move(server));
}

std::string ContentServer::address() const
{
    std::string const& host = m_options.bind_address;
    std::string shown = host;
    if (host == "0.0.0.0" || host.empty())
        shown = "127.0.0.1";
    else if (host == "::")
        shown = "[::1]";
    else if (host.find(':') != std::string::npos)
        shown = "[" + host + "]";
    return "http://" + shown + ":" + std::to_string(m_port);
}

void ContentServer::log(std::string_view line) const
{
    if (on_log) {
        on_log(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void ContentServer::install_routes()
{
    auto& http = *m_http;
    int threads = std::max(2, m_options.worker_threads);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http.set_keep_alive_max_count(100);
    http.set_keep_alive_timeout(2);
    http.set_tcp_nodelay(true);

    m_service.on_storage_error = [this](std::string_view message) { log("storage failure: " + std::string(message)); };

    http.set_exception_handler([this](httplib::Request const&, httplib::Response& res, std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (std::exception const& e) {
            log("request failed: " + std::string(e.what()));
        }
        reply_text(res, 500, "server error\n");
    });

    if (m_options.request_log == RequestLog::On) {
        http.set_logger([this](httplib::Request const& req, httplib::Response const& res) {
            std::string line = req.method + " " + loggable_target(req) + " " + std::to_string(res.status);
            if (t_request_timed) {
                auto elapsed
                    = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_request_start)
                          .count();
                char ms[32];
                std::snprintf(ms, sizeof ms, " %.1fms", elapsed);
                line += ms;
                t_request_timed = false;
            }
            log(line);
        });
    }

    // Every request is answered here, before the library's own routing.
    http.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        t_request_start = std::chrono::steady_clock::now();
        t_request_timed = true;
        route(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
}

void ContentServer::route(httplib::Request const& req, httplib::Response& res)
{
    // Operations change data, so only files answer HEAD as well.
    std::string_view path = req.path;
    bool operation = path.starts_with("/officialadmin/");
    if (req.method != "GET" && (req.method != "HEAD" || operation)) {
        res.set_header("Allow", operation ? "GET" : "GET, HEAD");
        reply_text(res, 405, "method not allowed\n");
        return;
    }

    std::string host = req.get_header_value("Host");
    std::string base = is_usable_host(host) ? "http://" + host : address();
    if (auto reply = m_service.handle(path, req.params, base)) {
        res.status = reply->status;
        res.body = std::move(reply->body);
        res.set_header("Content-Type", reply->content_type);
        return;
    }
    if (m_options.package && path == m_options.package->route) {
        serve_package(res);
        return;
    }
    if (!m_options.pictures_dir.empty() && path.starts_with(k_picture_prefix)) {
        serve_picture(path.substr(k_picture_prefix.size()), res);
        return;
    }
    reply_text(res, 404, "not found\n");
}

void ContentServer::serve_package(httplib::Response& res) const
{
    auto bytes = m_options.package->bytes;
    res.status = 200;
    // A provider with a known length goes out with Content-Length, not chunked.
    res.set_content_provider(bytes->size(), "application/vnd.android.package-archive",
        [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(bytes->data() + offset, std::min(length, k_package_chunk));
        });
}

void ContentServer::serve_picture(std::string_view name, httplib::Response& res) const
{
    if (!is_plain_file_name(name)) {
        reply_text(res, 400, "picture: the name is not a plain file name\n");
        return;
    }
    std::filesystem::path file = std::filesystem::path(m_options.pictures_dir) / std::string(name);
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (error || !std::filesystem::is_regular_file(file, error) || size > k_max_picture_bytes) {
        reply_text(res, 404, "not found\n");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        reply_text(res, 500, "picture: cannot be read\n");
        return;
    }
    res.status = 200;
    res.body = std::move(bytes);
    res.set_header("Content-Type", std::string(picture_type(name)));
}

bool ContentServer::run()
{
    m_phase = Phase::Starting;
    bool served = true;
    if (!m_stop_requested)
        served = m_http->listen_after_bind();
    m_phase = Phase::Finished;
    return served || m_stop_requested;
}

void ContentServer::run_in_background()
{
    m_thread = std::thread([this] { run(); });
    while (m_phase != Phase::Finished && !m_http->is_running())
        std::this_thread::yield();
}

void ContentServer::stop()
{
    if (m_stop_requested.exchange(true))
        return;
    // The listener can only be stopped once it runs; run() sees the request
    // itself when it has not started yet.
    while (m_phase == Phase::Starting && !m_http->is_running())
        std::this_thread::yield();
    if (m_http->is_running())
        m_http->stop();
}

} // namespace starpick::server
