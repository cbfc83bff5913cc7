#include "server/sqlite_storage.h"

#include "server/catalogue_rules.h"
#include "server/claim_rules.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace starpick::server {

namespace {

constexpr int schema_version = 3;
constexpr int busy_timeout_ms = 5000;
// The write-ahead log is copied back into the database once it holds this
// many pages (SQLite's own default).
constexpr int checkpoint_pages = 1000;
// Under steady writes a checkpoint that runs beside them never catches up
// with the log's end, so the log never starts over and grows without end (a
// gigabyte in seconds). At this many pages (16 MiB of 4 KiB pages) the
// checkpoint runs with this process's writers held back, so it copies the
// whole log; the next commit then starts the log over, and a log that starts
// over is cut back to `journal_limit` bytes. Readers are not waited for.
constexpr int catch_up_pages = 4096;
constexpr char const* journal_limit = "PRAGMA journal_size_limit = 4194304";

constexpr char const* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS content_items(
    id INTEGER PRIMARY KEY,
    grp INTEGER NOT NULL CHECK (grp BETWEEN 1 AND 5),
    title TEXT NOT NULL,
    source TEXT NOT NULL,
    body TEXT NOT NULL,
    kind INTEGER NOT NULL,
    picture TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS basket_entries(
    id INTEGER PRIMARY KEY,
    user TEXT NOT NULL,
    content_id INTEGER NOT NULL REFERENCES content_items(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS basket_entries_by_user ON basket_entries(user, id);
CREATE TABLE IF NOT EXISTS prizes(
    id INTEGER PRIMARY KEY,
    description TEXT NOT NULL,
    picture TEXT NOT NULL,
    delivery_kind INTEGER NOT NULL,
    stock INTEGER NOT NULL CHECK (stock >= 0),
    probability REAL NOT NULL CHECK (probability >= 0 AND probability <= 1),
    expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS prize_entries(
    id INTEGER PRIMARY KEY,
    user TEXT NOT NULL,
    prize_id INTEGER NOT NULL REFERENCES prizes(id),
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    redeemed INTEGER NOT NULL DEFAULT 0,
    redeemed_at INTEGER,
    receiver TEXT,
    email TEXT,
    contact TEXT,
    address TEXT,
    postcode TEXT);
CREATE INDEX IF NOT EXISTS prize_entries_by_user ON prize_entries(user, id);
CREATE TABLE IF NOT EXISTS sessions(
    id INTEGER PRIMARY KEY,
    user TEXT NOT NULL,
    event TEXT NOT NULL CHECK (event IN ('login', 'logout')),
    app_type TEXT NOT NULL,
    at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user, id);
)sql";

// Version 2: the console's operators, sessions and failed sign-ins, the
// shipping of claims and the number of draws per day (a draw that wins
// nothing leaves no other trace).
constexpr char const* schema_2 = R"sql(
CREATE TABLE IF NOT EXISTS operators(
    name TEXT PRIMARY KEY,
    password_hash TEXT NOT NULL);
ALTER TABLE prize_entries ADD COLUMN shipped_at INTEGER;
ALTER TABLE prize_entries ADD COLUMN ship_note TEXT;
CREATE INDEX IF NOT EXISTS prize_entries_by_redeemed ON prize_entries(redeemed_at) WHERE redeemed = 1;
CREATE INDEX IF NOT EXISTS sessions_by_time ON sessions(event, at);
CREATE INDEX IF NOT EXISTS prize_entries_by_prize ON prize_entries(prize_id);
CREATE INDEX IF NOT EXISTS basket_entries_by_content ON basket_entries(content_id);
CREATE TABLE IF NOT EXISTS draw_counts(
    day INTEGER PRIMARY KEY,
    draws INTEGER NOT NULL,
    wins INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS console_sessions(
    token_hash TEXT PRIMARY KEY,
    account BLOB NOT NULL,
    csrf TEXT NOT NULL,
    last_used INTEGER NOT NULL,
    notice TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS console_sessions_by_use ON console_sessions(last_used);
CREATE TABLE IF NOT EXISTS sign_in_failures(
    id INTEGER PRIMARY KEY,
    account BLOB NOT NULL,
    address TEXT NOT NULL,
    at INTEGER NOT NULL,
    account_forgiven INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sign_in_failures_by_account ON sign_in_failures(account, at);
CREATE INDEX IF NOT EXISTS sign_in_failures_by_address ON sign_in_failures(address, at);
CREATE INDEX IF NOT EXISTS sign_in_failures_by_time ON sign_in_failures(at);
)sql";

// Made on every open (each statement keeps what is there): the count of
// changes to the content items, which a trigger keeps for any writer, so that
// a random catch knows whether the ids it keeps in memory still hold; and
// the index that basket fills find a group's items by.
constexpr char const* catalogue_extras = R"sql(
CREATE TABLE IF NOT EXISTS content_changes(n INTEGER NOT NULL);
INSERT INTO content_changes(n) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM content_changes);
CREATE TRIGGER IF NOT EXISTS content_added AFTER INSERT ON content_items
    BEGIN UPDATE content_changes SET n = n + 1; END;
CREATE TRIGGER IF NOT EXISTS content_removed AFTER DELETE ON content_items
    BEGIN UPDATE content_changes SET n = n + 1; END;
CREATE INDEX IF NOT EXISTS content_items_by_group ON content_items(grp, id);
)sql";

// Version 3: the queue of confirmation mails, one row per accepted claim
// (claims accepted before it came get none), who shipped a claim, and the
// prizes' short names for the console's lists and their pause, and operator accounts that can
// be disabled or must change their first password, and the audit trail of
// the console's changes. A mail is due while it is
// unsent, not given up, its next attempt has come and no sender holds its lease.
constexpr char const* schema_3 = R"sql(
CREATE TABLE IF NOT EXISTS mail_queue(
    entry_id INTEGER PRIMARY KEY REFERENCES prize_entries(id),
    queued_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_attempt_at INTEGER NOT NULL,
    lease_until INTEGER NOT NULL DEFAULT 0,
    sent_at INTEGER,
    given_up INTEGER NOT NULL DEFAULT 0,
    last_error TEXT NOT NULL DEFAULT '',
    outbox_file TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS mail_queue_due ON mail_queue(next_attempt_at) WHERE sent_at IS NULL AND given_up = 0;
ALTER TABLE prize_entries ADD COLUMN shipped_by TEXT;
ALTER TABLE prizes ADD COLUMN short_name TEXT NOT NULL DEFAULT '';
ALTER TABLE prizes ADD COLUMN paused INTEGER NOT NULL DEFAULT 0;
ALTER TABLE operators ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE operators ADD COLUMN must_change INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS console_sessions_by_account ON console_sessions(account);
CREATE TABLE IF NOT EXISTS audit_log(
    id INTEGER PRIMARY KEY,
    at INTEGER NOT NULL,
    account TEXT NOT NULL,
    action TEXT NOT NULL,
    subject TEXT NOT NULL,
    before TEXT NOT NULL,
    after TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS audit_log_by_time ON audit_log(at);
)sql";

constexpr std::int64_t day_seconds = 86400;

constexpr char const* select_content_entry
    = "SELECT b.id, c.grp, c.title, c.source, c.body, b.created_at, c.kind, c.picture "
      "FROM basket_entries b JOIN content_items c ON c.id = b.content_id ";

constexpr char const* select_prize_entry
    = "SELECT e.id, e.prize_id, p.description, e.redeemed, p.picture, e.expires_at, "
      "e.created_at, p.delivery_kind "
      "FROM prize_entries e JOIN prizes p ON p.id = e.prize_id ";

std::string sql_of(char const* head, char const* tail) { return std::string(head) + tail; }

} // namespace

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
            return sp::Error { "storage: open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) };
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
            return sp::Error { "storage: " + text };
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
                return sp::Error { "storage: prepare: " + std::string(sqlite3_errmsg(m_db)) };
            found = m_cache.emplace(sql, stmt).first;
        }
        return Statement(m_db, found->second);
    }

    // Copies what it can of the write-ahead log into the database without
    // waiting for readers or writers.
    void checkpoint() { sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }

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

namespace {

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
            return sp::Error { "storage: begin: " + stmt.error() };
        m_open = true;
        return {};
    }
    // Starts a read transaction: one snapshot for every statement until commit().
    sp::Result<void> begin_read()
    {
        auto stmt = SP_TRY(m_connection.prepare("BEGIN"));
        if (!stmt.run())
            return sp::Error { "storage: begin: " + stmt.error() };
        m_open = true;
        return {};
    }
    sp::Result<void> commit()
    {
        auto stmt = SP_TRY(m_connection.prepare("COMMIT"));
        if (!stmt.run())
            return sp::Error { "storage: commit: " + stmt.error() };
        m_open = false;
        return {};
    }

private:
    SqliteConnection& m_connection;
    bool m_open { false };
};

sp::Error failure(std::string_view place, std::string const& message)
{
    return sp::Error { "storage: " + std::string(place) + ": " + message };
}

// Runs a statement that returns no rows; a failure names `place`.
sp::Result<void> run(Statement& stmt, std::string_view place)
{
    if (!stmt.run())
        return failure(place, stmt.error());
    return {};
}

ContentEntry read_content(Statement const& row)
{
    return ContentEntry {
        .id = row.integer(0),
        .group = static_cast<int>(row.integer(1)),
        .title = row.text(2),
        .source = row.text(3),
        .text = row.text(4),
        .created_at = row.integer(5),
        .kind = static_cast<int>(row.integer(6)),
        .picture = row.text(7),
    };
}

PrizeEntry read_prize(Statement const& row)
{
    return PrizeEntry {
        .id = row.integer(0),
        .prize_id = row.integer(1),
        .text = row.text(2),
        .redeemed = row.integer(3) != 0,
        .picture = row.text(4),
        .expires_at = row.integer(5),
        .created_at = row.integer(6),
        .delivery = row.integer(7) == 1 ? DeliveryKind::Short : DeliveryKind::Full,
    };
}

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

sp::Result<std::optional<ContentEntry>> content_entry_by_id(
    SqliteConnection& db, std::string_view user, RecordId id, std::string_view place)
{
    auto stmt = SP_TRY(db.prepare(sql_of(select_content_entry, "WHERE b.id = ?1 AND b.user = ?2")));
    stmt.bind(1, id).bind(2, user);
    return first<ContentEntry>(stmt, place, read_content);
}

sp::Result<std::optional<PrizeEntry>> prize_entry_by_id(
    SqliteConnection& db, std::string_view user, RecordId id, std::string_view place)
{
    auto stmt = SP_TRY(db.prepare(sql_of(select_prize_entry, "WHERE e.id = ?1 AND e.user = ?2")));
    stmt.bind(1, id).bind(2, user);
    return first<PrizeEntry>(stmt, place, read_prize);
}

} // namespace

SqliteStorage::SqliteStorage(std::string path)
    : m_path(std::move(path))
    , m_on_commit([this](int pages) {
        if (pages >= catch_up_pages)
            m_catch_up_due = true;
        if (pages >= checkpoint_pages && !m_checkpoint_due.exchange(true))
            m_checkpoint_due.notify_one();
    })
{
}

SqliteStorage::~SqliteStorage()
{
    if (m_loss_writer)
        m_loss_writer->stop();
    if (m_checkpointer.joinable()) {
        m_closing = true;
        m_checkpoint_due = true;
        m_checkpoint_due.notify_one();
        m_checkpointer.join();
    }
}

// Checkpoints run here, off the writers' path: one takes milliseconds (it
// syncs the log and the database file), and a writer that ran it inside its
// commit would hold every draw waiting behind it that long. A checkpoint that
// fails is left for the next one; the log only grows meanwhile.
void SqliteStorage::checkpoint_when_due()
{
    while (true) {
        m_checkpoint_due.wait(false);
        if (m_closing)
            return;
        m_checkpoint_due = false;
        auto db = acquire();
        if (!db.ok())
            continue;
        if (m_catch_up_due.exchange(false)) {
            // A pass beside the writers first leaves little to copy while
            // they wait (on the mutex, not in SQLite's busy handler).
            db.value()->checkpoint();
            std::lock_guard write(m_write_mutex);
            db.value()->checkpoint();
        } else {
            db.value()->checkpoint();
        }
    }
}

namespace {

// The database holds names, addresses and phone numbers: the file is made (or
// made again) readable by its owner only. SQLite gives its write-ahead log and
// shared-memory files the database file's mode; ones left by an older run are
// narrowed too.
sp::Result<void> make_private(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return sp::Error { "storage: open " + path + ": " + std::strerror(errno) };
    bool narrowed = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!narrowed)
        return sp::Error { "storage: cannot make " + path + " private: " + std::strerror(errno) };
    for (char const* suffix : { "-wal", "-shm" }) {
        std::string companion = path + suffix;
        if (::chmod(companion.c_str(), 0600) != 0 && errno != ENOENT)
            return sp::Error { "storage: cannot make " + companion + " private: " + std::strerror(errno) };
    }
    return {};
}

} // namespace

