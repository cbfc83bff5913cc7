#include "server/transport.h"

#include "server/connection.h"
#include "server/poller.h"
#include "server/request_framing.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace starpick::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A request head (request line and headers) longer than this closes the
// connection; the HTTP library refuses request lines over 8 KiB on its own.
constexpr std::size_t max_head_bytes = 32 * 1024;
constexpr std::size_t read_chunk = 16 * 1024;
// Replies go to the socket in pieces of this size at most.
constexpr std::size_t write_chunk = 64 * 1024;
constexpr int listen_backlog = 1024;
// File descriptors kept back from the connection limit for the database and the listener.
constexpr int reserved_descriptors = 32;
constexpr auto sweep_interval = std::chrono::milliseconds(50);
// After a reply the worker waits this long on the same connection for the
// client's next request before handing it back to the poller: a kept-alive
// client asks again within tens of microseconds, and a wake-up on the
// connection's own socket costs far less than one through the shared set.
constexpr auto linger_time = std::chrono::microseconds(100);

constexpr std::uint64_t listener_id = 0;

// Bodies up to this size are buffered freely (every connection may hold one);
// larger ones (the console's uploads) share a budget, so that clients that
// declare large bodies and send them slowly cannot hold the memory of the
// process: past it a large body is refused (503) until others are through.
constexpr std::size_t small_body_bytes = 64 * 1024;
constexpr std::size_t large_bodies_budget = 64 * 1024 * 1024;

std::string errno_text() { return std::strerror(errno); }

std::pair<std::string, int> address_of(sockaddr_storage const& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto const& v4 = reinterpret_cast<sockaddr_in const&>(address);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text))
            return { text, ntohs(v4.sin_port) };
    }
    if (address.ss_family == AF_INET6) {
        auto const& v6 = reinterpret_cast<sockaddr_in6 const&>(address);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text))
            return { text, ntohs(v6.sin6_port) };
    }
    return { "", 0 };
}

