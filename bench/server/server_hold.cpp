// What the content server holds: how long a new client's draw takes while
// slow or idle clients press on the server, beside the same draws on the idle
// server just before. One server per case, as shipped (16 workers, 1024
// connections, 5 s deadlines), on a free loopback port with the demo catalogue
// and a 20 MB package. Each case is bounded in time (about ten seconds).
//
//   server_hold [--case heads|bodies|burst-1100|burst-2000|readers|pipelining] ...
#include "server/demo_catalogue.h"
#include "server/http_server.h"
#include "server/package.h"
#include "server/sqlite_storage.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace starpick::server;

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Forty draws with a 150 ms rest after each make one run last at least 6 s. That is longer than
// the server's 5 s deadlines, so a pressed run also sees what happens as those expire.
constexpr int probes = 40;
constexpr auto probe_gap = 150ms;
// Well above the server's 5 s deadlines, so a draw that has to wait for one of them still ends as
// a slow figure and not as a failed one.
constexpr auto probe_timeout = 20s;

[[noreturn]] void fail(std::string const& message)
{
    std::fprintf(stderr, "server_hold: %s\n", message.c_str());
    std::exit(1);
}

// Returns a connected loopback socket that the caller must close, or -1 when either the socket or
// the connection fails. A receive_buffer of 0 leaves the system's default size.
int connect_to(int port, int receive_buffer = 0)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Set before connect, because TCP settles its window scaling in the handshake. A small buffer
    // makes the peer's sends stall soon after the reader falls behind.
    if (receive_buffer > 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the bytes: after 30 of 80 are taken, the next round
// offers the other 50. False means the connection is of no more use, but closing it stays with the
// caller.
bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would end the whole process, which also runs the server, and the slow clients
        // here are expected to be cut off.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One server with its own database, as shipped apart from the request log.
class Site {
public:
    // Builds in the order of need: directory, database, demo data, package, server. Any failure
    // ends the program, so a finished Site has a server running and port() can be used at once.
    explicit Site(std::filesystem::path dir)
        : m_dir(std::move(dir))
    {
        std::filesystem::create_directories(m_dir);
        auto storage = SqliteStorage::open((m_dir / "hold.db").string());
        if (!storage.ok())
            fail(storage.error().message);
        m_storage = std::move(storage.value());
        if (auto seeded = seed_demo(*m_storage, m_clock.now()); !seeded.ok())
            fail(seeded.error().message);
        // The body is 20,000,000 bytes held in memory. The digest below is taken from this same
        // string, so route, bytes and digest describe one package.
        auto bytes = std::make_shared<std::string>(20 * 1000 * 1000, 'p');
        ServerOptions options;
        options.request_log = RequestLog::Off;
        options.package
            = PackageFile { .route = "/download/app/big.apk", .bytes = bytes, .sha256 = sha256_hex(*bytes) };
        auto server = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
        if (!server.ok())
            fail(server.error().message);
        m_server = std::move(server.value());
        // An empty handler keeps the server's messages out of the printed figures. It is set
        // before the server starts to run, so no background thread can be reading it meanwhile.
        m_server->on_log = [](std::string_view) {};
        m_server->run_in_background();
    }
    ~Site()
    {
        // The server was given the storage by reference, so it goes first, then the database, and
        // only then the directory holding the database file. The error code keeps a failed removal
        // from throwing out of a destructor.
        m_server.reset();
        m_storage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    int port() const { return m_server->port(); }

private:
    std::filesystem::path m_dir;
    SystemClock m_clock {};
    SystemRandom m_random {};
    std::unique_ptr<Storage> m_storage {};
    std::unique_ptr<ContentServer> m_server {};
};

// Times are in milliseconds. They cover every probe, while failed counts those without a reply or
// with a status other than 200.
struct Figures {
    double p50 { 0 };
    double p99 { 0 };
    int failed { 0 };
};

// `probes` draws, each on a new connection, `probe_gap` apart.
Figures probe(int port)
{
    std::vector<double> ms;
    Figures figures;
    for (int i = 0; i < probes; ++i) {
        // The clock starts before the client exists, so the time includes connecting and waiting
        // to be accepted, which is where a crowded server makes a newcomer wait.
        auto start = SteadyClock::now();
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(probe_timeout);
        client.set_read_timeout(probe_timeout);
        auto res = client.Get("/officialadmin/activity/star!draw?userIdentifying=probe&r=0.5");
        if (!res || res->status != 200)
            ++figures.failed;
        // A failed draw is timed as well. Leaving it out would make the percentiles look better
        // the more draws the server refused.
        ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        std::this_thread::sleep_for(probe_gap);
    }
    std::sort(ms.begin(), ms.end());
    // With 40 sorted times this is index 20, and the p99 below is index 40 * 99 / 100 = 39, the
    // slowest draw of the run. The min keeps that index inside the vector.
    figures.p50 = ms[ms.size() / 2];
    figures.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return figures;
}

// Clients that press on the server from threads of their own until stopped.
class Pressure {
public:
    ~Pressure() { stop(); }
    // Each callback gets its own thread and must return soon after the flag it is handed turns
    // true, or stop() waits on it. The thread keeps a copy of the callback, but whatever that
    // captured by reference has to outlive the join.
    void add(std::function<void(std::atomic<bool> const&)> run)
    {
        m_threads.emplace_back([this, run] { run(m_stop); });
    }
    // Raises the flag before joining, since the callbacks loop until they see it. Clearing the
    // list makes a second call harmless, so the destructor may follow an explicit stop.
    void stop()
    {
        m_stop = true;
        for (auto& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads {};
};

// A client that sends `head`, then `trickle` one byte every half second,
// and connects again whenever the server closes it.
void trickler(int port, std::string const& head, std::string const& trickle, std::atomic<bool> const& stop)
{
    while (!stop) {
        int fd = connect_to(port);
        if (fd < 0 || !send_all(fd, head)) {
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(100ms);
            continue;
        }
        for (std::size_t i = 0; i < trickle.size() && !stop; ++i) {
            if (!send_all(fd, trickle.substr(i, 1)))
                break;
            // The half second is slept in five parts of 100 ms, so a stop is noticed within about
            // one part and the case ends promptly.
            for (int t = 0; t < 5 && !stop; ++t)
                std::this_thread::sleep_for(100ms);
            // A poll with no wait only looks. Readable means a reply, an end of stream or an
            // error, and in each case this connection has stopped holding the server, so a new one
            // takes its place.
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 0) > 0)
                break; // answered or closed
        }
        ::close(fd);
    }
}

void report(char const* name, Figures const& idle, Figures const& pressed, std::string const& note = {})
{
    std::printf("%-14s idle p50 %7.2f ms p99 %7.2f ms | pressed p50 %8.2f ms p99 %8.2f ms failed %d/%d%s%s\n", name,
        idle.p50, idle.p99, pressed.p50, pressed.p99, pressed.failed, probes, note.empty() ? "" : " | ", note.c_str());
    // Flushed so that each case's line appears when the case ends, even when the output goes to a
    // pipe or a file.
    std::fflush(stdout);
}

// The idle run comes before any client exists, as its baseline. There are 32 clients, twice the 16
// workers, so a server that gave each connection a worker would have none left for the probe.
void slow_heads(Site& site)
{
    Figures idle = probe(site.port());
    Pressure pressure;
    for (int i = 0; i < 32; ++i)
        pressure.add([&](auto const& stop) {
            // The head has no blank line and the trickle adds only more of one header line, so the
            // request never becomes complete. A hundred bytes at two a second last 50 s, longer
            // than the probing.
            trickler(site.port(), "GET /download/app/versions.xml HTTP/1.1\r\n", std::string(100, 'x'), stop);
        });
    // Gives the clients a second to connect and send their first bytes before the pressed draws
    // are timed.
    std::this_thread::sleep_for(1s);
    report("slow heads", idle, probe(site.port()), "32 clients, a byte of head every 0.5 s");
}

void slow_bodies(Site& site)
{
    Figures idle = probe(site.port());
    Pressure pressure;
    // This head is complete and promises 4000 bytes, so the server is left waiting for the body.
    // At two bytes a second that would take 2000 s.
    std::string head = "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 4000\r\n\r\n";
    for (int i = 0; i < 32; ++i)
        pressure.add([&](auto const& stop) { trickler(site.port(), head, std::string(4000, 'x'), stop); });
    std::this_thread::sleep_for(1s);
    report("slow bodies", idle, probe(site.port()), "32 sign-ins of 4000 bytes, a byte every 0.5 s");
}

// Both counts in use, 1100 and 2000, exceed the server's 1024 connections, so it cannot keep every
// client and has to turn some away while the probes arrive.
void burst(Site& site, int count)
{
    Figures idle = probe(site.port());
    std::string const request = "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> fds;
    std::atomic<bool> stop { false };
    // Every client connects, asks once and stays; those the server drops for
    // a newcomer connect again and ask again, as a phone's app would.
    std::vector<std::thread> threads;
    std::atomic<int> reconnects { 0 };
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int> mine;
            // Thread t takes clients t, t + 8, t + 16 and so on. For 1100 clients, threads 0 to 3
            // hold 138 each and threads 4 to 7 hold 137.
            for (int i = t; i < count; i += 8) {
                int fd = connect_to(site.port());
                if (fd >= 0)
                    (void)send_all(fd, request);
                mine.push_back(fd);
            }
            char buffer[4096];
            while (!stop) {
                for (auto& fd : mine) {
                    if (fd < 0)
                        continue;
                    // MSG_DONTWAIT lets one thread go round all its sockets. EAGAIN means the
                    // connection is open with nothing to read; reply bytes are read and thrown
                    // away, and the client stays.
                    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN)) {
                        ::close(fd);
                        fd = connect_to(site.port());
                        if (fd >= 0)
                            (void)send_all(fd, request);
                        ++reconnects;
                    }
                }
                std::this_thread::sleep_for(20ms);
            }
            for (int fd : mine)
                if (fd >= 0)
                    ::close(fd);
        });
    }
    // Time for the connections to pile up and the first replies and drops to pass before the
    // probes begin.
    std::this_thread::sleep_for(2s);
    Figures pressed = probe(site.port());
    // Stopped only after the probes, so the pressure lasts through the whole run. The joins come
    // before the report, which makes the reconnection count final.
    stop = true;
    for (auto& thread : threads)
        thread.join();
    std::string name = "burst of " + std::to_string(count);
    report(name.c_str(), idle, pressed,
        std::to_string(count) + " clients that ask once and stay, reconnecting when dropped ("
            + std::to_string(reconnects) + " reconnections)");
}