sp::Result<std::unique_ptr<SqliteStorage>> SqliteStorage::open(std::string const& path)
{
    // SQLite's memory statistics take one process-wide mutex on every
    // allocation, which the pool's connections then queue on; nothing here
    // reads them. Only possible before SQLite starts: later calls change nothing.
    static std::once_flag no_statistics;
    std::call_once(no_statistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    SP_TRY(make_private(path));
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(path));
    auto connection = SP_TRY(SqliteConnection::open(path, &storage->m_on_commit));
    auto& db = *connection;

    {
        auto wal = SP_TRY(db.prepare("PRAGMA journal_mode = WAL"));
        if (!wal.next_row() || wal.text(0) != "wal")
            return sp::Error { "storage: open " + path + ": the database cannot use write-ahead logging" };
    }
    std::int64_t found_version = 0;
    {
        auto version = SP_TRY(db.prepare("PRAGMA user_version"));
        if (!version.next_row())
            return sp::Error { "storage: open " + path + ": cannot read the schema version" };
        found_version = version.integer(0);
    }
    if (found_version > schema_version)
        return sp::Error { "storage: open " + path + ": schema version " + std::to_string(found_version)
            + " is newer than this server" };
    if (found_version < schema_version) {
        Transaction tx(db);
        SP_TRY(tx.begin());
        if (found_version < 1)
            SP_TRY(db.exec(schema_sql));
        if (found_version < 2)
            SP_TRY(db.exec(schema_2));
        SP_TRY(db.exec(schema_3));
        SP_TRY(db.exec("PRAGMA user_version = 3"));
        SP_TRY(tx.commit());
    }
    {
        Transaction tx(db);
        SP_TRY(tx.begin());
        SP_TRY(db.exec(catalogue_extras));
        SP_TRY(tx.commit());
    }
    storage->give_back(std::move(connection));
    storage->m_checkpointer = std::thread([raw = storage.get()] { raw->checkpoint_when_due(); });
    storage->m_loss_writer = std::make_unique<LossWriter>(storage->m_losses,
        [raw = storage.get()](std::span<LosingDraws::DayCount const> counts) { return raw->write_losses(counts); });
    return storage;
}

