#include "server/http_server.h"

#include "server/xml_reply.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace starpick::server {

namespace {

constexpr std::uintmax_t max_picture_bytes = 16 * 1024 * 1024;
// No operation takes a request body; the console's forms do, a picture
// upload of up to 2 MiB among them. The sign-in form holds a name and a
// password only. A body sent where none is read is taken from the connection
// and dropped, up to a small size.
constexpr std::size_t max_body_bytes = 3 * 1024 * 1024;
constexpr std::size_t max_sign_in_body_bytes = 4 * 1024;
constexpr std::size_t max_ignored_body_bytes = 16 * 1024;
constexpr int requests_per_connection = 100;

// The start of the request being handled on this worker thread.
thread_local std::chrono::steady_clock::time_point t_request_start {};
thread_local bool t_request_timed { false };
// The stream of the request being handled on this worker thread.
thread_local httplib::Stream* t_stream { nullptr };

// The largest body a request may bring, by its address (the path, without the query).
std::size_t body_limit(std::string_view target)
{
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/admin/login")
        return max_sign_in_body_bytes;
    return admin::Console::owns(path) ? max_body_bytes : max_ignored_body_bytes;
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

// `text` as it may appear in a log line: printable ASCII only, every other
// byte (control characters such as ESC, spaces, UTF-8) written as %XX, so that
// no field can forge a line or drive the operator's terminal.
std::string loggable(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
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
    return out;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where the first claim field name ("sendPrize." in any case, also
// percent-encoded) starts in `target`, or npos.
std::size_t claim_field_start(std::string_view target)
{
    constexpr std::string_view needle = "sendprize.";
    std::string decoded;
    std::vector<std::size_t> raw_index;
    for (std::size_t i = 0; i < target.size();) {
        char c = target[i];
        std::size_t width = 1;
        if (c == '%' && i + 2 < target.size() && hex_value(target[i + 1]) >= 0 && hex_value(target[i + 2]) >= 0) {
            c = static_cast<char>(hex_value(target[i + 1]) * 16 + hex_value(target[i + 2]));
            width = 3;
        }
        decoded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        raw_index.push_back(i);
        i += width;
    }
    auto found = decoded.find(needle);
    return found == std::string::npos ? std::string_view::npos : raw_index[found];
}

// True when the path of `target` (percent-escapes undone) is the console's.
bool is_console_target(std::string_view target)
{
    std::string_view path = target.substr(0, target.find('?'));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return admin::Console::owns(decoded);
}

// The request target as it may appear in a log: delivery details are masked
// wherever they stand (any operation, any path, a request the HTTP parser
// refused), and the rest is written with loggable().
std::string loggable_target(std::string_view target)
{
    // The console's searches may name a receiver, a mobile number or an
    // e-mail address, so none of its queries is logged.
    if (auto question = target.find('?'); question != std::string_view::npos && is_console_target(target))
        return loggable(target.substr(0, question + 1)) + "<masked>";
    auto field = claim_field_start(target);
    if (field == std::string_view::npos)
        return loggable(target);
    auto question = target.find('?');
    std::size_t cut = question < field ? question + 1 : field;
    return loggable(target.substr(0, cut)) + "<masked>";
}

void reply_text(httplib::Response& res, int status, std::string_view body)
{
    res.status = status;
    res.set_content(std::string(body), std::string(text_type));
}

// A request held in memory for the library to read; what it answers is dropped.
class RequestInMemory final : public httplib::Stream {
public:
    explicit RequestInMemory(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    bool is_readable() const override { return m_read < m_bytes.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override
    {
        std::size_t n = std::min(size, m_bytes.size() - m_read);
        m_bytes.copy(ptr, n, m_read);
        m_read += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(char const*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string_view m_bytes;
    std::size_t m_read { 0 };
};

} // namespace

// The HTTP library's request reading, routing and reply writing, driven one
// request at a time by the transport.
class ContentServer::Processor final : public httplib::Server {
public:
    Processor()
    {
        // The library takes an invalid listening socket for a server that is
        // shutting down and then ends content providers (the package) early;
        // this server's listener is the transport's.
        svr_sock_ = 0;
        // The library builds tables of its own (the request methods it
        // knows) on the first request it reads, behind a guard in its own
        // uninstrumented code that ThreadSanitizer cannot see: workers
        // reading their first requests together were reported as racing the
        // one that built them. One request read here, before any route or
        // logger is set and before any worker starts, builds them on this
        // thread, and every worker starts after that. Without routes the
        // request is answered 404 and the answer dropped.
        RequestInMemory first("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        bool closed = false;
        (void)process_request(first, true, closed, nullptr);
    }

    bool serve(httplib::Stream& stream, bool close, bool& closed)
    {
        t_stream = &stream;
        bool ok = process_request(stream, close, closed, nullptr);
        t_stream = nullptr;
        return ok;
    }
};

ContentServer::ContentServer(Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options)
    : m_options(std::move(options))
    , m_service(storage, clock, random,
          UpdateOffer {
              .version = m_options.version,
              .name = m_options.name,
              .package_path = m_options.package ? m_options.package->route : std::string(),
              .package_sha256 = m_options.package ? m_options.package->sha256 : std::string(),
          })
    , m_console(storage, clock,
          admin::ConsoleOptions {
              .pictures_dir = m_options.pictures_dir,
              .secure_cookie = !m_options.cert_file.empty() || m_options.public_url.starts_with("https://"),
              .trusted_proxies = m_options.trusted_proxies,
              .mail_outbox = m_options.mail_outbox,
              .time_zone = m_options.console_time_zone,
          })
    , m_http(std::make_unique<Processor>())
{
}

ContentServer::~ContentServer()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

sp::Result<std::unique_ptr<ContentServer>> ContentServer::bind(
    Storage& storage, Clock const& clock, RandomSource& random, ServerOptions options)
{
    std::unique_ptr<ContentServer> server(new ContentServer(storage, clock, random, std::move(options)));
    server->install_routes();
    auto const& o = server->m_options;
    if (!o.pictures_dir.empty()) {
        std::error_code error;
        auto folder = std::filesystem::canonical(o.pictures_dir, error);
        if (error)
            return sp::failure("server", "the picture folder " + o.pictures_dir + " cannot be read");
        server->m_pictures_root = folder.string();
    }
    if (!o.web_dir.empty())
        server->m_web = SP_TRY(WebFiles::open(o.web_dir));
    Processor* http = server->m_http.get();
    server->m_transport = SP_TRY(Transport::bind(
        TransportOptions {
            .bind_address = o.bind_address,
            .port = o.port,
            .worker_threads = o.worker_threads,
            .max_connections = o.max_connections,
            .head_timeout = o.head_timeout,
            .idle_timeout = o.idle_timeout,
            .io_timeout = o.io_timeout,
            .min_transfer_rate = o.min_transfer_rate,
            .max_requests_per_connection = requests_per_connection,
            .cert_file = o.cert_file,
            .key_file = o.key_file,
            .body_limit = [](std::string_view, std::string_view target) { return body_limit(target); },
            .on_refused =
                [s = server.get()](std::string_view method, std::string_view target, int status) {
                    if (s->m_options.request_log == RequestLog::On)
                        s->log(loggable_target(method) + " " + loggable_target(target) + " " + std::to_string(status));
                },
            .on_log = [s = server.get()](std::string_view line) { s->log(line); },
        },
        [http](httplib::Stream& stream, bool close, bool& closed) { return http->serve(stream, close, closed); }));
    return server;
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
    return (m_transport->tls() ? "https://" : "http://") + shown + ":" + std::to_string(port());
}

std::string ContentServer::public_address() const
{
    return m_options.public_url.empty() ? address() : m_options.public_url;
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
    http.set_keep_alive_max_count(requests_per_connection);
    http.set_keep_alive_timeout(
        std::max<long>(1, std::chrono::ceil<std::chrono::seconds>(m_options.idle_timeout).count()));
    http.set_payload_max_length(max_body_bytes);

    m_service.on_storage_error = [this](std::string_view message) { log("storage failure: " + loggable(message)); };
    m_console.on_storage_error = m_service.on_storage_error;

    http.set_exception_handler([this](httplib::Request const&, httplib::Response& res, std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (std::exception const& e) {
            log("request failed: " + loggable(e.what()));
        }
        reply_text(res, 500, "server error\n");
    });

    if (m_options.request_log == RequestLog::On) {
        http.set_logger([this](httplib::Request const& req, httplib::Response const& res) {
            // A request line the parser could not split (a tab, a doubled
            // space) leaves it all in the method: that is masked like a target.
            std::string line
                = loggable_target(req.method) + " " + loggable_target(req.target) + " " + std::to_string(res.status);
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

    // Every request is answered here, before the library's own routing;
    // only the console's, whose forms have a body, go on to the library to
    // have it read.
    http.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        t_request_start = std::chrono::steady_clock::now();
        t_request_timed = true;
        if (admin::Console::owns(req.path))
            return httplib::Server::HandlerResponse::Unhandled;
        route(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    auto console = [this](httplib::Request const& req, httplib::Response& res) { m_console.handle(req, res); };
    std::string const console_paths = R"(/admin(/.*)?)";
    http.Get(console_paths, console);
    http.Post(console_paths, console);
    http.Put(console_paths, console);
    http.Patch(console_paths, console);
    http.Delete(console_paths, console);
    http.Options(console_paths, console);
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

    if (auto reply = m_service.handle(path, req.params, public_address())) {
        res.status = reply->status;
        res.body = std::move(reply->body);
        res.set_header("Content-Type", reply->content_type);
        return;
    }
    if (m_options.package && path == m_options.package->route) {
        serve_package(res);
        return;
    }
    if (!m_options.pictures_dir.empty() && path.starts_with(picture_prefix)) {
        serve_picture(path.substr(picture_prefix.size()), res);
        return;
    }
    if (m_web && WebFiles::owns(path)) {
        m_web->serve(req, res);
        return;
    }
    reply_text(res, 404, "not found\n");
}

void ContentServer::serve_package(httplib::Response& res) const
{
    auto bytes = m_options.package->bytes;
    // Every client gets the one copy in memory: the transport sends from it.
    if (t_stream)
        share_reply_bytes(*t_stream, bytes);
    res.status = 200;
    // A provider with a known length goes out with Content-Length, not chunked.
    res.set_content_provider(bytes->size(), "application/vnd.android.package-archive",
        [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(bytes->data() + offset, length);
        });
}

void ContentServer::serve_picture(std::string_view name, httplib::Response& res) const
{
    if (!is_plain_file_name(name)) {
        reply_text(res, 400, "picture: the name is not a plain file name\n");
        return;
    }
    // Dotfiles are not pictures, and a symbolic link may point anywhere
    // inside the folder but nowhere outside it. The folder's own path is
    // resolved already, so a file that opens without following a link is in
    // it; only a link is resolved and checked.
    if (name.starts_with('.')) {
        reply_text(res, 404, "not found\n");
        return;
    }
    std::string file = m_pictures_root + "/" + std::string(name);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        char resolved[PATH_MAX];
        if (!::realpath(file.c_str(), resolved) || !std::string_view(resolved).starts_with(m_pictures_root + "/")) {
            reply_text(res, 404, "not found\n");
            return;
        }
        fd = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    struct stat info { };
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::uintmax_t>(info.st_size) > max_picture_bytes) {
        if (fd >= 0)
            ::close(fd);
        reply_text(res, 404, "not found\n");
        return;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != bytes.size()) {
        reply_text(res, 500, "picture: cannot be read\n");
        return;
    }
    res.status = 200;
    res.body = std::move(bytes);
    res.set_header("Content-Type", std::string(picture_type(name)));
    // The type comes from the name alone; a browser must not guess another
    // (an uploaded file read as a page would run as this site).
    res.set_header("X-Content-Type-Options", "nosniff");
}

bool ContentServer::run()
{
    m_transport->run();
    m_finished = true;
    return true;
}

void ContentServer::run_in_background()
{
    m_thread = std::thread([this] { run(); });
    while (!m_finished && !m_transport->running())
        std::this_thread::yield();
}

void ContentServer::stop()
{
    if (m_transport)
        m_transport->stop();
}

} // namespace starpick::server
