#include "server/transport.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace starpick::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A request head (request line and headers) longer than this closes the
// connection; the HTTP library refuses request lines over 8 KiB on its own.
constexpr std::size_t max_head_bytes = 32 * 1024;
constexpr std::size_t read_chunk = 16 * 1024;
// Replies are gathered and sent in pieces of this size at most.
constexpr std::size_t flush_bytes = 64 * 1024;
constexpr int listen_backlog = 1024;
// File descriptors kept back from the connection limit for the database and the listener.
constexpr int reserved_descriptors = 32;
constexpr auto sweep_interval = std::chrono::milliseconds(50);
// After a reply the worker waits this long on the same connection for the
// client's next request before handing it back to the epoll set: a kept-alive
// client asks again within tens of microseconds, and a wake-up on the
// connection's own socket costs far less than one through the shared set.
constexpr auto linger_time = std::chrono::microseconds(100);

constexpr std::uint64_t listener_id = 0;
constexpr std::uint64_t wake_id = 1;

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

std::pair<std::string, int> address_of(sockaddr_storage const& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto const& v4 = reinterpret_cast<sockaddr_in const&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return { text, ntohs(v4.sin_port) };
    }
    if (address.ss_family == AF_INET6) {
        auto const& v6 = reinterpret_cast<sockaddr_in6 const&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return { text, ntohs(v6.sin6_port) };
    }
    return { "", 0 };
}

int remaining_ms(SteadyClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, SteadyClock::time_point deadline)
{
    while (true) {
        pollfd p { fd, events, 0 };
        int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

struct Connection {
    Connection(std::uint64_t connection_id, int socket)
        : id(connection_id)
        , fd(socket)
    {
    }
    ~Connection()
    {
        if (ssl) {
            if (handshake_done)
                SSL_shutdown(ssl);
            SSL_free(ssl);
            ERR_clear_error();
        }
        ::close(fd);
    }
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    std::uint64_t id { 0 };
    int fd { -1 };
    SSL* ssl { nullptr };
    bool handshake_done { false };
    std::string in {}; // bytes read and not yet consumed by a request
    std::string out {}; // reply bytes not yet sent
    std::string remote_ip {};
    int remote_port { 0 };
    std::string local_ip {};
    int local_port { 0 };
    SteadyClock::time_point deadline {};
    bool head_started { true }; // a new connection owes its first head
    bool idle { false }; // kept alive between requests
    bool busy { false }; // a worker holds it; the sweeper leaves it alone
    int requests { 0 };
};

namespace {

enum class Fill { Open, Closed, Failed, WantWrite };

// A request's view of its connection for the HTTP library: the buffered head
// first, then the socket (a body) until the request's deadline; replies are
// gathered and sent in large pieces.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(Connection& connection, std::chrono::milliseconds io_timeout)
        : m_connection(connection)
        , m_io_timeout(io_timeout)
        , m_read_deadline(SteadyClock::now() + io_timeout)
    {
    }

    bool is_readable() const override { return !m_connection.in.empty(); }
    bool is_writable() const override { return !m_failed; }

    ssize_t read(char* ptr, size_t size) override
    {
        auto& in = m_connection.in;
        if (m_consumed < in.size()) {
            std::size_t n = std::min(size, in.size() - m_consumed);
            std::memcpy(ptr, in.data() + m_consumed, n);
            m_consumed += n;
            return static_cast<ssize_t>(n);
        }
        return read_socket(ptr, size);
    }

    ssize_t write(char const* ptr, size_t size) override
    {
        if (m_failed)
            return -1;
        m_connection.out.append(ptr, size);
        if (m_connection.out.size() >= flush_bytes && !flush())
            return -1;
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_connection.remote_ip;
        port = m_connection.remote_port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_connection.local_ip;
        port = m_connection.local_port;
    }
    socket_t socket() const override { return m_connection.fd; }

    // Sends what is gathered; false when the client stopped taking bytes.
    bool flush()
    {
        auto& out = m_connection.out;
        std::size_t sent = 0;
        while (!m_failed && sent < out.size()) {
            auto deadline = SteadyClock::now() + m_io_timeout;
            ssize_t n = 0;
            if (m_connection.ssl) {
                n = SSL_write(m_connection.ssl, out.data() + sent, static_cast<int>(out.size() - sent));
                if (n <= 0) {
                    int error = SSL_get_error(m_connection.ssl, static_cast<int>(n));
                    short wanted = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                    if ((error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
                        || !wait_for(m_connection.fd, wanted, deadline))
                        m_failed = true;
                    continue;
                }
            } else {
                n = ::send(m_connection.fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EAGAIN || !wait_for(m_connection.fd, POLLOUT, deadline))
                        m_failed = true;
                    continue;
                }
            }
            sent += static_cast<std::size_t>(n);
        }
        out.clear();
        return !m_failed;
    }

    // The bytes the request took from the buffered input.
    std::size_t consumed() const { return m_consumed; }

private:
    ssize_t read_socket(char* ptr, size_t size)
    {
        while (true) {
            if (m_connection.ssl) {
                int n = SSL_read(m_connection.ssl, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
                if (n > 0)
                    return n;
                int error = SSL_get_error(m_connection.ssl, n);
                if (error == SSL_ERROR_ZERO_RETURN)
                    return 0;
                short wanted = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
                if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    || !wait_for(m_connection.fd, wanted, m_read_deadline))
                    return -1;
            } else {
                ssize_t n = ::recv(m_connection.fd, ptr, size, 0);
                if (n >= 0)
                    return n;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN || !wait_for(m_connection.fd, POLLIN, m_read_deadline))
                    return -1;
            }
        }
    }

    Connection& m_connection;
    std::chrono::milliseconds m_io_timeout;
    SteadyClock::time_point m_read_deadline;
    std::size_t m_consumed { 0 };
    bool m_failed { false };
};

// Waits at most `limit` for bytes on `fd`; true when some arrived.
bool readable_within(int fd, std::chrono::microseconds limit)
{
    pollfd p { fd, POLLIN, 0 };
    timespec wait { 0, static_cast<long>(std::chrono::nanoseconds(limit).count()) };
    return ::ppoll(&p, 1, &wait, nullptr) > 0;
}

// True when `in` holds a whole request head.
bool has_head(std::string const& in) { return in.find("\r\n\r\n") != std::string::npos; }

} // namespace