sp::Result<SqliteStorage::Lease> SqliteStorage::acquire()
{
    {
        std::lock_guard lock(m_pool_mutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    auto connection = SP_TRY(SqliteConnection::open(m_path, &m_on_commit));
    return Lease(*this, std::move(connection));
}

sp::Result<SqliteConnection*> SqliteStorage::writer()
{
    if (!m_writer)
        m_writer = SP_TRY(SqliteConnection::open(m_path, &m_on_commit));
    return m_writer.get();
}

void SqliteStorage::give_back(std::unique_ptr<SqliteConnection> connection)
{
    std::lock_guard lock(m_pool_mutex);
    m_idle.push_back(std::move(connection));
}

sp::Result<void> SqliteStorage::record_session(
    std::string_view user, SessionEvent event, std::string_view app_type, UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("INSERT INTO sessions(user, event, app_type, at) VALUES (?1, ?2, ?3, ?4)"));
    stmt.bind(1, user)
        .bind(2, std::string_view(event == SessionEvent::Login ? "login" : "logout"))
        .bind(3, app_type)
        .bind(4, now);
    return run(stmt, "record session");
}

sp::Result<std::vector<ContentEntry>> SqliteStorage::basket_contents(std::string_view user)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(sql_of(select_content_entry, "WHERE b.user = ?1 ORDER BY b.id")));
    stmt.bind(1, user);
    return collect<ContentEntry>(stmt, "basket", read_content);
}

sp::Result<std::vector<ContentEntry>> SqliteStorage::fill_from_group(std::string_view user, int group, UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    {
        auto insert = SP_TRY(
            db->prepare("INSERT INTO basket_entries(user, content_id, created_at) "
                        "SELECT ?1, c.id, ?3 FROM content_items c WHERE c.grp = ?2 AND NOT EXISTS "
                        "(SELECT 1 FROM basket_entries b WHERE b.user = ?1 AND b.content_id = c.id) ORDER BY c.id"));
        insert.bind(1, user).bind(2, group).bind(3, now);
        SP_TRY(run(insert, "fill basket"));
    }
    auto select = SP_TRY(db->prepare(sql_of(select_content_entry, "WHERE b.user = ?1 AND c.grp = ?2 ORDER BY b.id")));
    select.bind(1, user).bind(2, group);
    auto entries = SP_TRY(collect<ContentEntry>(select, "fill basket", read_content));
    SP_TRY(tx.commit());
    return entries;
}

sp::Result<std::shared_ptr<SqliteStorage::ContentIds const>> SqliteStorage::content_ids(SqliteConnection& db)
{
    std::int64_t changes = 0;
    {
        auto stmt = SP_TRY(db.prepare("SELECT n FROM content_changes"));
        if (!stmt.next_row())
            return failure("random catch", stmt.error());
        changes = stmt.integer(0);
    }
    std::lock_guard lock(m_ids_mutex);
    if (m_content_ids && m_content_ids->changes == changes)
        return m_content_ids;
    // Read again, the count and the ids in one snapshot; one caller reads
    // while the others wait for it.
    auto fresh = std::make_shared<ContentIds>();
    Transaction tx(db);
    SP_TRY(tx.begin_read());
    {
        auto stmt = SP_TRY(db.prepare("SELECT n FROM content_changes"));
        if (!stmt.next_row())
            return failure("random catch", stmt.error());
        fresh->changes = stmt.integer(0);
    }
    {
        auto stmt = SP_TRY(db.prepare("SELECT id FROM content_items ORDER BY id"));
        while (stmt.next_row())
            fresh->ids.push_back(stmt.integer(0));
        if (stmt.failed())
            return failure("random catch", stmt.error());
    }
    SP_TRY(tx.commit());
    m_content_ids = fresh;
    return m_content_ids;
}

// The item is picked on the read side from the ids kept in memory (no count,
// no scan) and read by its id; only the new basket entry is written, in a
// batch with the catches that arrive together.
sp::Result<std::optional<ContentEntry>> SqliteStorage::catch_random(std::string_view user, double roll, UnixSeconds now)
{
    // An item removed between the pick and the write is picked again from the
    // ids as they are then; a second such race answers nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<ContentEntry> entry;
        {
            auto db = SP_TRY(acquire());
            auto ids = SP_TRY(content_ids(*db));
            if (ids->ids.empty())
                return entry;
            auto count = static_cast<std::int64_t>(ids->ids.size());
            auto index = static_cast<std::int64_t>(std::floor(std::clamp(roll, 0.0, 1.0) * static_cast<double>(count)));
            RecordId content = ids->ids[static_cast<std::size_t>(std::min(index, count - 1))];
            auto stmt = SP_TRY(db->prepare("SELECT 0, grp, title, source, body, ?2, kind, picture FROM content_items "
                                           "WHERE id = ?1"));
            stmt.bind(1, content).bind(2, now);
            entry = SP_TRY(first<ContentEntry>(stmt, "random catch", read_content));
            if (!entry)
                continue;
            entry->id = content;
        }
        RecordId added = SP_TRY(m_catches.join({ user, entry->id, now }));
        if (added == 0)
            continue;
        entry->id = added;
        return entry;
    }
    return std::optional<ContentEntry> {};
}

sp::Result<std::vector<SqliteStorage::CatchOutcome>> SqliteStorage::run_catches(std::span<CatchOrder const> orders)
{
    std::lock_guard write(m_write_mutex);
    auto* db = SP_TRY(writer());
    Transaction tx(*db);
    SP_TRY(tx.begin());
    std::vector<CatchOutcome> added;
    added.reserve(orders.size());
    for (auto const& order : orders) {
        // Nothing is added when the item has been removed meanwhile.
        auto insert = SP_TRY(db->prepare("INSERT INTO basket_entries(user, content_id, created_at) "
                                         "SELECT ?1, id, ?3 FROM content_items WHERE id = ?2"));
        insert.bind(1, order.user).bind(2, order.content).bind(3, order.now);
        SP_TRY(run(insert, "random catch"));
        added.emplace_back(db->changes() > 0 ? db->last_insert_id() : RecordId { 0 });
    }
    SP_TRY(tx.commit());
    return added;
}

sp::Result<std::optional<ContentEntry>> SqliteStorage::basket_item(std::string_view user, RecordId id)
{
    auto db = SP_TRY(acquire());
    return content_entry_by_id(*db, user, id, "basket item");
}

sp::Result<bool> SqliteStorage::remove_from_basket(std::string_view user, RecordId id)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("DELETE FROM basket_entries WHERE id = ?1 AND user = ?2"));
    stmt.bind(1, id).bind(2, user);
    SP_TRY(run(stmt, "remove from basket"));
    return db->changes() > 0;
}

sp::Result<std::vector<PrizeEntry>> SqliteStorage::prizes_of(std::string_view user)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(sql_of(select_prize_entry, "WHERE e.user = ?1 ORDER BY e.id")));
    stmt.bind(1, user);
    return collect<PrizeEntry>(stmt, "prize list", read_prize);
}

sp::Result<std::optional<PrizeEntry>> SqliteStorage::draw(std::string_view user, double roll, UnixSeconds now)
{
    if (m_losses.take_loss(roll, now))
        return std::optional<PrizeEntry> {};
    return m_draws.draw({ user, roll, now });
}

std::vector<DrawOutcome> SqliteStorage::draw_batch(std::span<DrawOrder const> orders)
{
    return m_draws.run_batch(orders);
}