void slow_readers(Site& site)
{
    Figures idle = probe(site.port());
    Pressure pressure;
    for (int i = 0; i < 64; ++i) {
        pressure.add([&](auto const& stop) {
            while (!stop) {
                // With a 4096 byte receive buffer little of the package fits on the client's side,
                // so the rest waits at the server.
                int fd = connect_to(site.port(), 4096);
                if (fd < 0 || !send_all(fd, "GET /download/app/big.apk HTTP/1.1\r\nHost: x\r\n\r\n")) {
                    if (fd >= 0)
                        ::close(fd);
                    std::this_thread::sleep_for(100ms);
                    continue;
                }
                // 2 KB a second.
                char buffer[2048];
                while (!stop) {
                    // The socket is blocking, so it is read only once poll says there is
                    // something. If a second passes with nothing, the loop goes round again and
                    // can see the stop.
                    pollfd p { fd, POLLIN, 1000 };
                    if (::poll(&p, 1, 1000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                        break;
                    // One read of at most 2048 bytes each second: the 20,000,000 bytes would take
                    // over two hours, so no reader finishes during the case.
                    for (int t = 0; t < 10 && !stop; ++t)
                        std::this_thread::sleep_for(100ms);
                }
                ::close(fd);
            }
        });
    }
    std::this_thread::sleep_for(1s);
    report("slow readers", idle, probe(site.port()), "64 clients reading the 20 MB package at 2 KB/s");
}

void pipelining(Site& site)
{
    // 100 draws in one send on one connection, beside 100 draws one after
    // the other on one kept-alive connection.
    std::string one = "GET /officialadmin/activity/star!draw?userIdentifying=pipe&r=0.5 HTTP/1.1\r\nHost: x\r\n\r\n";
    // Returns the elapsed milliseconds and the number of 200 replies seen. A closed connection or
    // 5 s of silence ends it early, so a count below 100 marks a time that can't be compared.
    auto timed = [&](bool together) {
        int fd = connect_to(site.port());
        auto start = SteadyClock::now();
        std::string got;
        char buffer[65536];
        int replies = 0;
        for (int sent = 0; replies < 100;) {
            if (together && sent == 0) {
                std::string all;
                for (int i = 0; i < 100; ++i)
                    all += one;
                (void)send_all(fd, all);
                sent = 100;
            } else if (!together && sent == replies) {
                (void)send_all(fd, one);
                ++sent;
            }
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 5000) <= 0)
                break;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
            // Counted afresh over everything received, because a status line can be split between
            // two reads and would be missed if each read were searched alone.
            replies = 0;
            for (auto at = got.find("HTTP/1.1 200"); at != std::string::npos; at = got.find("HTTP/1.1 200", at + 1))
                ++replies;
        }
        ::close(fd);
        return std::pair { std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(), replies };
    };
    for (int round = 0; round < 3; ++round) {
        auto [alone_ms, alone_replies] = timed(false);
        auto [piped_ms, piped_replies] = timed(true);
        std::printf("pipelining     100 draws one by one %.2f ms (%d replies), in one send %.2f ms (%d replies): "
                    "ratio %.2f\n",
            alone_ms, alone_replies, piped_ms, piped_replies, piped_ms / alone_ms);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Room for the bursts' client sockets beside the server's connections.
    rlimit files {};
    // Client and server sockets share this process's descriptor limit, and a burst of 2000 needs
    // far more than a usual soft limit of 1024. The hard limit caps what can be asked for.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        (void)setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<std::string> cases;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string_view(argv[i]) != "--case")
            fail("usage: server_hold [--case heads|bodies|burst-1100|burst-2000|readers|pipelining] ...");
        cases.emplace_back(argv[i + 1]);
    }
    if (cases.empty())
        cases = { "heads", "bodies", "burst-1100", "burst-2000", "readers", "pipelining" };
    // The process id keeps two runs at the same time out of each other's databases, and each case
    // adds a directory of its own.
    auto dir = std::filesystem::temp_directory_path() / ("server_hold-" + std::to_string(::getpid()));
    for (auto const& c : cases) {
        // Built and destroyed within each round, so no case inherits connections or draws from the
        // one before.
        Site site(dir / c);
        if (c == "heads")
            slow_heads(site);
        else if (c == "bodies")
            slow_bodies(site);
        else if (c == "burst-1100")
            burst(site, 1100);
        else if (c == "burst-2000")
            burst(site, 2000);
        else if (c == "readers")
            slow_readers(site);
        else if (c == "pipelining")
            pipelining(site);
        else
            fail("unknown case " + c);
    }
    return 0;
}