class Transport::Impl {
public:
    Impl(TransportOptions options, ServeRequest serve)
        : m_options(std::move(options))
        , m_serve(std::move(serve))
    {
    }

    ~Impl()
    {
        m_connections.clear();
        if (m_tls)
            SSL_CTX_free(m_tls);
        for (int fd : { m_listener, m_epoll, m_wake }) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    sp::Result<void> open()
    {
        if (!m_options.cert_file.empty() || !m_options.key_file.empty())
            SP_TRY(open_tls());
        SP_TRY(listen());
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_epoll < 0 || m_wake < 0)
            return sp::Error { std::string("server: cannot watch connections: ") + std::strerror(errno) };
        epoll_event wake { .events = EPOLLIN, .data = { .u64 = wake_id } };
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
        epoll_event listener { .events = EPOLLIN | EPOLLONESHOT, .data = { .u64 = listener_id } };
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener, &listener);

        rlimit files {};
        int limit = m_options.max_connections;
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            limit = std::min<long long>(limit, static_cast<long long>(files.rlim_cur) - reserved_descriptors);
        m_limit = std::max(1, limit);
        return {};
    }

    void run()
    {
        std::vector<std::thread> workers;
        {
            std::unique_lock lock(m_mutex);
            if (m_stopping)
                return;
            for (int i = 0; i < std::max(1, m_options.worker_threads); ++i)
                workers.emplace_back([this] { work(); });
            workers.emplace_back([this] { sweep(); });
            m_running = true;
            m_stopped.wait(lock, [this] { return m_stopping.load(); });
        }
        for (auto& worker : workers)
            worker.join();
        std::lock_guard lock(m_mutex);
        m_connections.clear();
        m_running = false;
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        std::uint64_t one = 1;
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
    }

    int port() const { return m_port; }
    bool tls() const { return m_tls != nullptr; }
    int limit() const { return m_limit; }
    bool running() const
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