namespace {

// Gives `order.user` a held entry of `prize` that keeps the prize's expiry.
sp::Result<RecordId> award(SqliteConnection& db, PrizeInStock const& prize, DrawOrder const& order)
{
    auto insert = SP_TRY(
        db.prepare("INSERT INTO prize_entries(user, prize_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)"));
    insert.bind(1, order.user).bind(2, prize.id).bind(3, order.now).bind(4, prize.expires_at);
    SP_TRY(run(insert, "draw"));
    return db.last_insert_id();
}

// Takes what a batch awarded of `prize` from its stock; the update
// requires the stock to be there, and the table's CHECK keeps it at zero or more.
sp::Result<void> take_stock(SqliteConnection& db, PrizeInStock const& prize, std::int64_t taken)
{
    auto take = SP_TRY(db.prepare("UPDATE prizes SET stock = stock - ?2 WHERE id = ?1 AND stock >= ?2"));
    take.bind(1, prize.id).bind(2, taken);
    SP_TRY(run(take, "draw"));
    if (db.changes() != 1)
        return failure("draw", "the stock of prize " + std::to_string(prize.id) + " changed under the write lock");
    return {};
}

// Adds the batch's draws and wins to the day each draw happened on.
sp::Result<void> count_draws(
    SqliteConnection& db, std::span<DrawOrder const> orders, std::vector<DrawOutcome> const& outcomes)
{
    for (auto const& day : draws_by_day(orders, outcomes)) {
        auto add = SP_TRY(db.prepare("INSERT INTO draw_counts(day, draws, wins) VALUES (?1, ?2, ?3) "
                                     "ON CONFLICT(day) DO UPDATE SET draws = draws + excluded.draws, "
                                     "wins = wins + excluded.wins"));
        add.bind(1, day.day).bind(2, day.draws).bind(3, day.wins);
        SP_TRY(run(add, "draw"));
    }
    return {};
}

} // namespace

sp::Result<std::vector<DrawOutcome>> SqliteStorage::run_draws(std::span<DrawOrder const> orders)
{
    std::lock_guard write(m_write_mutex);
    auto* db = SP_TRY(writer());
    Transaction tx(*db);
    SP_TRY(tx.begin());
    std::uint64_t generation = m_losses.generation();

    std::vector<PrizeInStock> prizes;
    {
        auto stmt = SP_TRY(db->prepare("SELECT id, probability, stock, expires_at, description, picture, "
                                       "delivery_kind FROM prizes WHERE stock > 0 AND probability > 0 AND paused = 0 "
                                       "ORDER BY id"));
        while (stmt.next_row()) {
            prizes.push_back(PrizeInStock { .id = stmt.integer(0),
                .probability = stmt.real(1),
                .stock = stmt.integer(2),
                .expires_at = stmt.integer(3),
                .text = stmt.text(4),
                .picture = stmt.text(5),
                .delivery = stmt.integer(6) == 1 ? DeliveryKind::Short : DeliveryKind::Full });
        }
        if (stmt.failed())
            return failure("draw", stmt.error());
    }
    auto rolled = SP_TRY(roll_draws(
        orders, prizes, [&](PrizeInStock const& prize, DrawOrder const& order) { return award(*db, prize, order); }));
    for (std::size_t i = 0; i < prizes.size(); ++i) {
        if (rolled.taken[i] > 0)
            SP_TRY(take_stock(*db, prizes[i], rolled.taken[i]));
    }
    SP_TRY(count_draws(*db, orders, rolled.outcomes));
    SP_TRY(tx.commit());
    m_losses.learn_bound(generation, prizes, earliest_of(orders));
    return std::move(rolled.outcomes);
}

sp::Result<void> SqliteStorage::write_losses(std::span<LosingDraws::DayCount const> counts)
{
    std::lock_guard write(m_write_mutex);
    auto* db = SP_TRY(writer());
    Transaction tx(*db);
    SP_TRY(tx.begin());
    for (auto const& count : counts) {
        auto add = SP_TRY(db->prepare("INSERT INTO draw_counts(day, draws, wins) VALUES (?1, ?2, 0) "
                                      "ON CONFLICT(day) DO UPDATE SET draws = draws + excluded.draws"));
        add.bind(1, count.day).bind(2, count.draws);
        SP_TRY(run(add, "draw counts"));
    }
    return tx.commit();
}

sp::Result<ClaimResult> SqliteStorage::claim(
    std::string_view user, RecordId id, DeliveryDetails const& details, UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());

    auto found = SP_TRY(prize_entry_by_id(*db, user, id, "claim"));
    std::optional<DeliveryDetails> kept;
    if (found && found->redeemed) {
        auto stored = SP_TRY(db->prepare("SELECT receiver, email, contact, address, postcode FROM prize_entries "
                                         "WHERE id = ?1"));
        stored.bind(1, id);
        kept = SP_TRY(first<DeliveryDetails>(stored, "claim", [](Statement const& row) {
            return DeliveryDetails { row.text(0), row.text(1), row.text(2), row.text(3), row.text(4) };
        }));
    }
    auto decision = decide_claim(found, kept, details, now);
    if (!decision.store)
        return ClaimResult { .outcome = decision.outcome, .entry = found.value_or(PrizeEntry {}) };
    PrizeEntry entry = *found;

    auto stmt = SP_TRY(db->prepare("UPDATE prize_entries SET redeemed = 1, redeemed_at = ?2, receiver = ?3, "
                                   "email = ?4, contact = ?5, address = ?6, postcode = ?7 WHERE id = ?1"));
    stmt.bind(1, id).bind(2, now).bind(3, details.receiver).bind(4, details.email).bind(5, details.contact);
    stmt.bind(6, details.address).bind(7, details.postcode);
    SP_TRY(run(stmt, "claim"));
    // The confirmation mail is queued with the claim, so that neither is ever without the other.
    auto mail = SP_TRY(db->prepare("INSERT INTO mail_queue(entry_id, queued_at, next_attempt_at) VALUES (?1, ?2, ?2)"));
    mail.bind(1, id).bind(2, now);
    SP_TRY(run(mail, "claim"));
    SP_TRY(tx.commit());
    entry.redeemed = true;
    return ClaimResult { .outcome = ClaimOutcome::Accepted, .entry = entry };
}

sp::Result<bool> SqliteStorage::delete_prize(std::string_view user, RecordId id)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("DELETE FROM prize_entries WHERE id = ?1 AND user = ?2 AND redeemed = 0"));
    stmt.bind(1, id).bind(2, user);
    SP_TRY(run(stmt, "delete prize"));
    return db->changes() > 0;
}

sp::Result<RecordId> SqliteStorage::add_content(NewContent const& item)
{
    if (auto fault = content_fault(item))
        return failure("add content", *fault);
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare(
        "INSERT INTO content_items(grp, title, source, body, kind, picture) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    stmt.bind(1, item.group)
        .bind(2, item.title)
        .bind(3, item.source)
        .bind(4, item.text)
        .bind(5, item.kind)
        .bind(6, item.picture);
    SP_TRY(run(stmt, "add content"));
    return db->last_insert_id();
}

sp::Result<RecordId> SqliteStorage::add_prize(NewPrize const& prize)
{
    if (auto fault = prize_fault(prize))
        return failure("add prize", *fault);
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("INSERT INTO prizes(description, picture, delivery_kind, stock, probability, "
                                   "expires_at, short_name, paused) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    stmt.bind(1, prize.description).bind(2, prize.picture).bind(3, static_cast<int>(prize.delivery));
    stmt.bind(4, prize.stock).bind(5, prize.probability).bind(6, prize.expires_at).bind(7, prize.short_name);
    stmt.bind(8, prize.paused ? 1 : 0);
    SP_TRY(run(stmt, "add prize"));
    m_losses.forget_bound();
    return db->last_insert_id();
}

sp::Result<bool> SqliteStorage::catalogue_empty()
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT (SELECT count(*) FROM content_items) + (SELECT count(*) FROM prizes)"));
    if (!stmt.next_row())
        return failure("catalogue", stmt.error());
    return stmt.integer(0) == 0;
}

sp::Result<std::optional<std::int64_t>> SqliteStorage::stock_of(RecordId prize_id)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT stock FROM prizes WHERE id = ?1"));
    stmt.bind(1, prize_id);
    return first<std::int64_t>(stmt, "stock", [](Statement const& row) { return row.integer(0); });
}

