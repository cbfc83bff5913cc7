// The PostgreSQL side of the server tests: a database of its own for each
// test in the throwaway cluster that CTest starts (scripts/pg-test-cluster.sh),
// and a relay in front of the cluster that a test can cut or stall to play a
// database that goes away.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace starpick::server::testing {

// The storage backends the shared tests run on.
enum class Backend { Sqlite, Postgres };

// "sqlite" or "postgres", for test names.
std::string backend_name(Backend backend);
// How GoogleTest shows a backend.
inline void PrintTo(Backend backend, std::ostream* out) { *out << backend_name(backend); }

class PgTestDatabase {
public:
    // A fresh, empty database; nothing when there is no cluster, with `why_not` telling why.
    static std::unique_ptr<PgTestDatabase> create(std::string& why_not);
    // Drops the database.
    ~PgTestDatabase();
    PgTestDatabase(PgTestDatabase const&) = delete;
    PgTestDatabase& operator=(PgTestDatabase const&) = delete;

    // postgresql://postgres@127.0.0.1:PORT/NAME
    std::string const& url() const { return m_url; }
    // The same database reached through another loopback port (a relay's).
    std::string url_through(int port) const;
    int port() const { return m_port; }
    // Runs SQL without parameters as the superuser on this database; false with a test failure when it fails.
    bool execute(std::string const& sql) const;

private:
    PgTestDatabase(std::string admin_url, int port, std::string name);

    std::string m_admin_url {};
    int m_port { 0 };
    std::string m_name {};
    std::string m_url {};
};

// Relays loopback connections to `target_port` until told to cut them
// (every relayed connection closed, new ones closed at once) or to stall
// (nothing more passes either way, connections stay open).
class TcpRelay {
public:
    explicit TcpRelay(int target_port);
    ~TcpRelay();
    TcpRelay(TcpRelay const&) = delete;
    TcpRelay& operator=(TcpRelay const&) = delete;

    int port() const { return m_port; }
    void cut() { m_mode = Mode::Cut; }
    void stall() { m_mode = Mode::Stall; }
    // Relays again; connections cut or stalled before stay closed.
    void restore() { m_mode = Mode::Relay; }

private:
    enum class Mode { Relay, Cut, Stall };
    void serve();

    int m_target_port { 0 };
    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<Mode> m_mode { Mode::Relay };
    std::atomic<bool> m_stopping { false };
    std::thread m_thread {};
};

} // namespace starpick::server::testing
