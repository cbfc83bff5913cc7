// The SQLite backend's connections: a connection with its cache of prepared
// statements, the statement wrapper, write and read transactions, a pooled
// connection leased from the storage, and the helpers that run statements
// and read their rows. Only the backend's own files include this.
#pragma once

#include "server/sqlite_storage.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace starpick::server {

// A prepared statement borrowed from a connection's cache; it is reset and its
// bindings cleared when the borrower is done with it.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt)
        : m_db(db)
        , m_stmt(stmt)
    {
    }
    Statement(Statement&& other) noexcept
        : m_db(other.m_db)
        , m_stmt(std::exchange(other.m_stmt, nullptr))
        , m_rc(other.m_rc)
    {
    }
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement()
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }

    Statement& bind(int index, std::int64_t value) { return keep(sqlite3_bind_int64(m_stmt, index, value)); }
    Statement& bind(int index, int value) { return keep(sqlite3_bind_int(m_stmt, index, value)); }
    Statement& bind(int index, double value) { return keep(sqlite3_bind_double(m_stmt, index, value)); }
    Statement& bind(int index, std::string_view value)
    {
        return keep(sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }

    // Steps once; true while a row is ready. A failure is kept for failed().
    bool next_row()
    {
        if (m_rc != SQLITE_OK)
            return false;
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_rc = rc;
        return false;
    }
    // Runs a statement that returns no rows.
    bool run()
    {
        while (next_row()) { }
        return !failed();
    }
    bool failed() const { return m_rc != SQLITE_OK; }
    std::string error() const { return sqlite3_errmsg(m_db); }

    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    bool is_null(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string text(int column) const
    {
        auto* bytes = reinterpret_cast<char const*>(sqlite3_column_text(m_stmt, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                     : std::string();
    }

private:
    Statement& keep(int rc)
    {
        if (m_rc == SQLITE_OK && rc != SQLITE_OK)
            m_rc = rc;
        return *this;
    }

    sqlite3* m_db { nullptr };
    sqlite3_stmt* m_stmt { nullptr };
    int m_rc { SQLITE_OK };
};

class SqliteConnection {
public:
    static constexpr int busy_timeout_ms = 5000;
    // A log that starts over is cut back to this (32 MiB): longer than it
    // grows between two starts under steady writes, so commits overwrite
    // pages the file has rather than growing it again each time.
    static constexpr char const* journal_limit = "PRAGMA journal_size_limit = 33554432";

    // `on_commit(pages)` is called after each commit with the pages the
    // write-ahead log then holds; the connection then checkpoints nothing itself.
    static sp::Result<std::unique_ptr<SqliteConnection>> open(
        std::string const& path, std::function<void(int)> const* on_commit)
    {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
        if (rc != SQLITE_OK)
            return sp::failure("storage", "open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_busy_timeout(db, busy_timeout_ms);
        if (on_commit)
            sqlite3_wal_hook(db, &SqliteConnection::committed, const_cast<std::function<void(int)>*>(on_commit));
        SP_TRY(connection->exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;"));
        SP_TRY(connection->exec(journal_limit));
        return connection;
    }

    ~SqliteConnection()
    {
        for (auto& [sql, stmt] : m_cache)
            sqlite3_finalize(stmt);
        sqlite3_close_v2(m_db);
    }

    SqliteConnection(SqliteConnection const&) = delete;
    SqliteConnection& operator=(SqliteConnection const&) = delete;

    // Runs one or more statements without parameters.
    sp::Result<void> exec(char const* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            return sp::failure("storage", text);
        }
        return {};
    }

    // A cached prepared statement for `sql`.
    sp::Result<Statement> prepare(std::string const& sql)
    {
        auto found = m_cache.find(sql);
        if (found == m_cache.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(
                    m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
                != SQLITE_OK)
                return sp::failure("storage", "prepare: " + std::string(sqlite3_errmsg(m_db)));
            found = m_cache.emplace(sql, stmt).first;
        }
        return Statement(m_db, found->second);
    }

    // Copies what it can of the write-ahead log into the database without
    // waiting for readers or writers; answers the log's length in pages and
    // how many of them are copied (both 0 when the copy failed).
    std::pair<int, int> checkpoint()
    {
        int log = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) != SQLITE_OK)
            return { 0, 0 };
        return { log, copied };
    }

    std::int64_t changes() const { return sqlite3_changes64(m_db); }
    std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(m_db); }

private:
    static int committed(void* on_commit, sqlite3*, char const*, int pages)
    {
        (*static_cast<std::function<void(int)>*>(on_commit))(pages);
        return SQLITE_OK;
    }

    explicit SqliteConnection(sqlite3* db)
        : m_db(db)
    {
    }

    sqlite3* m_db { nullptr };
    std::unordered_map<std::string, sqlite3_stmt*> m_cache {};
};

class SqliteStorage::Lease {
public:
    Lease(SqliteStorage& owner, std::unique_ptr<SqliteConnection> connection)
        : m_owner(&owner)
        , m_connection(std::move(connection))
    {
    }
    Lease(Lease&& other) noexcept
        : m_owner(other.m_owner)
        , m_connection(std::move(other.m_connection))
    {
    }
    Lease& operator=(Lease&&) = delete;
    ~Lease()
    {
        if (m_connection)
            m_owner->give_back(std::move(m_connection));
    }
    SqliteConnection& operator*() { return *m_connection; }
    SqliteConnection* operator->() { return m_connection.get(); }

private:
    SqliteStorage* m_owner { nullptr };
    std::unique_ptr<SqliteConnection> m_connection {};
};

// Rolls back on scope exit unless committed.
class Transaction {
public:
    explicit Transaction(SqliteConnection& connection)
        : m_connection(connection)
    {
    }
    Transaction(Transaction const&) = delete;
    Transaction& operator=(Transaction const&) = delete;
    ~Transaction()
    {
        if (m_open)
            (void)m_connection.exec("ROLLBACK");
    }
    // Starts a write transaction that holds the database's write lock from the start.
    sp::Result<void> begin()
    {
        auto stmt = SP_TRY(m_connection.prepare("BEGIN IMMEDIATE"));
        if (!stmt.run())
            return sp::failure("storage", "begin: " + stmt.error());
        m_open = true;
        return {};
    }
    // Starts a read transaction: one snapshot for every statement until commit().
    sp::Result<void> begin_read()
    {
        auto stmt = SP_TRY(m_connection.prepare("BEGIN"));
        if (!stmt.run())
            return sp::failure("storage", "begin: " + stmt.error());
        m_open = true;
        return {};
    }
    sp::Result<void> commit()
    {
        auto stmt = SP_TRY(m_connection.prepare("COMMIT"));
        if (!stmt.run())
            return sp::failure("storage", "commit: " + stmt.error());
        m_open = false;
        return {};
    }

private:
    SqliteConnection& m_connection;
    bool m_open { false };
};

inline sp::Error failure(std::string_view place, std::string const& message)
{
    return sp::failure("storage", std::string(place) + ": " + message);
}

// Runs a statement that returns no rows; a failure names `place`.
inline sp::Result<void> run(Statement& stmt, std::string_view place)
{
    if (!stmt.run())
        return failure(place, stmt.error());
    return {};
}

// A statement's text: `head` (the shared columns) and `tail`.
inline std::string sql_of(char const* head, char const* tail) { return std::string(head) + tail; }

// Runs `stmt` and collects every row through `read`.
template <class T, class Read> sp::Result<std::vector<T>> collect(Statement& stmt, std::string_view place, Read read)
{
    std::vector<T> rows;
    while (stmt.next_row())
        rows.push_back(read(stmt));
    if (stmt.failed())
        return failure(place, stmt.error());
    return rows;
}

// Runs `stmt` and answers its first row through `read`, if any.
template <class T, class Read> sp::Result<std::optional<T>> first(Statement& stmt, std::string_view place, Read read)
{
    std::optional<T> row;
    if (stmt.next_row())
        row = read(stmt);
    if (stmt.failed())
        return failure(place, stmt.error());
    return row;
}

} // namespace starpick::server