// True when `fd` has `events` ready right now. A failed poll reads as not
// ready: the caller then does what it would do for an unready socket.
bool ready_now(int fd, short events)
{
    pollfd p { fd, events, 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Waits at most `limit` for bytes on `fd`; true when some arrived (a failed
// wait reads as none, and the connection goes back to the poller).
bool readable_within(int fd, std::chrono::microseconds limit)
{
    pollfd p { fd, POLLIN, 0 };
    timespec wait { 0, static_cast<long>(std::chrono::nanoseconds(limit).count()) };
    return ::ppoll(&p, 1, &wait, nullptr) > 0;
}

// How long `bytes` may take at `rate` bytes a second, on top of `base`.
SteadyClock::duration allowance(std::chrono::milliseconds base, std::size_t bytes, std::size_t rate)
{
    double seconds = static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(rate, 1));
    return base + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// A reply the transport writes itself, before the connection closes.
std::string refusal_reply(int status, std::string_view reason)
{
    std::string body = std::string(reason) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status))
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// The interim reply that lets a client waiting on Expect: 100-continue send its body.
constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";

// A piece of a reply waiting to be sent: bytes of its own, or a part of
// bytes shared with other replies.
struct Piece {
    std::shared_ptr<std::string const> owner {};
    char const* data { nullptr };
    std::size_t size { 0 };
};

enum class Phase {
    Handshake, // TLS set-up, counted in the head's deadline
    Head, // a request head is on its way
    Body, // the head is here, its body is on its way
    Idle, // kept alive between requests
    Writing, // a reply waits for the client to take it
};

} // namespace

// A share of the large bodies' budget, given back when the body is through
// or its connection goes.
class BodyReservation {
public:
    BodyReservation() = default;
    BodyReservation(std::atomic<std::size_t>& pool, std::size_t bytes)
        : m_pool(&pool)
        , m_bytes(bytes)
    {
    }
    BodyReservation(BodyReservation&& other) noexcept
        : m_pool(std::exchange(other.m_pool, nullptr))
        , m_bytes(other.m_bytes)
    {
    }
    BodyReservation& operator=(BodyReservation&& other) noexcept
    {
        release();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_bytes = other.m_bytes;
        return *this;
    }
    ~BodyReservation() { release(); }

private:
    void release()
    {
        if (m_pool)
            m_pool->fetch_sub(m_bytes);
        m_pool = nullptr;
    }
    std::atomic<std::size_t>* m_pool { nullptr };
    std::size_t m_bytes { 0 };
};

// One client connection and what the transport knows of it.
struct Client {
    Client(std::uint64_t client_id, std::unique_ptr<Connection> connection)
        : id(client_id)
        , link(std::move(connection))
    {
    }

    std::uint64_t id { 0 };
    std::unique_ptr<Connection> link {};
    std::string in {}; // bytes read and not yet answered
    std::deque<Piece> out {}; // the reply not yet sent
    std::size_t out_sent { 0 }; // bytes of out.front() sent
    std::string remote_ip {};
    int remote_port { 0 };
    std::string local_ip {};
    int local_port { 0 };
    Phase phase { Phase::Head };
    SteadyClock::time_point deadline {}; // of the phase, for the sweeper
    SteadyClock::time_point reply_deadline {}; // for the whole reply being written
    SteadyClock::time_point body_deadline {}; // for the whole body being read
    bool busy { false }; // a worker holds it; the sweeper and the acceptor leave it alone
    bool close_after_reply { false };
    int requests { 0 };
    std::size_t head_bytes { 0 }; // of the request at the start of `in`, once its head is read
    std::size_t request_bytes { 0 }; // head and body of that request; 0 until its head is read
    BodyReservation large_body {}; // of that request's body, when it is a large one
};

namespace {

// A request's view of its connection for the HTTP library: the whole request
// (head and body) from the buffer, then the end of the stream; the reply is
// gathered for the transport to send.
class ClientStream final : public httplib::Stream {
public:
    ClientStream(Client& client, std::string_view request)
        : m_client(client)
        , m_request(request)
    {
    }

    bool is_readable() const override { return m_consumed < m_request.size(); }
    bool is_writable() const override { return true; }

    ssize_t read(char* ptr, size_t size) override
    {
        std::size_t n = std::min(size, m_request.size() - m_consumed);
        std::memcpy(ptr, m_request.data() + m_consumed, n);
        m_consumed += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(char const* ptr, size_t size) override
    {
        // The library answers Expect: 100-continue with an interim reply of
        // its own before the final one; here the body has been read already
        // (the transport told the client to continue when it was due), so
        // that line would come too late to mean anything.
        bool first = !std::exchange(m_wrote, true);
        if (first && std::string_view(ptr, size) == continue_line)
            return static_cast<ssize_t>(size);
        if (m_shared && size > 0 && ptr >= m_shared->data() && ptr + size <= m_shared->data() + m_shared->size()) {
            take_gathered();
            m_client.out.push_back(Piece { m_shared, ptr, size });
        } else {
            m_gathered.append(ptr, size);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_client.remote_ip;
        port = m_client.remote_port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_client.local_ip;
        port = m_client.local_port;
    }
    socket_t socket() const override { return m_client.link->fd(); }

    void share(std::shared_ptr<std::string const> bytes) { m_shared = std::move(bytes); }

    // Queues what was written since the last shared piece.
    void take_gathered()
    {
        if (m_gathered.empty())
            return;
        drop_length_of_not_modified();
        auto owned = std::make_shared<std::string const>(std::move(m_gathered));
        m_gathered = {};
        m_client.out.push_back(Piece { owned, owned->data(), owned->size() });
    }

    // The bytes the request took from the buffer.
    std::size_t consumed() const { return m_consumed; }

private:
    // A 304 carries no body, and a length it states must be the 200's
    // (RFC 9110, 8.6); the library writes "Content-Length: 0" into every
    // reply without a body, which a cache could take for the entity's
    // length, so a 304's head goes out without it.
    void drop_length_of_not_modified()
    {
        if (!m_gathered.starts_with("HTTP/1.1 304 "))
            return;
        std::size_t head_end = m_gathered.find("\r\n\r\n");
        std::size_t line = m_gathered.find("\r\nContent-Length: 0\r\n");
        if (line != std::string::npos && line < head_end)
            m_gathered.erase(line + 2, std::string_view("Content-Length: 0\r\n").size());
    }

    Client& m_client;
    std::string_view m_request;
    std::size_t m_consumed { 0 };
    std::string m_gathered {};
    std::shared_ptr<std::string const> m_shared {};
    bool m_wrote { false };
};

enum class Fill { Open, Closed, Failed, WantWrite };
enum class Send { Done, WantRead, WantWrite, Failed };
enum class Next { Incomplete, Complete, Refused };

} // namespace

void share_reply_bytes(httplib::Stream& stream, std::shared_ptr<std::string const> bytes)
{
    if (auto* own = dynamic_cast<ClientStream*>(&stream))
        own->share(std::move(bytes));
}

class Transport::Impl {
public:
    Impl(TransportOptions options, ServeRequest serve, Poller poller)
        : m_options(std::move(options))
        , m_serve(std::move(serve))
        , m_poller(std::move(poller))
    {
    }

    ~Impl()
    {
        m_clients.clear();
        // Ours alone, and nothing is pending on a listener.
        if (m_listener >= 0)
            (void)::close(m_listener);
    }

    sp::Result<void> open()
    {
        if (!m_options.cert_file.empty() || !m_options.key_file.empty()) {
            if (m_options.cert_file.empty() || m_options.key_file.empty())
                return sp::failure("server", "TLS needs both a certificate and a key");
            m_tls = SP_TRY(TlsContext::load(m_options.cert_file, m_options.key_file));
        }
        SP_TRY(listen());
        SP_TRY(m_poller.add(m_listener, listener_id, Interest::Read));

        rlimit files {};
        int limit = m_options.max_connections;
        if (getrlimit(RLIMIT_NOFILE, &files) != 0)
            log("transport: getrlimit(RLIMIT_NOFILE): " + errno_text() + "; keeping the configured limit");
        else if (files.rlim_cur != RLIM_INFINITY)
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
        m_clients.clear();
        m_running = false;
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        m_poller.wake();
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
    void log(std::string const& line) const
    {
        if (m_options.on_log)
            m_options.on_log(line);
    }

    // Logs a failed poller call with what it was for.
    void check(sp::Result<void> const& done, std::string_view what) const
    {
        if (!done.ok())
            log("transport: " + std::string(what) + ": " + done.error().message);
    }

    sp::Result<void> listen()
    {
        std::string const& host = m_options.bind_address;
        std::string where = host + ":" + (m_options.port == 0 ? "any port" : std::to_string(m_options.port));
        if (m_options.port < 0 || m_options.port > 65535)
            return sp::failure("server", "port " + std::to_string(m_options.port) + " is out of range");
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        std::string port = std::to_string(m_options.port);
        if (int error = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
            error != 0 || !found)
            return sp::failure("server", "cannot listen on " + where + ": " + gai_strerror(error));
        std::string reason = "no usable address";
        for (addrinfo* a = found; a && m_listener < 0; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                reason = errno_text();
                continue;
            }
            int yes = 1;
            // Without it a restart finds the port taken for a while; serving works either way.
            if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0)
                log("transport: setsockopt(SO_REUSEADDR): " + errno_text());
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, listen_backlog) == 0) {
                m_listener = fd;
            } else {
                reason = errno_text();
                (void)::close(fd); // never used
            }
        }
        freeaddrinfo(found);
        if (m_listener < 0)
            return sp::failure("server", "cannot listen on " + where + ": " + reason);
        sockaddr_storage bound {};
        socklen_t length = sizeof bound;
        if (getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            return sp::failure("server", "cannot tell the port of " + where + ": " + errno_text());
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
        if (int error = pthread_sigmask(SIG_BLOCK, &pipe, nullptr); error != 0)
            log(std::string("transport: pthread_sigmask: ") + std::strerror(error));

        while (true) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            auto event = m_poller.wait();
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
            if (m_stopping)
                return;
            if (!event.ok()) {
                log("transport: " + event.error().message);
                return;
            }
            if (event.value().woken)
                continue;
            if (event.value().id == listener_id) {
                accept_all();
                continue;
            }
            std::shared_ptr<Client> client;
            {
                std::lock_guard lock(m_mutex);
                auto found = m_clients.find(event.value().id);
                if (found == m_clients.end())
                    continue; // closed by the sweeper after the event fired
                client = found->second;
                client->busy = true;
            }
            serve(*client);
        }
    }

    void accept_all()
    {
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (static_cast<int>(m_clients.size()) >= m_limit) {
                    if (!ready_now(m_listener, POLLIN))
                        break; // nobody to make room for
                    if (!close_longest_idle()) {
                        // Full and nobody idle: newcomers wait in the backlog
                        // until a connection closes or goes idle.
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
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                // Out of descriptors or memory: accepting pauses until a
                // connection closes, instead of waking every worker at once.
                log("transport: accept4: " + errno_text());
                std::lock_guard lock(m_mutex);
                m_accept_paused = true;
                return;
            }
            add_client(fd, remote);
        }
        std::lock_guard lock(m_mutex);
        check(m_poller.arm(m_listener, listener_id, Interest::Read), "listening again");
    }

    void add_client(int fd, sockaddr_storage const& remote)
    {
        int yes = 1;
        // Without it small replies may wait for the client's acknowledgement; they still arrive.
        if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0)
            log("transport: setsockopt(TCP_NODELAY): " + errno_text());
        std::unique_ptr<Connection> link;
        if (m_tls) {
            auto made = m_tls->accept(fd);
            if (!made.ok()) {
                log("transport: " + made.error().message);
                return;
            }
            link = std::move(made.value());
        } else {
            link = plain_connection(fd);
        }
        auto client = std::make_shared<Client>(m_next_id++, std::move(link));
        std::tie(client->remote_ip, client->remote_port) = address_of(remote);
        sockaddr_storage local {};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            std::tie(client->local_ip, client->local_port) = address_of(local);
        else
            log("transport: getsockname of a connection: " + errno_text());
        client->phase = m_tls ? Phase::Handshake : Phase::Head;
        client->deadline = SteadyClock::now() + m_options.head_timeout;
        std::lock_guard lock(m_mutex);
        auto added = m_poller.add(fd, client->id, Interest::Read);
        if (!added.ok()) {
            check(added, "watching a new connection");
            return; // the connection closes with `client`
        }
        m_clients.emplace(client->id, std::move(client));
    }

    // Moves the connection on as far as it can go without waiting: the TLS
    // handshake, the rest of a reply, then every whole request that has
    // arrived, each answered in turn; then gives it back to the poller or closes it.
    void serve(Client& client)
    {
        if (client.phase == Phase::Handshake) {
            Io io = client.link->handshake();
            if (io.status == IoStatus::WantRead || io.status == IoStatus::WantWrite)
                return give_back(client, io.status == IoStatus::WantWrite ? Interest::Write : Interest::Read);
            if (io.status != IoStatus::Done) {
                // A client that cannot set up TLS with this server (no common
                // version, an untrusted certificate, plain HTTP) is told by
                // OpenSSL's reason; one that just went away is not.
                if (io.status == IoStatus::Failed)
                    log("transport: a TLS handshake failed: "
                        + (client.link->failure().empty() ? std::string("the connection broke")
                                                          : client.link->failure()));
                return close(client);
            }
            client.phase = Phase::Head;
        }
        if (client.phase == Phase::Writing && !continue_reply(client))
            return;

        while (true) {
            std::size_t had = client.in.size();
            Fill state = fill(client);
            // A body that moves may take its time for the next stretch, within its whole deadline.
            if (client.phase == Phase::Body && client.in.size() > had)
                client.deadline = std::min(client.body_deadline, SteadyClock::now() + m_options.io_timeout);
            if (state == Fill::Failed)
                return close(client);
            while (true) {
                Next next = next_request(client);
                if (next == Next::Incomplete)
                    break;
                if (next == Next::Refused)
                    client.close_after_reply = true;
                else
                    answer(client);
                // Replies to pipelined requests go out together: while the
                // next request is whole already and little is queued, it is
                // answered first.
                if (!client.close_after_reply) {
                    Next following = next_request(client);
                    if (following == Next::Refused)
                        client.close_after_reply = true;
                    else if (following == Next::Complete && queued_bytes(client) < write_chunk)
                        continue;
                }
                if (!start_reply(client))
                    return;
            }
            if (state == Fill::Closed)
                return close(client);
            // Bytes TLS has decrypted already never wake the poller again.
            if (client.link->buffered() && client.in.size() < read_cap(client))
                continue;
            auto now = SteadyClock::now();
            if (client.request_bytes == 0 && client.in.size() > max_head_bytes)
                return close(client);
            if (!client.in.empty() && client.phase == Phase::Idle) {
                client.phase = Phase::Head;
                client.deadline = now + m_options.head_timeout;
            }
            // A request still incomplete at its deadline is cut off unanswered.
            if ((client.phase == Phase::Head || client.phase == Phase::Body) && now >= client.deadline)
                return close(client);
            // Between requests, and only while another worker waits for the
            // poller (so a newcomer never waits for this one), the worker
            // stays a moment for the next request on this connection.
            if (state == Fill::Open && client.in.empty() && !m_stopping && m_waiting.load(std::memory_order_relaxed) > 0
                && readable_within(client.link->fd(), linger_time))
                continue;
            return give_back(client, state == Fill::WantWrite ? Interest::Write : Interest::Read);
        }
    }

    static std::size_t queued_bytes(Client const& client)
    {
        std::size_t total = 0;
        for (auto const& piece : client.out)
            total += piece.size;
        return total - client.out_sent;
    }

    // The most bytes worth buffering: the request being read and room for the next head.
    std::size_t read_cap(Client const& client) const { return client.request_bytes + max_head_bytes; }

    // Reads every byte that has arrived without waiting, up to read_cap().
    Fill fill(Client& client)
    {
        char chunk[read_chunk];
        while (client.in.size() < read_cap(client) + 1) {
            Io io = client.link->read(chunk, sizeof chunk);
            switch (io.status) {
            case IoStatus::Done:
                client.in.append(chunk, io.bytes);
                // A short plain read took all that had arrived; what comes
                // later wakes the poller (or the linger) again.
                if (io.bytes < sizeof chunk && !client.link->buffered() && !m_tls)
                    return Fill::Open;
                continue;
            case IoStatus::WantRead:
                return Fill::Open;
            case IoStatus::WantWrite:
                return Fill::WantWrite;
            case IoStatus::Closed:
                return Fill::Closed;
            case IoStatus::Failed:
                return Fill::Failed;
            }
        }
        return Fill::Open;
    }

    // Whether the request at the start of the buffer is all there. Reads its
    // framing once its head is in; a head that cannot be framed safely, or a
    // body over its limit, is refused with a reply queued.
    Next next_request(Client& client)
    {
        if (client.close_after_reply)
            return Next::Incomplete;
        if (client.request_bytes == 0) {
            auto end = client.in.find("\r\n\r\n");
            if (end == std::string::npos || end + 4 > max_head_bytes)
                return Next::Incomplete;
            std::size_t head_bytes = end + 4;
            RequestFraming framing = read_framing(std::string_view(client.in).substr(0, head_bytes));
            if (framing.refusal == 0) {
                std::size_t limit
                    = m_options.body_limit ? m_options.body_limit(framing.method, framing.target) : std::size_t { 0 };
                if (framing.body_bytes > limit) {
                    framing.refusal = 413;
                    framing.reason = "the request body is too large";
                } else if (framing.body_bytes > small_body_bytes) {
                    if (m_large_bodies.fetch_add(framing.body_bytes) + framing.body_bytes > large_bodies_budget) {
                        m_large_bodies.fetch_sub(framing.body_bytes);
                        framing.refusal = 503;
                        framing.reason = "too many large requests at once; try again shortly";
                    } else {
                        client.large_body = BodyReservation(m_large_bodies, framing.body_bytes);
                    }
                }
            }
            if (framing.refusal != 0) {
                if (m_options.on_refused)
                    m_options.on_refused(framing.method, framing.target, framing.refusal);
                std::string reply = refusal_reply(framing.refusal, framing.reason);
                auto owned = std::make_shared<std::string const>(std::move(reply));
                client.out.push_back(Piece { owned, owned->data(), owned->size() });
                client.in.clear();
                return Next::Refused;
            }
            client.head_bytes = head_bytes;
            client.request_bytes = head_bytes + framing.body_bytes;
            if (client.in.size() < client.request_bytes) {
                // A client that waits for leave to send its body gets it
                // before the body is read; the deadlines count from then.
                if (framing.expects_continue)
                    tell_to_continue(client);
                auto now = SteadyClock::now();
                client.phase = Phase::Body;
                client.body_deadline
                    = now + allowance(m_options.io_timeout, framing.body_bytes, m_options.min_transfer_rate);
                client.deadline = std::min(client.body_deadline, now + m_options.io_timeout);
            }
        }
        return client.in.size() >= client.request_bytes ? Next::Complete : Next::Incomplete;
    }

    // Queues "100 Continue" behind any reply still going out and sends what
    // the socket takes; the rest goes out ahead of the final reply.
    void tell_to_continue(Client& client)
    {
        static auto const line = std::make_shared<std::string const>(continue_line);
        client.out.push_back(Piece { line, line->data(), line->size() });
        (void)send_out(client); // a broken connection shows at the next read
    }

    // Answers the whole request at the start of the buffer and drops it from there.
    void answer(Client& client)
    {
        ++client.requests;
        bool last = m_stopping || client.requests >= m_options.max_requests_per_connection;
        bool closed = false;
        ClientStream stream(client, std::string_view(client.in).substr(0, client.request_bytes));
        bool ok = m_serve(stream, last, closed);
        stream.take_gathered();
        // A head the library refused part-way leaves the rest of it unread:
        // what it answered may not fit the request, so the connection ends.
        bool in_step = stream.consumed() >= client.head_bytes;
        client.in.erase(0, client.request_bytes);
        client.head_bytes = 0;
        client.request_bytes = 0;
        client.large_body = {};
        client.close_after_reply = !ok || closed || last || !in_step;
    }

    // Sends the reply just queued as far as the socket takes it. True when
    // the worker may go on reading; otherwise the connection was handed back
    // to the poller to write the rest, or closed.
    bool start_reply(Client& client)
    {
        auto now = SteadyClock::now();
        client.reply_deadline
            = now + allowance(m_options.io_timeout, queued_bytes(client), m_options.min_transfer_rate);
        client.deadline = std::min(now + m_options.io_timeout, client.reply_deadline);
        client.phase = Phase::Writing;
        return continue_reply(client);
    }

    // Sends what the socket takes of the reply being written; see start_reply().
    bool continue_reply(Client& client)
    {
        Send sent = send_out(client);
        if (sent == Send::Failed) {
            close(client);
            return false;
        }
        auto now = SteadyClock::now();
        if (sent != Send::Done) {
            if (now >= client.reply_deadline) {
                close(client); // slower than the minimum rate allows
                return false;
            }
            give_back(client, sent == Send::WantRead ? Interest::Read : Interest::Write);
            return false;
        }
        if (client.close_after_reply) {
            client.link->finish();
            close(client);
            return false;
        }
        if (client.in.empty()) {
            client.phase = Phase::Idle;
            client.deadline = now + m_options.idle_timeout;
        } else {
            // A pipelined request: its first bytes are here already.
            client.phase = Phase::Head;
            client.deadline = now + m_options.head_timeout;
        }
        return true;
    }

    Send send_out(Client& client)
    {
        while (!client.out.empty()) {
            Piece const& piece = client.out.front();
            std::size_t size = std::min(piece.size - client.out_sent, write_chunk);
            Io io = client.link->write(piece.data + client.out_sent, size);
            switch (io.status) {
            case IoStatus::Done:
                client.out_sent += io.bytes;
                if (client.out_sent == piece.size) {
                    client.out.pop_front();
                    client.out_sent = 0;
                }
                // Progress: the client may take its time for the next stretch,
                // within what the whole reply is allowed.
                client.deadline = std::min(SteadyClock::now() + m_options.io_timeout, client.reply_deadline);
                continue;
            case IoStatus::WantRead:
                return Send::WantRead;
            case IoStatus::WantWrite:
                return Send::WantWrite;
            case IoStatus::Closed:
            case IoStatus::Failed:
                return Send::Failed;
            }
        }
        return Send::Done;
    }

    // Hands the connection back to the poller. The serving worker's reference
    // keeps the descriptor open, so the call needs no lock: a connection that
    // the sweeper or a newcomer drops in between has left the set already
    // (the call then fails, as expected) and closes once the worker lets it go.
    void give_back(Client& client, Interest interest)
    {
        bool idle = client.phase == Phase::Idle;
        {
            std::lock_guard lock(m_mutex);
            client.busy = false;
            // A connection gone idle can make room for a newcomer waiting
            // in the backlog while every place is taken.
            if (idle)
                resume_listening(Room::ByClosingIdle);
        }
        auto armed = m_poller.arm(client.link->fd(), client.id, interest);
        if (armed.ok())
            return;
        std::lock_guard lock(m_mutex);
        if (m_clients.contains(client.id)) {
            check(armed, "watching a connection again");
            drop(client);
        }
    }

    void close(Client& client)
    {
        std::lock_guard lock(m_mutex);
        drop(client);
    }

    // Takes the connection out of the set and the table; it closes once the
    // last reference goes. Under the lock.
    void drop(Client& client)
    {
        check(m_poller.remove(client.link->fd()), "closing a connection");
        m_clients.erase(client.id);
        resume_listening(Room::Free);
    }

    // Closes the kept-alive connection that has waited longest; false when none waits. Under the lock.
    bool close_longest_idle()
    {
        auto oldest = m_clients.end();
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
            auto const& c = *it->second;
            // A busy connection's phase and deadline are its worker's to
            // change without the lock: they are read only once it is not busy.
            if (!c.busy && c.phase == Phase::Idle
                && (oldest == m_clients.end() || c.deadline < oldest->second->deadline))
                oldest = it;
        }
        if (oldest == m_clients.end())
            return false;
        check(m_poller.remove(oldest->second->link->fd()), "closing an idle connection");
        m_clients.erase(oldest);
        return true;
    }

    enum class Room { Free, ByClosingIdle };

    // Listens again after a pause for a full house, once a place is free or
    // an idle connection can be closed for one. Only then: while the listener
    // is armed or being served, a second arming would let two threads accept
    // at once. Under the lock.
    void resume_listening(Room room)
    {
        if (!m_accept_paused)
            return;
        if (room == Room::Free && static_cast<int>(m_clients.size()) >= m_limit)
            return;
        m_accept_paused = false;
        check(m_poller.arm(m_listener, listener_id, Interest::Read), "listening again");
    }

    // Closes connections past their deadline: requests not complete in time,
    // replies not taken in time and keep-alive connections idle too long. A
    // connection whose socket has something to read (or, while a reply is
    // written, room to write) waits for a worker instead: a request that
    // arrived whole while every worker was busy is answered, never swept, and
    // the worker judges the deadline once it has read what is there.
    void sweep()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_stopped.wait_for(lock, sweep_interval, [this] { return m_stopping.load(); });
            auto now = SteadyClock::now();
            bool closed_any = false;
            for (auto it = m_clients.begin(); it != m_clients.end();) {
                auto const& c = *it->second;
                bool late = !c.busy && c.deadline <= now;
                if (late)
                    late = !ready_now(c.link->fd(), c.phase == Phase::Writing ? POLLOUT : POLLIN);
                if (late) {
                    check(m_poller.remove(c.link->fd()), "closing a late connection");
                    it = m_clients.erase(it);
                    closed_any = true;
                } else {
                    ++it;
                }
            }
            if (closed_any)
                resume_listening(Room::Free);
        }
    }

    TransportOptions m_options {};
    ServeRequest m_serve {};
    Poller m_poller;
    std::unique_ptr<TlsContext> m_tls {};
    int m_listener { -1 };
    int m_port { 0 };
    int m_limit { 1 };

    mutable std::mutex m_mutex {};
    std::condition_variable m_stopped {};
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_waiting { 0 }; // workers blocked in the poller
    std::atomic<std::size_t> m_large_bodies { 0 }; // bytes of large bodies on their way
    bool m_running { false };
    bool m_accept_paused { false };
    std::uint64_t m_next_id { 1 }; // taken by the one thread that holds the listener's event
    std::unordered_map<std::uint64_t, std::shared_ptr<Client>> m_clients {};
};

sp::Result<std::unique_ptr<Transport>> Transport::bind(TransportOptions options, ServeRequest serve)
{
    auto poller = Poller::open();
    if (!poller.ok())
        return sp::failure("server", "cannot watch connections: " + poller.error().message);
    auto impl = std::make_unique<Impl>(std::move(options), std::move(serve), std::move(poller.value()));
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
