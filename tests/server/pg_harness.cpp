/*
 * Gives a test a PostgreSQL database of its own and a loopback relay to put in front of the
 * server. Creation reads the cluster's state from files in a directory named by the environment,
 * runs CREATE DATABASE over an administrative connection, and leaves the drop to the destructor.
 * The relay moves bytes on one background thread that owns the relayed sockets, while the test's
 * thread steers it through two atomics, the mode and the stop flag. Connections to the database
 * should be closed before its object goes, since the drop ends by force those still open.
 */
#include "tests/server/pg_harness.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace starpick::server::testing {

std::string backend_name(Backend backend) { return backend == Backend::Sqlite ? "sqlite" : "postgres"; }

namespace {

std::string read_line(std::string const& file)
{
    // A missing file and an empty one both give an empty string, so callers test the text and not
    // the file.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Runs `sql` on a connection to `url`; the error message, or empty.
std::string run_sql(std::string const& url, std::string const& sql)
{
    PGconn* connection = PQconnectdb(url.c_str());
    std::string error;
    if (PQstatus(connection) != CONNECTION_OK) {
        error = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            error = PQresultErrorMessage(result);
        PQclear(result);
    }
    // libpq hands out a connection object even when connecting failed, and the error text belongs
    // to it, so the text is copied first and the object is released on both paths.
    PQfinish(connection);
    return error;
}

} // namespace

std::unique_ptr<PgTestDatabase> PgTestDatabase::create(std::string& why_not)
{
    char const* dir = std::getenv("STARPICK_TEST_PG_DIR");
    if (!dir || !*dir) {
        why_not = "no PostgreSQL test cluster: STARPICK_TEST_PG_DIR is not set (CTest sets it and starts the cluster)";
        return nullptr;
    }
    // No such file reads as no reason, so the cluster counts as available unless this file has a
    // first line.
    std::string reason = read_line(std::string(dir) + "/unavailable");
    if (!reason.empty()) {
        why_not = "no PostgreSQL test cluster: " + reason;
        return nullptr;
    }
    std::string port_text = read_line(std::string(dir) + "/port");
    std::string admin_url = read_line(std::string(dir) + "/url");
    if (port_text.empty() || admin_url.empty()) {
        why_not = "no PostgreSQL test cluster: " + std::string(dir) + " holds no url (did its start fail?)";
        return nullptr;
    }
    // A name of its own for each test process and each database it makes.
    static std::atomic<int> counter { 0 };
    std::random_device seed;
    // The name holds only lowercase letters, digits and underscores, as in starpick_t812_0_40733,
    // so it can go into the SQL unquoted. The random part sets it apart from a database left by an
    // earlier process with the same id.
    std::string name = "starpick_t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_"
        + std::to_string(seed() % 100000);
    std::string error = run_sql(admin_url, "CREATE DATABASE " + name);
    if (!error.empty()) {
        ADD_FAILURE() << "cannot create a test database: " << error;
        why_not = "the test database could not be created";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<PgTestDatabase>(new PgTestDatabase(admin_url, std::stoi(port_text), name));
}

// m_url is built from m_name, which works because members are initialised in the order of their
// declaration and m_url is declared last.
PgTestDatabase::PgTestDatabase(std::string admin_url, int port, std::string name)
    : m_admin_url(std::move(admin_url))
    , m_port(port)
    , m_name(std::move(name))
    , m_url(url_through(port))
{
}

PgTestDatabase::~PgTestDatabase()
{
    // This goes over the administrative URL because PostgreSQL refuses to drop the database a
    // session is connected to. FORCE ends sessions that are still open, which would otherwise make
    // the drop fail.
    std::string error = run_sql(m_admin_url, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    EXPECT_EQ(error, "") << "dropping " << m_name;
}

std::string PgTestDatabase::url_through(int port) const
{
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/" + m_name;
}

bool PgTestDatabase::execute(std::string const& sql) const
{
    std::string error = run_sql(m_url, sql);
    EXPECT_EQ(error, "") << sql;
    return error.empty();
}

TcpRelay::TcpRelay(int target_port)
    : m_target_port(target_port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one at bind and getsockname reads it back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "relay: cannot listen";
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last, once the listener and port are set. If listening failed it is not
    // started, m_port stays 0 and the destructor has nothing to join.
    m_thread = std::thread([this] { serve(); });
}

TcpRelay::~TcpRelay()
{
    // serve() sees the flag at its next turn, which the poll time-out brings about even when idle.
    // The listener is closed after the join because the thread polls it until then.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
}

namespace {

struct Pair {
    int client { -1 };
    // Stays -1 for a client accepted during a stall, which gets no connection to the target.
    int upstream { -1 };
};

void close_pair(Pair const& pair)
{
    ::close(pair.client);
    if (pair.upstream >= 0)
        ::close(pair.upstream);
}

int connect_loopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

// Moves what `from` has to `to`; false when either side is done.
bool pass(int from, int to)
{
    char buffer[16384];
    ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    // send may take only part of the buffer, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the test
    // process.
    for (ssize_t sent = 0; sent < n;) {
        ssize_t m = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0)
            return false;
        sent += m;
    }
    return true;
}

} // namespace

void TcpRelay::serve()
{
    std::vector<Pair> relayed;
    std::vector<Pair> held; // stalled: open, but nothing passes; closed on restore
    while (!m_stopping) {
        // Read once, so that one turn of the loop acts on a single mode throughout.
        Mode mode = m_mode;
        if (mode == Mode::Cut) {
            for (auto const& pair : relayed)
                close_pair(pair);
            relayed.clear();
        }
        if (mode == Mode::Stall) {
            // Out of `relayed` these sockets are no longer polled: their bytes stay unread while
            // both ends still see an open connection.
            held.insert(held.end(), relayed.begin(), relayed.end());
            relayed.clear();
        }
        if (mode == Mode::Relay) {
            for (auto const& pair : held)
                close_pair(pair);
            held.clear();
        }

        // Slot 0 is the listener and pair i has slots 1 + 2i and 2 + 2i, so pair 1 is found at 3
        // and 4. The loop over the pairs below relies on this order.
        std::vector<pollfd> fds { { m_listener, POLLIN, 0 } };
        for (auto const& pair : relayed) {
            fds.push_back({ pair.client, POLLIN, 0 });
            fds.push_back({ pair.upstream, POLLIN, 0 });
        }
        if (::poll(fds.data(), fds.size(), 10) <= 0)
            continue;
        if (m_mode != mode)
            continue; // the mode changed while waiting: look again before anything passes
        // Pairs accepted further down in this turn have no slot in `fds`; the count taken here
        // keeps them from being looked up past its end.
        std::size_t const polled = relayed.size();
        if (fds[0].revents & POLLIN) {
            int client = ::accept(m_listener, nullptr, nullptr);
            if (client >= 0) {
                if (mode == Mode::Cut) {
                    ::close(client);
                } else if (mode == Mode::Stall) {
                    held.push_back({ client, -1 });
                } else {
                    int upstream = connect_loopback(m_target_port);
                    if (upstream < 0)
                        ::close(client);
                    else
                        relayed.push_back({ client, upstream });
                }
            }
        }
        std::vector<Pair> still;
        for (std::size_t i = 0; i < relayed.size(); ++i) {
            auto const& pair = relayed[i];
            bool open = true;
            if (i >= polled) {
                still.push_back(pair);
                continue;
            }
            // Any event counts, not just POLLIN: a hang-up or an error also leads to recv, whose
            // result then closes the pair.
            if (fds[1 + 2 * i].revents)
                open = pass(pair.client, pair.upstream);
            if (open && fds[2 + 2 * i].revents)
                open = pass(pair.upstream, pair.client);
            if (open)
                still.push_back(pair);
            else
                close_pair(pair);
        }
        relayed = std::move(still);
    }
    for (auto const& pair : relayed)
        close_pair(pair);
    for (auto const& pair : held)
        close_pair(pair);
}

} // namespace starpick::server::testing