sp::Result<std::optional<DeliveryDetails>> SqliteStorage::delivery_of(RecordId id)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT receiver, email, contact, address, postcode FROM prize_entries "
                                   "WHERE id = ?1 AND redeemed = 1"));
    stmt.bind(1, id);
    return first<DeliveryDetails>(stmt, "delivery details", [](Statement const& row) {
        return DeliveryDetails { row.text(0), row.text(1), row.text(2), row.text(3), row.text(4) };
    });
}

sp::Result<std::vector<SessionRecord>> SqliteStorage::sessions_of(std::string_view user)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT event, app_type, at FROM sessions WHERE user = ?1 ORDER BY id"));
    stmt.bind(1, user);
    return collect<SessionRecord>(stmt, "sessions", [](Statement const& row) {
        return SessionRecord { row.text(0) == "login" ? SessionEvent::Login : SessionEvent::Logout, row.text(1),
            row.integer(2) };
    });
}

sp::Result<void> SqliteStorage::set_operator(std::string_view name, std::string_view password_hash)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("INSERT INTO operators(name, password_hash) VALUES (?1, ?2) "
                                   "ON CONFLICT(name) DO UPDATE SET password_hash = excluded.password_hash"));
    stmt.bind(1, name).bind(2, password_hash);
    return run(stmt, "set operator");
}

sp::Result<std::optional<std::string>> SqliteStorage::operator_password(std::string_view name)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT password_hash FROM operators WHERE name = ?1"));
    stmt.bind(1, name);
    return first<std::string>(stmt, "operator", [](Statement const& row) { return row.text(0); });
}

namespace {

constexpr char const* select_catalogue_content
    = "SELECT c.id, c.grp, c.title, c.source, c.body, c.kind, c.picture, "
      "(SELECT count(*) FROM basket_entries b WHERE b.content_id = c.id) FROM content_items c ";

CatalogueContent read_catalogue_content(Statement const& row)
{
    return CatalogueContent {
        .id = row.integer(0),
        .item = NewContent {
            .group = static_cast<int>(row.integer(1)),
            .title = row.text(2),
            .source = row.text(3),
            .text = row.text(4),
            .kind = static_cast<int>(row.integer(5)),
            .picture = row.text(6),
        },
        .baskets = row.integer(7),
    };
}

constexpr char const* select_catalogue_prize
    = "SELECT p.id, p.description, p.picture, p.delivery_kind, p.stock, p.probability, p.expires_at, "
      "(SELECT count(*) FROM prize_entries e WHERE e.prize_id = p.id), p.short_name, p.paused FROM prizes p ";

CataloguePrize read_catalogue_prize(Statement const& row)
{
    return CataloguePrize {
        .id = row.integer(0),
        .prize = NewPrize {
            .description = row.text(1),
            .short_name = row.text(8),
            .picture = row.text(2),
            .delivery = row.integer(3) == 1 ? DeliveryKind::Short : DeliveryKind::Full,
            .stock = row.integer(4),
            .probability = row.real(5),
            .expires_at = row.integer(6),
            .paused = row.integer(9) != 0,
        },
        .won = row.integer(7),
    };
}

sp::Result<double> odds_of_others(SqliteConnection& db, RecordId except, UnixSeconds now)
{
    auto stmt = SP_TRY(db.prepare(
        "SELECT coalesce(sum(probability), 0) FROM prizes WHERE stock > 0 AND expires_at > ?1 AND paused = 0 "
        "AND id != ?2"));
    stmt.bind(1, now).bind(2, except);
    if (!stmt.next_row())
        return failure("prize odds", stmt.error());
    return stmt.real(0);
}

} // namespace

sp::Result<std::vector<CatalogueContent>> SqliteStorage::catalogue_contents()
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(sql_of(select_catalogue_content, "ORDER BY c.id")));
    return collect<CatalogueContent>(stmt, "catalogue", read_catalogue_content);
}

sp::Result<std::optional<CatalogueContent>> SqliteStorage::catalogue_content(RecordId id)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(sql_of(select_catalogue_content, "WHERE c.id = ?1")));
    stmt.bind(1, id);
    return first<CatalogueContent>(stmt, "catalogue", read_catalogue_content);
}

sp::Result<bool> SqliteStorage::update_content(RecordId id, NewContent const& item)
{
    if (auto fault = content_fault(item))
        return failure("update content", *fault);
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("UPDATE content_items SET grp = ?2, title = ?3, source = ?4, body = ?5, "
                                   "kind = ?6, picture = ?7 WHERE id = ?1"));
    stmt.bind(1, id).bind(2, item.group).bind(3, item.title).bind(4, item.source).bind(5, item.text);
    stmt.bind(6, item.kind).bind(7, item.picture);
    SP_TRY(run(stmt, "update content"));
    return db->changes() > 0;
}

sp::Result<bool> SqliteStorage::remove_content(RecordId id)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // The basket entries go with it (ON DELETE CASCADE).
    auto stmt = SP_TRY(db->prepare("DELETE FROM content_items WHERE id = ?1"));
    stmt.bind(1, id);
    SP_TRY(run(stmt, "remove content"));
    return db->changes() > 0;
}

sp::Result<std::vector<CataloguePrize>> SqliteStorage::catalogue_prizes()
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(sql_of(select_catalogue_prize, "ORDER BY p.id")));
    return collect<CataloguePrize>(stmt, "catalogue", read_catalogue_prize);
}

sp::Result<std::optional<CataloguePrize>> SqliteStorage::catalogue_prize(RecordId id)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(sql_of(select_catalogue_prize, "WHERE p.id = ?1")));
    stmt.bind(1, id);
    return first<CataloguePrize>(stmt, "catalogue", read_catalogue_prize);
}

