#include "server/sqlite_schema.h"

#include "server/sqlite_connection.h"

namespace starpick::server {

namespace {

constexpr int schema_version = 5;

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

// Version 4: draws counted per quarter-hour instead of per UTC day, so that
// the console's days and hours are exact in any zone (a day's old row goes
// to the bucket of its UTC midnight); every user's draws per quarter-hour;
// per prize, the draws during which it could be won.
constexpr char const* schema_4 = R"sql(
CREATE TABLE IF NOT EXISTS draw_buckets(
    bucket INTEGER PRIMARY KEY,
    draws INTEGER NOT NULL,
    wins INTEGER NOT NULL);
INSERT INTO draw_buckets(bucket, draws, wins) SELECT day * 96, draws, wins FROM draw_counts;
DROP TABLE draw_counts;
CREATE TABLE IF NOT EXISTS user_draws(
    user TEXT NOT NULL,
    bucket INTEGER NOT NULL,
    draws INTEGER NOT NULL,
    wins INTEGER NOT NULL,
    PRIMARY KEY (user, bucket)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS prize_draws(
    prize_id INTEGER PRIMARY KEY REFERENCES prizes(id) ON DELETE CASCADE,
    draws INTEGER NOT NULL);
)sql";

// Version 5: the users, one row each, for the console's list: whoever has a
// basket entry, a prize entry, a login report or a count of draws, filled
// from what is there and kept by a trigger on each of those tables (a user
// who only drew appears when the draw's counts are written, within a
// second). Rows are never removed: a user whose entries went keeps a page.
// The triggers' OR IGNORE holds because the writers of those tables name no
// conflict policy of their own (one would replace the triggers').
constexpr char const* schema_5 = R"sql(
CREATE TABLE IF NOT EXISTS users(user TEXT PRIMARY KEY) WITHOUT ROWID;
INSERT OR IGNORE INTO users(user)
    SELECT user FROM basket_entries UNION SELECT user FROM prize_entries
    UNION SELECT user FROM sessions UNION SELECT user FROM user_draws;
CREATE TRIGGER IF NOT EXISTS user_of_basket AFTER INSERT ON basket_entries
    BEGIN INSERT OR IGNORE INTO users(user) VALUES (NEW.user); END;
CREATE TRIGGER IF NOT EXISTS user_of_prize AFTER INSERT ON prize_entries
    BEGIN INSERT OR IGNORE INTO users(user) VALUES (NEW.user); END;
CREATE TRIGGER IF NOT EXISTS user_of_session AFTER INSERT ON sessions
    BEGIN INSERT OR IGNORE INTO users(user) VALUES (NEW.user); END;
CREATE TRIGGER IF NOT EXISTS user_of_draws AFTER INSERT ON user_draws
    BEGIN INSERT OR IGNORE INTO users(user) VALUES (NEW.user); END;
)sql";

} // namespace

sp::Result<void> set_up_schema(SqliteConnection& db, std::string const& path)
{
    {
        auto wal = SP_TRY(db.prepare("PRAGMA journal_mode = WAL"));
        if (!wal.next_row() || wal.text(0) != "wal")
            return sp::failure("storage", "open " + path + ": the database cannot use write-ahead logging");
    }
    std::int64_t found_version = 0;
    {
        auto version = SP_TRY(db.prepare("PRAGMA user_version"));
        if (!version.next_row())
            return sp::failure("storage", "open " + path + ": cannot read the schema version");
        found_version = version.integer(0);
    }
    if (found_version > schema_version)
        return sp::failure("storage",
            "open " + path + ": schema version " + std::to_string(found_version) + " is newer than this server");
    if (found_version < schema_version) {
        Transaction tx(db);
        SP_TRY(tx.begin());
        if (found_version < 1)
            SP_TRY(db.exec(schema_sql));
        if (found_version < 2)
            SP_TRY(db.exec(schema_2));
        if (found_version < 3)
            SP_TRY(db.exec(schema_3));
        if (found_version < 4)
            SP_TRY(db.exec(schema_4));
        SP_TRY(db.exec(schema_5));
        SP_TRY(db.exec("PRAGMA user_version = 5"));
        SP_TRY(tx.commit());
    }
    {
        Transaction tx(db);
        SP_TRY(tx.begin());
        SP_TRY(db.exec(catalogue_extras));
        // When a mail's attempt began, so that one whose sender stopped
        // mid-send is known for a mail that may have gone out.
        auto has_column
            = SP_TRY(db.prepare("SELECT count(*) FROM pragma_table_info('mail_queue') WHERE name = 'sending_since'"));
        if (!has_column.next_row())
            return sp::failure("storage", "open " + path + ": " + has_column.error());
        if (has_column.integer(0) == 0)
            SP_TRY(db.exec("ALTER TABLE mail_queue ADD COLUMN sending_since INTEGER"));
        SP_TRY(tx.commit());
    }
    return {};
}

} // namespace starpick::server
