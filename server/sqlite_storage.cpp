#include "server/sqlite_storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace starpick::server {

namespace {

constexpr int k_schema_version = 1;
constexpr int k_busy_timeout_ms = 5000;

constexpr char const* k_schema = R"sql(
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

constexpr char const* k_select_content_entry
    = "SELECT b.id, c.grp, c.title, c.source, c.body, b.created_at, c.kind, c.picture "
      "FROM basket_entries b JOIN content_items c ON c.id = b.content_id ";

constexpr char const* k_select_prize_entry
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
    static Result<std::unique_ptr<SqliteConnection>> open(std::string const& path)
    {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
        if (rc != SQLITE_OK)
            return Result<std::unique_ptr<SqliteConnection>>::failure(
                "storage: open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_busy_timeout(db, k_busy_timeout_ms);
        if (auto status = connection->exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;"); !status.ok())
            return Result<std::unique_ptr<SqliteConnection>>::failure(status.error());
        return Result<std::unique_ptr<SqliteConnection>>::success(std::move(connection));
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
    Status exec(char const* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            return Status::failure("storage: " + text);
        }
        return done();
    }

    // A cached prepared statement for `sql`.
    Result<Statement> prepare(std::string const& sql)
    {
        auto found = m_cache.find(sql);
        if (found == m_cache.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(
                    m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
                != SQLITE_OK)
                return Result<Statement>::failure("storage: prepare: " + std::string(sqlite3_errmsg(m_db)));
            found = m_cache.emplace(sql, stmt).first;
        }
        return Result<Statement>::success(Statement(m_db, found->second));
    }

    std::int64_t changes() const { return sqlite3_changes64(m_db); }
    std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(m_db); }

private:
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
    Status begin()
    {
        auto status = m_connection.exec("BEGIN IMMEDIATE");
        m_open = status.ok();
        return status;
    }
    Status commit()
    {
        auto status = m_connection.exec("COMMIT");
        if (status.ok())
            m_open = false;
        return status;
    }

private:
    SqliteConnection& m_connection;
    bool m_open { false };
};

template <class T> Result<T> fail(std::string_view place, std::string const& message)
{
    return Result<T>::failure("storage: " + std::string(place) + ": " + message);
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
template <class T, class Read> Result<std::vector<T>> collect(Statement& stmt, std::string_view place, Read read)
{
    std::vector<T> rows;
    while (stmt.next_row())
        rows.push_back(read(stmt));
    if (stmt.failed())
        return fail<std::vector<T>>(place, stmt.error());
    return Result<std::vector<T>>::success(std::move(rows));
}

// Runs `stmt` and answers its first row through `read`, if any.
template <class T, class Read> Result<std::optional<T>> first(Statement& stmt, std::string_view place, Read read)
{
    std::optional<T> row;
    if (stmt.next_row())
        row = read(stmt);
    if (stmt.failed())
        return fail<std::optional<T>>(place, stmt.error());
    return Result<std::optional<T>>::success(std::move(row));
}

Result<std::optional<ContentEntry>> content_entry_by_id(
    SqliteConnection& db, std::string_view user, RecordId id, std::string_view place)
{
    auto stmt = db.prepare(sql_of(k_select_content_entry, "WHERE b.id = ?1 AND b.user = ?2"));
    if (!stmt.ok())
        return Result<std::optional<ContentEntry>>::failure(stmt.error());
    stmt.value().bind(1, id).bind(2, user);
    return first<ContentEntry>(stmt.value(), place, read_content);
}

Result<std::optional<PrizeEntry>> prize_entry_by_id(
    SqliteConnection& db, std::string_view user, RecordId id, std::string_view place)
{
    auto stmt = db.prepare(sql_of(k_select_prize_entry, "WHERE e.id = ?1 AND e.user = ?2"));
    if (!stmt.ok())
        return Result<std::optional<PrizeEntry>>::failure(stmt.error());
    stmt.value().bind(1, id).bind(2, user);
    return first<PrizeEntry>(stmt.value(), place, read_prize);
}

} // namespace

SqliteStorage::SqliteStorage(std::string path)
    : m_path(std::move(path))
{
}

SqliteStorage::~SqliteStorage() = default;

Result<std::unique_ptr<SqliteStorage>> SqliteStorage::open(std::string const& path)
{
    using R = Result<std::unique_ptr<SqliteStorage>>;
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(path));
    auto connection = SqliteConnection::open(path);
    if (!connection.ok())
        return R::failure(connection.error());
    auto& db = *connection.value();