sp::Result<PrizeSave> SqliteStorage::save_prize(std::optional<RecordId> id, NewPrize const& prize, UnixSeconds now)
{
    if (auto fault = prize_fault(prize))
        return failure("save prize", *fault);
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // The check and the change share the write lock, so two operators saving
    // at once cannot pass 1 together, and a draw sees either all of the change or none.
    Transaction tx(*db);
    SP_TRY(tx.begin());
    if (id) {
        auto exists = SP_TRY(db->prepare("SELECT 1 FROM prizes WHERE id = ?1"));
        exists.bind(1, *id);
        if (!exists.next_row()) {
            if (exists.failed())
                return failure("save prize", exists.error());
            return PrizeSave { .outcome = PrizeSaveOutcome::NotFound, .id = *id };
        }
    }
    double odds = odds_with(SP_TRY(odds_of_others(*db, id.value_or(0), now)), prize, now);
    if (odds_over_one(odds))
        return PrizeSave { .outcome = PrizeSaveOutcome::OddsOverOne, .id = id.value_or(0), .odds_in_stock = odds };

    auto stmt = SP_TRY(db->prepare(id ? "UPDATE prizes SET description = ?2, picture = ?3, delivery_kind = ?4, "
                                        "stock = ?5, probability = ?6, expires_at = ?7, short_name = ?8, paused = ?9 "
                                        "WHERE id = ?1"
                                      : "INSERT INTO prizes(description, picture, delivery_kind, stock, "
                                        "probability, expires_at, short_name, paused) "
                                        "VALUES (?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    if (id)
        stmt.bind(1, *id);
    stmt.bind(2, prize.description).bind(3, prize.picture).bind(4, static_cast<int>(prize.delivery));
    stmt.bind(5, prize.stock).bind(6, prize.probability).bind(7, prize.expires_at).bind(8, prize.short_name);
    stmt.bind(9, prize.paused ? 1 : 0);
    SP_TRY(run(stmt, "save prize"));
    RecordId saved = id ? *id : db->last_insert_id();
    SP_TRY(tx.commit());
    m_losses.forget_bound();
    return PrizeSave { .outcome = PrizeSaveOutcome::Saved, .id = saved, .odds_in_stock = odds };
}

sp::Result<double> SqliteStorage::odds_in_stock(UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    return odds_of_others(*db, 0, now);
}

sp::Result<std::vector<ClaimToShip>> SqliteStorage::claims_to_ship(ClaimFilter const& filter)
{
    auto db = SP_TRY(acquire());
    // An empty part of the filter is bound as a value that lets every row
    // through: prize id 0 (ids start at 1) and the ends of the time range.
    auto stmt = SP_TRY(db->prepare(
        "SELECT e.id, e.prize_id, CASE WHEN p.short_name <> '' THEN p.short_name ELSE p.description END, e.user, "
        "e.redeemed_at, p.delivery_kind, "
        "e.receiver, e.email, "
        "e.contact, e.address, e.postcode, e.shipped_at, e.ship_note, e.shipped_by "
        "FROM prize_entries e JOIN prizes p ON p.id = e.prize_id "
        "WHERE e.redeemed = 1 AND (?1 = 0 OR e.prize_id = ?1) AND e.redeemed_at >= ?2 AND e.redeemed_at < ?3 "
        "ORDER BY e.redeemed_at, e.id"));
    stmt.bind(1, filter.prize_id.value_or(0));
    stmt.bind(2, filter.from.value_or(std::numeric_limits<std::int64_t>::min()));
    stmt.bind(3, filter.until.value_or(std::numeric_limits<std::int64_t>::max()));
    return collect<ClaimToShip>(stmt, "claims", [](Statement const& row) {
        return ClaimToShip {
            .id = row.integer(0),
            .prize_id = row.integer(1),
            .prize_text = row.text(2),
            .user = row.text(3),
            .redeemed_at = row.integer(4),
            .delivery = row.integer(5) == 1 ? DeliveryKind::Short : DeliveryKind::Full,
            .details = DeliveryDetails { row.text(6), row.text(7), row.text(8), row.text(9), row.text(10) },
            .shipped_at = row.is_null(11) ? std::nullopt : std::optional<UnixSeconds>(row.integer(11)),
            .ship_note = row.text(12),
            .shipped_by = row.text(13),
        };
    });
}

sp::Result<ShipOutcome> SqliteStorage::mark_shipped(RecordId id, std::string_view note, UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto found = SP_TRY(db->prepare("SELECT shipped_at IS NOT NULL FROM prize_entries WHERE id = ?1 AND redeemed = 1"));
    found.bind(1, id);
    if (!found.next_row()) {
        if (found.failed())
            return failure("mark shipped", found.error());
        return ShipOutcome::NotFound;
    }
    if (found.integer(0) != 0)
        return ShipOutcome::AlreadyShipped;
    auto stmt = SP_TRY(db->prepare("UPDATE prize_entries SET shipped_at = ?2, ship_note = ?3 WHERE id = ?1"));
    stmt.bind(1, id).bind(2, now).bind(3, note);
    SP_TRY(run(stmt, "mark shipped"));
    SP_TRY(tx.commit());
    return ShipOutcome::Shipped;
}

sp::Result<std::vector<DayNumbers>> SqliteStorage::daily_numbers(UnixSeconds first_day, int days)
{
    std::vector<DayNumbers> numbers(static_cast<std::size_t>(std::max(days, 0)));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i].day = first_day + static_cast<std::int64_t>(i) * day_seconds;
    if (numbers.empty())
        return numbers;
    // The losing draws counted in memory are written out first, so that the
    // numbers hold every draw answered until now.
    SP_TRY(m_loss_writer->flush());
    std::int64_t first = first_day / day_seconds;
    std::int64_t end = first + days;
    auto slot = [&](std::int64_t day) -> DayNumbers* {
        return day >= first && day < end ? &numbers[static_cast<std::size_t>(day - first)] : nullptr;
    };

    auto db = SP_TRY(acquire());
    {
        auto stmt = SP_TRY(db->prepare("SELECT day, draws, wins FROM draw_counts WHERE day >= ?1 AND day < ?2"));
        stmt.bind(1, first).bind(2, end);
        while (stmt.next_row()) {
            if (auto* day = slot(stmt.integer(0))) {
                day->draws = stmt.integer(1);
                day->wins = stmt.integer(2);
            }
        }
        if (stmt.failed())
            return failure("numbers", stmt.error());
    }
    // A count per day of events stamped in seconds, into one field of each day.
    auto count_per_day = [&](char const* sql, std::int64_t DayNumbers::*field) -> sp::Result<void> {
        auto stmt = SP_TRY(db->prepare(sql));
        stmt.bind(1, first * day_seconds).bind(2, end * day_seconds);
        while (stmt.next_row()) {
            if (auto* day = slot(stmt.integer(0)))
                day->*field = stmt.integer(1);
        }
        if (stmt.failed())
            return failure("numbers", stmt.error());
        return {};
    };
    SP_TRY(count_per_day("SELECT at / 86400, count(*) FROM sessions WHERE event = 'login' "
                         "AND at >= ?1 AND at < ?2 GROUP BY at / 86400",
        &DayNumbers::logins));
    SP_TRY(count_per_day("SELECT redeemed_at / 86400, count(*) FROM prize_entries WHERE redeemed = 1 "
                         "AND redeemed_at >= ?1 AND redeemed_at < ?2 GROUP BY redeemed_at / 86400",
        &DayNumbers::claims));
    return numbers;
}

sp::Result<void> SqliteStorage::open_console_session(
    std::string_view token_hash, StoredConsoleSession const& session, UnixSeconds now, UnixSeconds idle_seconds)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto sweep = SP_TRY(db->prepare("DELETE FROM console_sessions WHERE last_used <= ?1"));
    sweep.bind(1, now - idle_seconds);
    SP_TRY(run(sweep, "open console session"));
    auto insert = SP_TRY(db->prepare(
        "INSERT INTO console_sessions(token_hash, account, csrf, last_used, notice) VALUES (?1, ?2, ?3, ?4, ?5)"));
    insert.bind(1, token_hash).bind(2, session.account).bind(3, session.csrf).bind(4, now).bind(5, session.notice);
    SP_TRY(run(insert, "open console session"));
    return tx.commit();
}

sp::Result<std::optional<StoredConsoleSession>> SqliteStorage::use_console_session(
    std::string_view token_hash, UnixSeconds now, UnixSeconds idle_seconds)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    std::optional<StoredConsoleSession> found;
    {
        auto select = SP_TRY(
            db->prepare("SELECT account, csrf, last_used, notice FROM console_sessions WHERE token_hash = ?1"));
        select.bind(1, token_hash);
        found = SP_TRY(first<StoredConsoleSession>(select, "console session", [](Statement const& row) {
            return StoredConsoleSession { row.text(0), row.text(1), row.integer(2), row.text(3) };
        }));
    }
    if (!found)
        return found;
    bool idle = now - found->last_used >= idle_seconds;
    auto change = SP_TRY(db->prepare(idle ? "DELETE FROM console_sessions WHERE token_hash = ?1"
                                          : "UPDATE console_sessions SET last_used = ?2, notice = '' "
                                            "WHERE token_hash = ?1"));
    change.bind(1, token_hash);
    if (!idle)
        change.bind(2, now);
    SP_TRY(run(change, "console session"));
    SP_TRY(tx.commit());
    if (idle)
        return std::optional<StoredConsoleSession> {};
    found->last_used = now;
    return found;
}

sp::Result<void> SqliteStorage::leave_console_notice(std::string_view token_hash, std::string_view notice)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("UPDATE console_sessions SET notice = ?2 WHERE token_hash = ?1"));
    stmt.bind(1, token_hash).bind(2, notice);
    return run(stmt, "console notice");
}

