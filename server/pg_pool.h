// Connections to a PostgreSQL database (libpq): statements prepared once per
// connection with bound parameters, a deadline on connecting and on every
// statement, and a bounded pool that drops broken connections and opens new
// ones on demand, so that a server keeps serving once the database is back.
#pragma once

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace starpick::server {

struct PgSettings {
    std::string url {}; // postgresql://user@host:port/dbname
    int pool_size { 16 }; // connections open at most, each serving one request at a time
    std::chrono::milliseconds connect_timeout { 2000 }; // also the longest wait for a pooled connection
    std::chrono::milliseconds statement_timeout { 2000 }; // each statement, on the server and here
};

// A statement of the program: its SQL with $1, $2, ... parameters, prepared
// under `name` on each connection the first time it runs there.
struct PgStatement {
    char const* name;
    char const* sql;
};

// The parameters of one statement, in order. Numbers go as text in
// PostgreSQL's input syntax, bytes as binary (so any byte, NUL too, is kept).
class PgParams {
public:
    PgParams& add(std::int64_t value);
    PgParams& add(int value) { return add(static_cast<std::int64_t>(value)); }
    PgParams& add(double value);
    PgParams& add(bool value);
    PgParams& text(std::string_view value); // a text column: valid UTF-8 without NUL
    PgParams& bytes(std::string_view value); // a bytea column
    PgParams& null();

    int size() const { return static_cast<int>(m_values.size()); }
    std::vector<char const*> pointers() const;
    std::vector<int> lengths() const;
    std::vector<int> formats() const { return m_formats; }

private:
    std::vector<std::optional<std::string>> m_values {};
    std::vector<int> m_formats {};
};

// The rows a statement answered, read in text format.
class PgRows {
public:
    explicit PgRows(pg_result* result);
    PgRows(PgRows&& other) noexcept;
    PgRows& operator=(PgRows&& other) noexcept;
    PgRows(PgRows const&) = delete;
    PgRows& operator=(PgRows const&) = delete;
    ~PgRows();

    int size() const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    std::int64_t changed() const;
    bool is_null(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    double real(int row, int column) const;
    bool boolean(int row, int column) const;
    std::string text(int row, int column) const;
    std::string bytes(int row, int column) const; // a bytea column, decoded

private:
    pg_result* m_result { nullptr };
};

class PgConnection {
public:
    // Connects within the connect time-out; sessions run in UTC with the statement time-out set.
    static sp::Result<std::unique_ptr<PgConnection>> open(PgSettings const& settings);
    ~PgConnection();
    PgConnection(PgConnection const&) = delete;
    PgConnection& operator=(PgConnection const&) = delete;

    // Runs `statement` with `params` and answers its rows. A failure names
    // `place` and the database's own message (never a parameter); it has the
    // code `storage_unavailable` when the database cannot be reached or did
    // not answer in time, and the connection is then broken.
    sp::Result<PgRows> run(std::string_view place, PgStatement const& statement, PgParams const& params = {});
    // Runs SQL without parameters as it stands (schema set-up only).
    sp::Result<void> run_script(std::string_view place, char const* sql);

    // True once the connection is lost or timed out; it is then never reused.
    bool broken() const { return m_broken; }
    // True when no transaction is open on it.
    bool idle() const;
    // True when the server has closed it or sent something unasked while it
    // sat idle (a shutdown notice, say): it would fail its next statement.
    bool stale() const;

private:
    PgConnection(pg_conn* connection, PgSettings const& settings);
    // Sends nothing more: waits for the results of what was sent, until the deadline.
    sp::Result<PgRows> collect(std::string_view place, std::chrono::steady_clock::time_point deadline);
    // Waits until the socket is ready for `events` or the deadline passes.
    bool wait_socket(short events, std::chrono::steady_clock::time_point deadline);
    sp::Error lost(std::string_view place, std::string const& why);

    pg_conn* m_connection { nullptr };
    std::chrono::milliseconds m_statement_timeout {};
    std::vector<char const*> m_prepared {}; // names of the statements prepared here
    bool m_broken { false };
};

// Up to `pool_size` connections, opened when requests need them.
class PgPool {
public:
    explicit PgPool(PgSettings settings);
    ~PgPool();
    PgPool(PgPool const&) = delete;
    PgPool& operator=(PgPool const&) = delete;

    // A connection lent for one piece of work; it goes back to the pool when
    // the lease ends, unless it broke or was left inside a transaction.
    class Lease {
    public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection);
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;
        ~Lease();
        PgConnection* operator->() { return m_connection.get(); }
        PgConnection& operator*() { return *m_connection; }

    private:
        PgPool* m_pool;
        std::unique_ptr<PgConnection> m_connection;
    };

    // An idle connection, a new one while fewer than `pool_size` are open, or
    // the next one given back within the connect time-out; else a failure
    // with the code `storage_unavailable`. Idle connections that went stale
    // are closed rather than lent.
    sp::Result<Lease> acquire();
    PgSettings const& settings() const { return m_settings; }

private:
    void give_back(std::unique_ptr<PgConnection> connection);
    // An idle connection that is not stale, or nothing; closes the stale ones.
    std::unique_ptr<PgConnection> take_idle(std::unique_lock<std::mutex>& lock);

    PgSettings m_settings {};
    std::mutex m_mutex {};
    std::condition_variable m_returned {};
    std::vector<std::unique_ptr<PgConnection>> m_idle {};
    int m_open { 0 }; // idle, lent and being opened
};

// Keeps a transaction open on a connection; rolls it back unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& connection)
        : m_connection(connection)
    {
    }
    ~PgTransaction();
    PgTransaction(PgTransaction const&) = delete;
    PgTransaction& operator=(PgTransaction const&) = delete;

    sp::Result<void> begin(std::string_view place);
    sp::Result<void> commit(std::string_view place);

private:
    PgConnection& m_connection;
    bool m_open { false };
};

} // namespace starpick::server