    {
        auto wal = db.prepare("PRAGMA journal_mode = WAL");
        if (!wal.ok())
            return R::failure(wal.error());
        if (!wal.value().next_row() || wal.value().text(0) != "wal")
            return R::failure("storage: open " + path + ": the database cannot use write-ahead logging");
    }
    std::int64_t found_version = 0;
    {
        auto version = db.prepare("PRAGMA user_version");
        if (!version.ok() || !version.value().next_row())
            return R::failure("storage: open " + path + ": cannot read the schema version");
        found_version = version.value().integer(0);
    }
    if (found_version > k_schema_version)
        return R::failure("storage: open " + path + ": schema version " + std::to_string(found_version)
            + " is newer than this server");
    if (found_version < k_schema_version) {
        Transaction tx(db);
        if (auto s = tx.begin(); !s.ok())
            return R::failure(s.error());
        if (auto s = db.exec(k_schema); !s.ok())
            return R::failure(s.error());
        if (auto s = db.exec("PRAGMA user_version = 1"); !s.ok())
            return R::failure(s.error());
        if (auto s = tx.commit(); !s.ok())
            return R::failure(s.error());
    }
    storage->give_back(std::move(connection.value()));
    return R::success(std::move(storage));
}

Result<SqliteStorage::Lease> SqliteStorage::acquire()
{
    {
        std::lock_guard lock(m_pool_mutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Result<Lease>::success(Lease(*this, std::move(connection)));
        }
    }
    auto connection = SqliteConnection::open(m_path);
    if (!connection.ok())
        return Result<Lease>::failure(connection.error());
    return Result<Lease>::success(Lease(*this, std::move(connection.value())));
}

void SqliteStorage::give_back(std::unique_ptr<SqliteConnection> connection)
{
    std::lock_guard lock(m_pool_mutex);
    m_idle.push_back(std::move(connection));
}

Status SqliteStorage::record_session(
    std::string_view user, SessionEvent event, std::string_view app_type, UnixSeconds now)
{
    auto db = acquire();
    if (!db.ok())
        return Status::failure(db.error());
    std::lock_guard write(m_write_mutex);
    auto stmt = db.value()->prepare("INSERT INTO sessions(user, event, app_type, at) VALUES (?1, ?2, ?3, ?4)");
    if (!stmt.ok())
        return Status::failure(stmt.error());
    stmt.value()
        .bind(1, user)
        .bind(2, std::string_view(event == SessionEvent::Login ? "login" : "logout"))
        .bind(3, app_type)
        .bind(4, now);
    if (!stmt.value().run())
        return fail<Done>("record session", stmt.value().error());
    return done();
}

Result<std::vector<ContentEntry>> SqliteStorage::basket_contents(std::string_view user)
{
    using R = Result<std::vector<ContentEntry>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    auto stmt = db.value()->prepare(sql_of(k_select_content_entry, "WHERE b.user = ?1 ORDER BY b.id"));
    if (!stmt.ok())
        return R::failure(stmt.error());
    stmt.value().bind(1, user);
    return collect<ContentEntry>(stmt.value(), "basket", read_content);
}

Result<std::vector<ContentEntry>> SqliteStorage::fill_from_group(std::string_view user, int group, UnixSeconds now)
{
    using R = Result<std::vector<ContentEntry>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db.value());
    if (auto s = tx.begin(); !s.ok())
        return R::failure(s.error());
    {
        auto insert = db.value()->prepare(
            "INSERT INTO basket_entries(user, content_id, created_at) "
            "SELECT ?1, c.id, ?3 FROM content_items c WHERE c.grp = ?2 AND NOT EXISTS "
            "(SELECT 1 FROM basket_entries b WHERE b.user = ?1 AND b.content_id = c.id) ORDER BY c.id");
        if (!insert.ok())
            return R::failure(insert.error());
        insert.value().bind(1, user).bind(2, group).bind(3, now);
        if (!insert.value().run())
            return fail<std::vector<ContentEntry>>("fill basket", insert.value().error());
    }
    auto select = db.value()->prepare(sql_of(k_select_content_entry, "WHERE b.user = ?1 AND c.grp = ?2 ORDER BY b.id"));
    if (!select.ok())
        return R::failure(select.error());
    select.value().bind(1, user).bind(2, group);
    auto entries = collect<ContentEntry>(select.value(), "fill basket", read_content);
    if (!entries.ok())
        return entries;
    if (auto s = tx.commit(); !s.ok())
        return R::failure(s.error());
    return entries;
}