private:
    sp::Result<void> open_tls()
    {
        if (m_options.cert_file.empty() || m_options.key_file.empty())
            return sp::Error { "server: TLS needs both a certificate and a key" };
        m_tls = SSL_CTX_new(TLS_server_method());
        if (!m_tls)
            return sp::Error { "server: TLS: " + tls_error() };
        SSL_CTX_set_min_proto_version(m_tls, TLS1_2_VERSION);
        SSL_CTX_set_mode(m_tls, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_use_certificate_chain_file(m_tls, m_options.cert_file.c_str()) != 1)
            return sp::Error { "server: cannot use the certificate " + m_options.cert_file + ": " + tls_error() };
        if (SSL_CTX_use_PrivateKey_file(m_tls, m_options.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
            return sp::Error { "server: cannot use the key " + m_options.key_file + ": " + tls_error() };
        if (SSL_CTX_check_private_key(m_tls) != 1)
            return sp::Error { "server: the key " + m_options.key_file + " does not match the certificate" };
        return {};
    }

    sp::Result<void> listen()
    {
        std::string const& host = m_options.bind_address;
        std::string where = host + ":" + (m_options.port == 0 ? "any port" : std::to_string(m_options.port));
        if (m_options.port < 0 || m_options.port > 65535)
            return sp::Error { "server: port " + std::to_string(m_options.port) + " is out of range" };
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        std::string port = std::to_string(m_options.port);
        if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            return sp::Error { "server: cannot listen on " + where + ": unknown address" };
        std::string reason = "no usable address";
        for (addrinfo* a = found; a && m_listener < 0; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            int yes = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, listen_backlog) == 0) {
                m_listener = fd;
            } else {
                reason = std::strerror(errno);
                ::close(fd);
            }
        }
        freeaddrinfo(found);
        if (m_listener < 0)
            return sp::Error { "server: cannot listen on " + where + ": " + reason };
        sockaddr_storage bound {};
        socklen_t length = sizeof bound;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = address_of(bound).second;
        return {};
    }

    void work()
    {
        // A TLS write to a closed connection raises SIGPIPE in the writing
        // thread; blocked here, the write fails with EPIPE instead.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        while (true) {
            epoll_event event {};
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            int n = epoll_wait(m_epoll, &event, 1, -1);
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
            if (m_stopping)
                return;
            if (n <= 0 || event.data.u64 == wake_id)
                continue;
            if (event.data.u64 == listener_id) {
                accept_all();
                continue;
            }
            std::shared_ptr<Connection> connection;
            {
                std::lock_guard lock(m_mutex);
                auto found = m_connections.find(event.data.u64);
                if (found == m_connections.end())
                    continue; // closed by the sweeper after the event fired
                connection = found->second;
                connection->busy = true;
            }
            serve(*connection);
        }
    }

    void accept_all()
    {
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (static_cast<int>(m_connections.size()) >= m_limit) {
                    pollfd waiting { m_listener, POLLIN, 0 };
                    if (::poll(&waiting, 1, 0) <= 0)
                        break; // nobody to make room for
                    if (!close_longest_idle()) {
                        // Full and nobody idle: newcomers wait in the backlog
                        // until a connection closes and listening resumes.
                        m_accept_paused = true;
                        return;
                    }
                }
            }
            sockaddr_storage remote {};
            socklen_t length = sizeof remote;
            int fd = accept4(m_listener, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break;
            }
            int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto connection = std::make_shared<Connection>(m_next_id++, fd);
            std::tie(connection->remote_ip, connection->remote_port) = address_of(remote);
            sockaddr_storage local {};
            length = sizeof local;
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            std::tie(connection->local_ip, connection->local_port) = address_of(local);
            if (m_tls) {
                connection->ssl = SSL_new(m_tls);
                if (!connection->ssl || SSL_set_fd(connection->ssl, fd) != 1)
                    continue;
                SSL_set_accept_state(connection->ssl);
            }
            connection->deadline = SteadyClock::now() + m_options.head_timeout;
            std::lock_guard lock(m_mutex);
            m_connections.emplace(connection->id, connection);
            epoll_event event { .events = EPOLLIN | EPOLLONESHOT, .data = { .u64 = connection->id } };
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        }
        std::lock_guard lock(m_mutex);
        epoll_event event { .events = EPOLLIN | EPOLLONESHOT, .data = { .u64 = listener_id } };
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listener, &event);
    }

    // Reads what has arrived, answers every whole request head in it, and
    // gives the connection back to the epoll set or closes it.
    void serve(Connection& connection)
    {
        if (connection.ssl && !connection.handshake_done) {
            int done = SSL_do_handshake(connection.ssl);
            if (done != 1) {
                int error = SSL_get_error(connection.ssl, done);
                ERR_clear_error();
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                    give_back(connection, error == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN);
                else
                    close(connection);
                return;
            }
            connection.handshake_done = true;
        }

        while (true) {
            Fill state = fill(connection);
            if (state == Fill::Failed)
                return close(connection);
            while (has_head(connection.in)) {
                ++connection.requests;
                bool last = m_stopping || connection.requests >= m_options.max_requests_per_connection;
                bool closed = false;
                std::size_t head_end = connection.in.find("\r\n\r\n") + 4;
                ConnectionStream stream(connection, m_options.io_timeout);
                bool ok = m_serve(stream, last, closed);
                ok = stream.flush() && ok;
                // A head the library refused part-way leaves the rest of it unread:
                // the connection cannot be read in step any more.
                bool in_step = stream.consumed() >= head_end;
                connection.in.erase(0, std::min(stream.consumed(), connection.in.size()));
                if (!ok || closed || last || !in_step)
                    return close(connection);
                connection.head_started = false;
            }
            if (state == Fill::Closed)
                return close(connection);
            // Bytes TLS has decrypted already never wake the epoll set again.
            if (connection.ssl && SSL_pending(connection.ssl) > 0 && connection.in.size() <= max_head_bytes)
                continue;
            auto now = SteadyClock::now();
            if (!connection.in.empty()) {
                if (connection.in.size() > max_head_bytes)
                    return close(connection);
                if (!connection.head_started) {
                    connection.head_started = true;
                    connection.deadline = now + m_options.head_timeout;
                }
                connection.idle = false;
            } else if (!connection.head_started) {
                connection.idle = true;
                connection.deadline = now + m_options.idle_timeout;
            }
            // Between requests, and only while another worker waits for the
            // epoll set (so a newcomer never waits for this one), the worker
            // stays a moment for the next request on this connection.
            if (state == Fill::Open && connection.in.empty() && !m_stopping
                && m_waiting.load(std::memory_order_relaxed) > 0 && readable_within(connection.fd, linger_time))
                continue;
            return give_back(connection, state == Fill::WantWrite ? EPOLLOUT : EPOLLIN);
        }
    }

    // Reads every byte that has arrived without waiting.
    Fill fill(Connection& connection)
    {
        char chunk[read_chunk];
        while (connection.in.size() <= max_head_bytes) {
            if (connection.ssl) {
                int n = SSL_read(connection.ssl, chunk, sizeof chunk);
                if (n > 0) {
                    connection.in.append(chunk, static_cast<std::size_t>(n));
                    continue;
                }
                int error = SSL_get_error(connection.ssl, n);
                ERR_clear_error();
                if (error == SSL_ERROR_WANT_READ)
                    return Fill::Open;
                if (error == SSL_ERROR_WANT_WRITE)
                    return Fill::WantWrite;
                return error == SSL_ERROR_ZERO_RETURN ? Fill::Closed : Fill::Failed;
            }
            ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                connection.in.append(chunk, static_cast<std::size_t>(n));
                // A short read took all that had arrived; what comes later
                // wakes the epoll set (or the linger) again.
                if (static_cast<std::size_t>(n) < sizeof chunk)
                    return Fill::Open;
                continue;
            }
            if (n == 0)
                return Fill::Closed;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN ? Fill::Open : Fill::Failed;
        }
        return Fill::Open;
    }

    // Hands the connection back to the epoll set. The serving worker's
    // reference keeps the descriptor open, so the epoll call needs no lock: a
    // connection the sweeper drops in between has left the set already (the
    // call then fails harmlessly) and closes once the worker lets it go.
    void give_back(Connection& connection, std::uint32_t events)
    {
        {
            std::lock_guard lock(m_mutex);
            connection.busy = false;
        }
        epoll_event event { .events = events | EPOLLONESHOT, .data = { .u64 = connection.id } };
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.fd, &event);
    }

    void close(Connection& connection)
    {
        std::lock_guard lock(m_mutex);
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.fd, nullptr);
        m_connections.erase(connection.id);
        resume_listening();
    }

    // Closes the kept-alive connection that has waited longest; false when none waits.
    bool close_longest_idle()
    {
        auto oldest = m_connections.end();
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            auto const& c = *it->second;
            if (c.idle && !c.busy && (oldest == m_connections.end() || c.deadline < oldest->second->deadline))
                oldest = it;
        }
        if (oldest == m_connections.end())
            return false;
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, oldest->second->fd, nullptr);
        m_connections.erase(oldest);
        return true;
    }

    // Listens again after a pause for a full house. Only then: while the
    // listener is armed or being served, a second arming would let two
    // threads accept at once.
    void resume_listening()
    {
        if (!m_accept_paused || static_cast<int>(m_connections.size()) >= m_limit)
            return;
        m_accept_paused = false;
        epoll_event event { .events = EPOLLIN | EPOLLONESHOT, .data = { .u64 = listener_id } };
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listener, &event);
    }

    // Closes connections past their deadline: heads not complete in time and
    // keep-alive connections idle too long.
    void sweep()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_stopped.wait_for(lock, sweep_interval, [this] { return m_stopping.load(); });
            auto now = SteadyClock::now();
            bool closed_any = false;
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                auto const& c = *it->second;
                if (!c.busy && c.deadline <= now) {
                    epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
                    it = m_connections.erase(it);
                    closed_any = true;
                } else {
                    ++it;
                }
            }
            if (closed_any)
                resume_listening();
        }
    }

    TransportOptions m_options {};
    ServeRequest m_serve {};
    SSL_CTX* m_tls { nullptr };
    int m_listener { -1 };
    int m_epoll { -1 };
    int m_wake { -1 };
    int m_port { 0 };
    int m_limit { 1 };

    mutable std::mutex m_mutex {};
    std::condition_variable m_stopped {};
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_waiting { 0 }; // workers blocked in epoll_wait
    bool m_running { false };
    bool m_accept_paused { false };
    std::uint64_t m_next_id { 2 }; // taken by the one thread that holds the listener's event
    std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> m_connections {};
};

sp::Result<std::unique_ptr<Transport>> Transport::bind(TransportOptions options, ServeRequest serve)
{
    auto impl = std::make_unique<Impl>(std::move(options), std::move(serve));
    SP_TRY(impl->open());
    return std::unique_ptr<Transport>(new Transport(std::move(impl)));
}

Transport::Transport(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Transport::~Transport() = default;

int Transport::port() const { return m_impl->port(); }
bool Transport::tls() const { return m_impl->tls(); }
int Transport::connection_limit() const { return m_impl->limit(); }
void Transport::run() { m_impl->run(); }
bool Transport::running() const { return m_impl->running(); }
void Transport::stop() { m_impl->stop(); }

} // namespace starpick::server