sp::Result<void> SqliteStorage::close_console_session(std::string_view token_hash)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("DELETE FROM console_sessions WHERE token_hash = ?1"));
    stmt.bind(1, token_hash);
    return run(stmt, "close console session");
}

sp::Result<SignInFailures> SqliteStorage::sign_in_failures(
    std::string_view account, std::string_view address, UnixSeconds since)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT (SELECT count(*) FROM sign_in_failures WHERE account = ?1 AND at >= ?3 "
                                   "AND account_forgiven = 0), "
                                   "(SELECT count(*) FROM sign_in_failures WHERE address = ?2 AND at >= ?3)"));
    stmt.bind(1, account).bind(2, address).bind(3, since);
    if (!stmt.next_row())
        return failure("sign-in failures", stmt.error());
    return SignInFailures { .of_account = stmt.integer(0), .from_address = stmt.integer(1) };
}

sp::Result<void> SqliteStorage::record_sign_in_failure(
    std::string_view account, std::string_view address, UnixSeconds now, UnixSeconds forget_before)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto sweep = SP_TRY(db->prepare("DELETE FROM sign_in_failures WHERE at < ?1"));
    sweep.bind(1, forget_before);
    SP_TRY(run(sweep, "sign-in failure"));
    auto insert = SP_TRY(db->prepare("INSERT INTO sign_in_failures(account, address, at) VALUES (?1, ?2, ?3)"));
    insert.bind(1, account).bind(2, address).bind(3, now);
    SP_TRY(run(insert, "sign-in failure"));
    return tx.commit();
}

sp::Result<void> SqliteStorage::forget_sign_in_failures(std::string_view account)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // The rows stay for the address's count.
    auto stmt = SP_TRY(db->prepare("UPDATE sign_in_failures SET account_forgiven = 1 WHERE account = ?1"));
    stmt.bind(1, account);
    return run(stmt, "sign-in failures");
}

sp::Result<std::vector<QueuedMail>> SqliteStorage::take_due_mail(UnixSeconds now, UnixSeconds lease_until, int limit)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // The write transaction holds the database's write lock from its start,
    // so a sender of another process on the same file takes other mails.
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto due = SP_TRY(db->prepare(
        "SELECT q.entry_id, q.attempts, p.description, p.delivery_kind, e.receiver, e.email, e.contact, e.address, "
        "e.postcode, e.redeemed_at FROM mail_queue q JOIN prize_entries e ON e.id = q.entry_id "
        "JOIN prizes p ON p.id = e.prize_id WHERE q.sent_at IS NULL AND q.given_up = 0 AND q.next_attempt_at <= ?1 "
        "AND q.lease_until <= ?1 ORDER BY q.next_attempt_at, q.entry_id LIMIT ?2"));
    due.bind(1, now).bind(2, limit);
    auto mails = SP_TRY(collect<QueuedMail>(due, "mail queue", [](Statement const& row) {
        return QueuedMail {
            .entry_id = row.integer(0),
            .attempts = row.integer(1),
            .prize_text = row.text(2),
            .delivery = row.integer(3) == 1 ? DeliveryKind::Short : DeliveryKind::Full,
            .details = DeliveryDetails { row.text(4), row.text(5), row.text(6), row.text(7), row.text(8) },
            .redeemed_at = row.integer(9),
        };
    }));
    for (auto const& mail : mails) {
        auto lease = SP_TRY(db->prepare("UPDATE mail_queue SET lease_until = ?2 WHERE entry_id = ?1"));
        lease.bind(1, mail.entry_id).bind(2, lease_until);
        SP_TRY(run(lease, "mail queue"));
    }
    SP_TRY(tx.commit());
    return mails;
}

sp::Result<void> SqliteStorage::mail_sent(RecordId entry_id, UnixSeconds now, std::string_view outbox_file)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(
        db->prepare("UPDATE mail_queue SET sent_at = ?2, outbox_file = ?3, lease_until = 0 WHERE entry_id = ?1"));
    stmt.bind(1, entry_id).bind(2, now).bind(3, outbox_file);
    return run(stmt, "mail queue");
}

sp::Result<void> SqliteStorage::mail_failed(
    RecordId entry_id, UnixSeconds retry_at, std::string_view error, bool give_up)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("UPDATE mail_queue SET attempts = attempts + 1, next_attempt_at = ?2, "
                                   "last_error = ?3, given_up = ?4, lease_until = 0 WHERE entry_id = ?1"));
    stmt.bind(1, entry_id).bind(2, retry_at).bind(3, error).bind(4, give_up ? 1 : 0);
    return run(stmt, "mail queue");
}

sp::Result<std::vector<MailRecord>> SqliteStorage::mail_queue(int limit)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(
        "SELECT q.entry_id, CASE WHEN p.short_name <> '' THEN p.short_name ELSE p.description END, e.email, "
        "q.queued_at, q.attempts, q.next_attempt_at, "
        "q.sent_at, "
        "q.given_up, q.last_error, q.outbox_file FROM mail_queue q JOIN prize_entries e ON e.id = q.entry_id "
        "JOIN prizes p ON p.id = e.prize_id ORDER BY q.queued_at DESC, q.entry_id DESC LIMIT ?1"));
    stmt.bind(1, limit);
    return collect<MailRecord>(stmt, "mail queue", [](Statement const& row) {
        return MailRecord {
            .entry_id = row.integer(0),
            .prize_text = row.text(1),
            .email = row.text(2),
            .queued_at = row.integer(3),
            .attempts = row.integer(4),
            .next_attempt_at = row.integer(5),
            .sent_at = row.is_null(6) ? std::nullopt : std::optional<UnixSeconds>(row.integer(6)),
            .given_up = row.integer(7) != 0,
            .last_error = row.text(8),
            .outbox_file = row.text(9),
        };
    });
}

sp::Result<std::vector<ShipOutcome>> SqliteStorage::ship_claims(
    std::vector<ShipOrder> const& orders, std::string_view by, UnixSeconds now, bool save)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    std::vector<ShipOutcome> outcomes;
    std::unordered_set<RecordId> seen;
    bool all_shipped = true;
    for (auto const& order : orders) {
        ShipOutcome outcome = ShipOutcome::Shipped;
        if (!seen.insert(order.id).second) {
            outcome = ShipOutcome::Repeated;
        } else {
            auto found = SP_TRY(
                db->prepare("SELECT shipped_at IS NOT NULL FROM prize_entries WHERE id = ?1 AND redeemed = 1"));
            found.bind(1, order.id);
            auto shipped = SP_TRY(first<bool>(found, "ship", [](Statement const& row) { return row.integer(0) != 0; }));
            if (!shipped)
                outcome = ShipOutcome::NotFound;
            else if (*shipped)
                outcome = ShipOutcome::AlreadyShipped;
        }
        all_shipped = all_shipped && outcome == ShipOutcome::Shipped;
        outcomes.push_back(outcome);
    }
    if (!all_shipped || !save)
        return outcomes; // rolled back: nothing was changed
    for (auto const& order : orders) {
        auto ship = SP_TRY(
            db->prepare("UPDATE prize_entries SET shipped_at = ?2, ship_note = ?3, shipped_by = ?4 WHERE id = ?1"));
        ship.bind(1, order.id).bind(2, now).bind(3, order.note).bind(4, by);
        SP_TRY(run(ship, "ship"));
    }
    SP_TRY(tx.commit());
    return outcomes;
}