Result<std::optional<ContentEntry>> SqliteStorage::catch_random(std::string_view user, double roll, UnixSeconds now)
{
    using R = Result<std::optional<ContentEntry>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db.value());
    if (auto s = tx.begin(); !s.ok())
        return R::failure(s.error());

    std::int64_t count = 0;
    {
        auto stmt = db.value()->prepare("SELECT count(*) FROM content_items");
        if (!stmt.ok())
            return R::failure(stmt.error());
        if (!stmt.value().next_row())
            return fail<std::optional<ContentEntry>>("random catch", stmt.value().error());
        count = stmt.value().integer(0);
    }
    if (count == 0)
        return R::success(std::nullopt);
    auto offset = static_cast<std::int64_t>(std::floor(std::clamp(roll, 0.0, 1.0) * static_cast<double>(count)));
    offset = std::min(offset, count - 1);
    {
        auto insert = db.value()->prepare("INSERT INTO basket_entries(user, content_id, created_at) "
                                          "SELECT ?1, id, ?2 FROM content_items ORDER BY id LIMIT 1 OFFSET ?3");
        if (!insert.ok())
            return R::failure(insert.error());
        insert.value().bind(1, user).bind(2, now).bind(3, offset);
        if (!insert.value().run())
            return fail<std::optional<ContentEntry>>("random catch", insert.value().error());
    }
    auto entry = content_entry_by_id(*db.value(), user, db.value()->last_insert_id(), "random catch");
    if (!entry.ok())
        return entry;
    if (auto s = tx.commit(); !s.ok())
        return R::failure(s.error());
    return entry;
}

Result<std::optional<ContentEntry>> SqliteStorage::basket_item(std::string_view user, RecordId id)
{
    auto db = acquire();
    if (!db.ok())
        return Result<std::optional<ContentEntry>>::failure(db.error());
    return content_entry_by_id(*db.value(), user, id, "basket item");
}

Result<bool> SqliteStorage::remove_from_basket(std::string_view user, RecordId id)
{
    auto db = acquire();
    if (!db.ok())
        return Result<bool>::failure(db.error());
    std::lock_guard write(m_write_mutex);
    auto stmt = db.value()->prepare("DELETE FROM basket_entries WHERE id = ?1 AND user = ?2");
    if (!stmt.ok())
        return Result<bool>::failure(stmt.error());
    stmt.value().bind(1, id).bind(2, user);
    if (!stmt.value().run())
        return fail<bool>("remove from basket", stmt.value().error());
    return Result<bool>::success(db.value()->changes() > 0);
}

Result<std::vector<PrizeEntry>> SqliteStorage::prizes_of(std::string_view user)
{
    using R = Result<std::vector<PrizeEntry>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    auto stmt = db.value()->prepare(sql_of(k_select_prize_entry, "WHERE e.user = ?1 ORDER BY e.id"));
    if (!stmt.ok())
        return R::failure(stmt.error());
    stmt.value().bind(1, user);
    return collect<PrizeEntry>(stmt.value(), "prize list", read_prize);
}

Result<std::optional<PrizeEntry>> SqliteStorage::draw(std::string_view user, double roll, UnixSeconds now)
{
    using R = Result<std::optional<PrizeEntry>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db.value());
    if (auto s = tx.begin(); !s.ok())
        return R::failure(s.error());

    // Each prize in stock owns a window of the unit interval as wide as its
    // odds, in id order; the roll wins the prize whose window it falls in.
    std::optional<RecordId> winner;
    {
        auto stmt = db.value()->prepare("SELECT id, probability FROM prizes "
                                        "WHERE stock > 0 AND expires_at > ?1 AND probability > 0 ORDER BY id");
        if (!stmt.ok())
            return R::failure(stmt.error());
        stmt.value().bind(1, now);
        double window_end = 0.0;
        while (!winner && stmt.value().next_row()) {
            window_end += stmt.value().real(1);
            if (roll < window_end)
                winner = stmt.value().integer(0);
        }
        if (stmt.value().failed())
            return fail<std::optional<PrizeEntry>>("draw", stmt.value().error());
    }
    if (!winner)
        return R::success(std::nullopt);

    {
        auto take = db.value()->prepare("UPDATE prizes SET stock = stock - 1 WHERE id = ?1 AND stock > 0");
        if (!take.ok())
            return R::failure(take.error());
        take.value().bind(1, *winner);
        if (!take.value().run())
            return fail<std::optional<PrizeEntry>>("draw", take.value().error());
        if (db.value()->changes() != 1)
            return R::success(std::nullopt);
    }
    {
        auto insert = db.value()->prepare("INSERT INTO prize_entries(user, prize_id, created_at, expires_at) "
                                          "SELECT ?1, id, ?2, expires_at FROM prizes WHERE id = ?3");
        if (!insert.ok())
            return R::failure(insert.error());
        insert.value().bind(1, user).bind(2, now).bind(3, *winner);
        if (!insert.value().run())
            return fail<std::optional<PrizeEntry>>("draw", insert.value().error());
    }
    auto entry = prize_entry_by_id(*db.value(), user, db.value()->last_insert_id(), "draw");
    if (!entry.ok())
        return entry;
    if (auto s = tx.commit(); !s.ok())
        return R::failure(s.error());
    return entry;
}

Result<ClaimResult> SqliteStorage::claim(
    std::string_view user, RecordId id, DeliveryDetails const& details, UnixSeconds now)
{
    using R = Result<ClaimResult>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db.value());
    if (auto s = tx.begin(); !s.ok())
        return R::failure(s.error());

    auto found = prize_entry_by_id(*db.value(), user, id, "claim");
    if (!found.ok())
        return R::failure(found.error());
    if (!found.value())
        return R::success(ClaimResult { .outcome = ClaimOutcome::NotFound });
    PrizeEntry entry = *found.value();
    if (entry.redeemed)
        return R::success(ClaimResult { .outcome = ClaimOutcome::AlreadyRedeemed, .entry = entry });
    if (now >= entry.expires_at)
        return R::success(ClaimResult { .outcome = ClaimOutcome::Expired, .entry = entry });
    if (entry.delivery == DeliveryKind::Full && (details.address.empty() || details.postcode.empty()))
        return R::success(ClaimResult { .outcome = ClaimOutcome::Incomplete, .entry = entry });

    auto stmt
        = db.value()->prepare("UPDATE prize_entries SET redeemed = 1, redeemed_at = ?2, receiver = ?3, email = ?4, "
                              "contact = ?5, address = ?6, postcode = ?7 WHERE id = ?1");
    if (!stmt.ok())
        return R::failure(stmt.error());
    stmt.value().bind(1, id).bind(2, now).bind(3, details.receiver).bind(4, details.email).bind(5, details.contact);
    stmt.value().bind(6, details.address).bind(7, details.postcode);
    if (!stmt.value().run())
        return fail<ClaimResult>("claim", stmt.value().error());
    if (auto s = tx.commit(); !s.ok())
        return R::failure(s.error());
    entry.redeemed = true;
    return R::success(ClaimResult { .outcome = ClaimOutcome::Accepted, .entry = entry });
}

Result<bool> SqliteStorage::delete_prize(std::string_view user, RecordId id)
{
    auto db = acquire();
    if (!db.ok())
        return Result<bool>::failure(db.error());
    std::lock_guard write(m_write_mutex);
    auto stmt = db.value()->prepare("DELETE FROM prize_entries WHERE id = ?1 AND user = ?2 AND redeemed = 0");
    if (!stmt.ok())
        return Result<bool>::failure(stmt.error());
    stmt.value().bind(1, id).bind(2, user);
    if (!stmt.value().run())
        return fail<bool>("delete prize", stmt.value().error());
    return Result<bool>::success(db.value()->changes() > 0);
}