sp::Result<std::vector<UserSummary>> SqliteStorage::find_users(std::string_view needle, int limit)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare(
        "WITH u(user) AS (SELECT user FROM basket_entries UNION SELECT user FROM prize_entries "
        "UNION SELECT user FROM sessions) "
        "SELECT u.user, (SELECT count(*) FROM basket_entries b WHERE b.user = u.user), "
        "(SELECT count(*) FROM prize_entries e WHERE e.user = u.user), "
        "(SELECT count(*) FROM prize_entries e WHERE e.user = u.user AND e.redeemed = 1), "
        "(SELECT max(at) FROM sessions s WHERE s.user = u.user) FROM u "
        "WHERE ?1 = '' OR instr(u.user, ?1) > 0 OR EXISTS (SELECT 1 FROM prize_entries e WHERE e.user = u.user "
        "AND e.redeemed = 1 AND (instr(e.receiver, ?1) > 0 OR instr(e.contact, ?1) > 0 OR instr(e.email, ?1) > 0)) "
        "ORDER BY u.user LIMIT ?2"));
    stmt.bind(1, needle).bind(2, limit);
    return collect<UserSummary>(stmt, "users", [](Statement const& row) {
        return UserSummary {
            .user = row.text(0),
            .basket_entries = row.integer(1),
            .prizes = row.integer(2),
            .claims = row.integer(3),
            .last_report = row.is_null(4) ? std::nullopt : std::optional<UnixSeconds>(row.integer(4)),
        };
    });
}

namespace {

OperatorAccount read_operator(Statement const& row)
{
    return OperatorAccount {
        .name = row.text(0),
        .password_hash = row.text(1),
        .disabled = row.integer(2) != 0,
        .must_change = row.integer(3) != 0,
    };
}

} // namespace

sp::Result<std::vector<OperatorAccount>> SqliteStorage::operator_accounts()
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT name, password_hash, disabled, must_change FROM operators ORDER BY name"));
    return collect<OperatorAccount>(stmt, "operators", read_operator);
}

sp::Result<std::optional<OperatorAccount>> SqliteStorage::operator_account(std::string_view name)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT name, password_hash, disabled, must_change FROM operators WHERE name = ?1"));
    stmt.bind(1, name);
    return first<OperatorAccount>(stmt, "operator", read_operator);
}

sp::Result<bool> SqliteStorage::add_operator_account(std::string_view name, std::string_view password_hash)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("INSERT INTO operators(name, password_hash, must_change) VALUES (?1, ?2, 1) "
                                   "ON CONFLICT(name) DO NOTHING"));
    stmt.bind(1, name).bind(2, password_hash);
    SP_TRY(run(stmt, "add operator"));
    return db->changes() > 0;
}

sp::Result<bool> SqliteStorage::set_operator_password(
    std::string_view name, std::string_view password_hash, bool must_change)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare("UPDATE operators SET password_hash = ?2, must_change = ?3 WHERE name = ?1"));
    stmt.bind(1, name).bind(2, password_hash).bind(3, must_change ? 1 : 0);
    SP_TRY(run(stmt, "operator password"));
    return db->changes() > 0;
}

sp::Result<bool> SqliteStorage::set_operator_disabled(std::string_view name, bool disabled)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto stmt = SP_TRY(db->prepare("UPDATE operators SET disabled = ?2 WHERE name = ?1"));
    stmt.bind(1, name).bind(2, disabled ? 1 : 0);
    SP_TRY(run(stmt, "disable operator"));
    if (db->changes() == 0)
        return false;
    if (disabled) {
        auto sessions = SP_TRY(db->prepare("DELETE FROM console_sessions WHERE account = ?1"));
        sessions.bind(1, name);
        SP_TRY(run(sessions, "disable operator"));
    }
    SP_TRY(tx.commit());
    return true;
}

sp::Result<void> SqliteStorage::record_audit(AuditRecord const& record)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    auto stmt = SP_TRY(db->prepare(
        "INSERT INTO audit_log(at, account, action, subject, before, after) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    stmt.bind(1, record.at).bind(2, record.account).bind(3, record.action).bind(4, record.subject);
    stmt.bind(5, record.before).bind(6, record.after);
    return run(stmt, "audit");
}

sp::Result<std::vector<AuditRecord>> SqliteStorage::audit_records(AuditFilter const& filter, int limit)
{
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT id, at, account, action, subject, before, after FROM audit_log "
                                   "WHERE (?1 = '' OR account = ?1) AND substr(action, 1, length(?2)) = ?2 "
                                   "AND at >= ?3 AND at < ?4 ORDER BY at DESC, id DESC LIMIT ?5"));
    stmt.bind(1, filter.account).bind(2, filter.action_prefix);
    stmt.bind(3, filter.from.value_or(std::numeric_limits<std::int64_t>::min()));
    stmt.bind(4, filter.until.value_or(std::numeric_limits<std::int64_t>::max())).bind(5, limit);
    return collect<AuditRecord>(stmt, "audit", [](Statement const& row) {
        return AuditRecord { .id = row.integer(0),
            .at = row.integer(1),
            .account = row.text(2),
            .action = row.text(3),
            .subject = row.text(4),
            .before = row.text(5),
            .after = row.text(6) };
    });
}

sp::Result<PrizeRemoval> SqliteStorage::remove_prize(RecordId id)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto won = SP_TRY(db->prepare("SELECT (SELECT count(*) FROM prizes WHERE id = ?1), "
                                  "EXISTS (SELECT 1 FROM prize_entries WHERE prize_id = ?1)"));
    won.bind(1, id);
    auto read = [](Statement const& row) { return std::pair { row.integer(0) > 0, row.integer(1) != 0 }; };
    using Found = std::pair<bool, bool>; // the prize exists, a user won it
    auto found = SP_TRY(first<Found>(won, "remove prize", read));
    if (!found || !found->first)
        return PrizeRemoval::NotFound;
    if (found->second)
        return PrizeRemoval::Won;
    auto remove = SP_TRY(db->prepare("DELETE FROM prizes WHERE id = ?1"));
    remove.bind(1, id);
    SP_TRY(run(remove, "remove prize"));
    SP_TRY(tx.commit());
    m_losses.forget_bound();
    return PrizeRemoval::Removed;
}

sp::Result<std::vector<DayNumbers>> SqliteStorage::hourly_numbers(UnixSeconds first_hour, int hours)
{
    constexpr std::int64_t hour_seconds = 3600;
    std::vector<DayNumbers> numbers(static_cast<std::size_t>(std::max(hours, 0)));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i].day = first_hour + static_cast<std::int64_t>(i) * hour_seconds;
    std::int64_t first = first_hour / hour_seconds;
    std::int64_t end = first + hours;
    auto db = SP_TRY(acquire());
    auto count_per_hour = [&](char const* sql, std::int64_t DayNumbers::*field) -> sp::Result<void> {
        auto stmt = SP_TRY(db->prepare(sql));
        stmt.bind(1, first * hour_seconds).bind(2, end * hour_seconds);
        while (stmt.next_row()) {
            std::int64_t hour = stmt.integer(0);
            if (hour >= first && hour < end)
                numbers[static_cast<std::size_t>(hour - first)].*field = stmt.integer(1);
        }
        if (stmt.failed())
            return failure("numbers", stmt.error());
        return {};
    };
    SP_TRY(count_per_hour("SELECT created_at / 3600, count(*) FROM prize_entries WHERE created_at >= ?1 "
                          "AND created_at < ?2 GROUP BY created_at / 3600",
        &DayNumbers::wins));
    SP_TRY(count_per_hour("SELECT at / 3600, count(*) FROM sessions WHERE event = 'login' "
                          "AND at >= ?1 AND at < ?2 GROUP BY at / 3600",
        &DayNumbers::logins));
    SP_TRY(count_per_hour("SELECT redeemed_at / 3600, count(*) FROM prize_entries WHERE redeemed = 1 "
                          "AND redeemed_at >= ?1 AND redeemed_at < ?2 GROUP BY redeemed_at / 3600",
        &DayNumbers::claims));
    return numbers;
}

} // namespace starpick::server