Result<RecordId> SqliteStorage::add_content(NewContent const& item)
{
    if (item.group < 1 || item.group > 5)
        return fail<RecordId>("add content", "group " + std::to_string(item.group) + " is not 1 to 5");
    auto db = acquire();
    if (!db.ok())
        return Result<RecordId>::failure(db.error());
    std::lock_guard write(m_write_mutex);
    auto stmt = db.value()->prepare(
        "INSERT INTO content_items(grp, title, source, body, kind, picture) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!stmt.ok())
        return Result<RecordId>::failure(stmt.error());
    stmt.value()
        .bind(1, item.group)
        .bind(2, item.title)
        .bind(3, item.source)
        .bind(4, item.text)
        .bind(5, item.kind)
        .bind(6, item.picture);
    if (!stmt.value().run())
        return fail<RecordId>("add content", stmt.value().error());
    return Result<RecordId>::success(db.value()->last_insert_id());
}

Result<RecordId> SqliteStorage::add_prize(NewPrize const& prize)
{
    if (!(prize.probability >= 0.0 && prize.probability <= 1.0))
        return fail<RecordId>("add prize", "win probability is not between 0 and 1");
    if (prize.stock < 0)
        return fail<RecordId>("add prize", "stock is negative");
    auto db = acquire();
    if (!db.ok())
        return Result<RecordId>::failure(db.error());
    std::lock_guard write(m_write_mutex);
    auto stmt
        = db.value()->prepare("INSERT INTO prizes(description, picture, delivery_kind, stock, probability, expires_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!stmt.ok())
        return Result<RecordId>::failure(stmt.error());
    stmt.value().bind(1, prize.description).bind(2, prize.picture).bind(3, static_cast<int>(prize.delivery));
    stmt.value().bind(4, prize.stock).bind(5, prize.probability).bind(6, prize.expires_at);
    if (!stmt.value().run())
        return fail<RecordId>("add prize", stmt.value().error());
    return Result<RecordId>::success(db.value()->last_insert_id());
}

Result<bool> SqliteStorage::catalogue_empty()
{
    auto db = acquire();
    if (!db.ok())
        return Result<bool>::failure(db.error());
    auto stmt = db.value()->prepare("SELECT (SELECT count(*) FROM content_items) + (SELECT count(*) FROM prizes)");
    if (!stmt.ok())
        return Result<bool>::failure(stmt.error());
    if (!stmt.value().next_row())
        return fail<bool>("catalogue", stmt.value().error());
    return Result<bool>::success(stmt.value().integer(0) == 0);
}

Result<std::optional<std::int64_t>> SqliteStorage::stock_of(RecordId prize_id)
{
    using R = Result<std::optional<std::int64_t>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    auto stmt = db.value()->prepare("SELECT stock FROM prizes WHERE id = ?1");
    if (!stmt.ok())
        return R::failure(stmt.error());
    stmt.value().bind(1, prize_id);
    return first<std::int64_t>(stmt.value(), "stock", [](Statement const& row) { return row.integer(0); });
}

Result<std::optional<DeliveryDetails>> SqliteStorage::delivery_of(RecordId id)
{
    using R = Result<std::optional<DeliveryDetails>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    auto stmt = db.value()->prepare("SELECT receiver, email, contact, address, postcode FROM prize_entries "
                                    "WHERE id = ?1 AND redeemed = 1");
    if (!stmt.ok())
        return R::failure(stmt.error());
    stmt.value().bind(1, id);
    return first<DeliveryDetails>(stmt.value(), "delivery details", [](Statement const& row) {
        return DeliveryDetails { row.text(0), row.text(1), row.text(2), row.text(3), row.text(4) };
    });
}

Result<std::vector<SessionRecord>> SqliteStorage::sessions_of(std::string_view user)
{
    using R = Result<std::vector<SessionRecord>>;
    auto db = acquire();
    if (!db.ok())
        return R::failure(db.error());
    auto stmt = db.value()->prepare("SELECT event, app_type, at FROM sessions WHERE user = ?1 ORDER BY id");
    if (!stmt.ok())
        return R::failure(stmt.error());
    stmt.value().bind(1, user);
    return collect<SessionRecord>(stmt.value(), "sessions", [](Statement const& row) {
        return SessionRecord { row.text(0) == "login" ? SessionEvent::Login : SessionEvent::Logout, row.text(1),
            row.integer(2) };
    });
}

} // namespace starpick::server
