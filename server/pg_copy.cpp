/*
 * Copies the rows of an SQLite database into an empty PostgreSQL one, keeping their ids. A table
 * of TableCopy entries drives it: one loop runs an entry's SQLite query, lets a small function
 * turn the row's columns into parameters, and runs the PostgreSQL insert with them. The SQLite
 * file must have exactly the expected schema version. The PostgreSQL side is written on one
 * connection inside one transaction, so an error on the way returns before the commit. After a
 * table with an id counter is copied, that counter is moved past the copied ids.
 */
#include "server/pg_copy.h"

#include "server/pg_stock.h"

#include <sqlite3.h>

#include <memory>

namespace starpick::server {

namespace {

// The SQLite schema version this copy reads; the server brings an older file
// up to it when it opens the file.
constexpr int sqlite_schema_version = 5;

// sqlite3_close refuses while a statement of the connection is not finalized, so a SqliteRows has
// to go before its SqliteHandle. The copy below declares its statements in inner scopes, which
// gives that order.
struct DatabaseClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using SqliteHandle = std::unique_ptr<sqlite3, DatabaseClose>;
using SqliteRows = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Takes the length from SQLite, so zero bytes inside the value are kept. NULL and an empty value
// both come back as an empty string; add_optional_bytes keeps them apart.
std::string column_bytes(sqlite3_stmt* stmt, int column)
{
    // SQLite owns this memory and may release it at the next step, so the bytes are copied out at
    // once.
    auto* data = static_cast<char const*>(sqlite3_column_blob(stmt, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

// Adds column `column` as bytes, or NULL where SQLite holds NULL.
void add_optional_bytes(PgParams& params, sqlite3_stmt* stmt, int column)
{
    // The type is asked for before the value is read, because SQLite leaves it undefined after a
    // conversion.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        params.null();
    else
        params.bytes(column_bytes(stmt, column));
}

// Without the NULL test a missing time would be read as 0 and stored as the start of 1970.
void add_optional_integer(PgParams& params, sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        params.null();
    else
        params.add(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
}

// One table: the SQLite query that reads it, the PostgreSQL statement that
// writes a row, and how one row's columns become the statement's parameters.
struct TableCopy {
    char const* name;
    char const* select_sql;
    PgStatement insert;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It must add
    // the parameters in the order $1, $2 and so on of the insert, as nothing else ties a column to
    // its number.
    void (*params_of)(sqlite3_stmt*, PgParams&);
    PgStatement advance_ids; // none for a table without an id counter
    std::int64_t CopyCounts::*count;
};

// NULL reads as 0 here; a column whose NULL must survive needs add_optional_integer.
std::int64_t integer(sqlite3_stmt* stmt, int column) { return sqlite3_column_int64(stmt, column); }

// Copied from top to bottom, with rows that others name by id first: content_items before
// basket_entries, prizes before prize_entries, and those before mail_queue. Times are seconds
// since 1970 in SQLite and pass through to_timestamp. The counts of draw_buckets and prize_draws
// go whole into shard 0, so a sum over the shards stays the same.
TableCopy const tables[] = {
    { "content_items", "SELECT id, grp, title, source, body, kind, picture FROM content_items ORDER BY id",
        { "copy_content",
            "INSERT INTO content_items(id, grp, title, source, body, kind, picture) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7)" },
        [](sqlite3_stmt* row, PgParams& p) {
            // Query columns count from 0 and parameters from 1, so column 0 becomes $1.
            p.add(integer(row, 0)).add(integer(row, 1)).text(column_bytes(row, 2)).text(column_bytes(row, 3));
            p.text(column_bytes(row, 4)).add(integer(row, 5)).text(column_bytes(row, 6));
        },
        { "copy_content_ids",
            "SELECT setval(pg_get_serial_sequence('content_items', 'id'), "
            "GREATEST(max(id), 1), max(id) IS NOT NULL) FROM content_items" },
        &CopyCounts::content_items },
    { "prizes",
        "SELECT id, description, picture, delivery_kind, stock, probability, expires_at, short_name, paused "
        "FROM prizes ORDER BY id",
        { "copy_prize",
            "WITH added AS (INSERT INTO prizes(id, description, picture, delivery_kind, probability, expires_at, "
            "short_name, paused) VALUES ($1, $2, $3, $4, $6, to_timestamp($7), $8, $9) RETURNING id), "
            "shards AS (" INSERT_STOCK_SHARDS("added", "$5::bigint") ") SELECT id FROM added" },
        [](sqlite3_stmt* row, PgParams& p) {
            p.add(integer(row, 0)).text(column_bytes(row, 1)).text(column_bytes(row, 2)).add(integer(row, 3));
            // The stock, column 4, becomes $5. The insert into prizes jumps from $4 to $6 because
            // $5 goes to the stock shards made in the same statement. Leaving it out here would
            // shift the later values by one.
            p.add(integer(row, 4)).add(sqlite3_column_double(row, 5)).add(integer(row, 6)).text(column_bytes(row, 7));
            // SQLite holds the flag as an integer; the comparison makes it a bool for the
            // parameter.
            p.add(integer(row, 8) != 0);
        },
        { "copy_prize_ids",
            "SELECT setval(pg_get_serial_sequence('prizes', 'id'), "
            "GREATEST(max(id), 1), max(id) IS NOT NULL) FROM prizes" },
        &CopyCounts::prizes },
    { "basket_entries", "SELECT id, user, content_id, created_at FROM basket_entries ORDER BY id",
        { "copy_basket",
            "INSERT INTO basket_entries(id, user_id, content_id, created_at) "
            "VALUES ($1, $2, $3, to_timestamp($4))" },
        [](sqlite3_stmt* row, PgParams& p) {
            // The user is added as bytes here and in the other tables that have one; PostgreSQL
            // text could not hold a zero byte.
            p.add(integer(row, 0)).bytes(column_bytes(row, 1)).add(integer(row, 2)).add(integer(row, 3));
        },
        { "copy_basket_ids",
            "SELECT setval(pg_get_serial_sequence('basket_entries', 'id'), "
            "GREATEST(max(id), 1), max(id) IS NOT NULL) FROM basket_entries" },
        &CopyCounts::basket_entries },
    { "prize_entries",
        "SELECT id, user, prize_id, created_at, expires_at, redeemed, redeemed_at, receiver, email, contact, "
        "address, postcode, shipped_at, ship_note, shipped_by FROM prize_entries ORDER BY id",
        { "copy_prize_entry",
            "INSERT INTO prize_entries(id, user_id, prize_id, created_at, expires_at, redeemed, redeemed_at, "
            "receiver, email, contact, address, postcode, shipped_at, ship_note, shipped_by) VALUES ($1, $2, $3, "
            "to_timestamp($4), to_timestamp($5), $6, to_timestamp($7), $8, $9, $10, $11, $12, to_timestamp($13), "
            "$14, $15)" },
        [](sqlite3_stmt* row, PgParams& p) {
            p.add(integer(row, 0)).bytes(column_bytes(row, 1)).add(integer(row, 2)).add(integer(row, 3));
            p.add(integer(row, 4)).add(integer(row, 5) != 0);
            // From here on the columns may be NULL and stay NULL; to_timestamp of NULL is NULL as
            // well.
            add_optional_integer(p, row, 6);
            // Receiver to postcode, columns 7 to 11, become $8 to $12, so shipped_at has to follow
            // as $13.
            for (int column = 7; column <= 11; ++column)
                add_optional_bytes(p, row, column);
            add_optional_integer(p, row, 12);
            add_optional_bytes(p, row, 13);
            add_optional_bytes(p, row, 14);
        },
        { "copy_prize_entry_ids",
            "SELECT setval(pg_get_serial_sequence('prize_entries', 'id'), "
            "GREATEST(max(id), 1), max(id) IS NOT NULL) FROM prize_entries" },
        &CopyCounts::prize_entries },
    { "sessions", "SELECT id, user, event, app_type, at FROM sessions ORDER BY id",
        { "copy_session",
            "INSERT INTO sessions(id, user_id, event, app_type, at) "
            "VALUES ($1, $2, $3, $4, to_timestamp($5))" },
        [](sqlite3_stmt* row, PgParams& p) {
            p.add(integer(row, 0)).bytes(column_bytes(row, 1)).text(column_bytes(row, 2));
            p.bytes(column_bytes(row, 3)).add(integer(row, 4));
        },
        { "copy_session_ids",
            "SELECT setval(pg_get_serial_sequence('sessions', 'id'), "
            "GREATEST(max(id), 1), max(id) IS NOT NULL) FROM sessions" },
        &CopyCounts::sessions },
    { "operators", "SELECT name, password_hash, disabled, must_change FROM operators ORDER BY name",
        { "copy_operator",
            "INSERT INTO operators(name, password_hash, disabled, must_change) VALUES ($1, $2, $3, $4)" },
        [](sqlite3_stmt* row, PgParams& p) {
            // The hash is copied as it stands, so the copy needs no password.
            p.bytes(column_bytes(row, 0)).text(column_bytes(row, 1));
            p.add(integer(row, 2) != 0).add(integer(row, 3) != 0);
        },
        { nullptr, nullptr }, &CopyCounts::operators },
    { "draw_buckets", "SELECT bucket, draws, wins FROM draw_buckets ORDER BY bucket",
        { "copy_draw_buckets", "INSERT INTO draw_buckets(bucket, shard, draws, wins) VALUES ($1, 0, $2, $3)" },
        [](sqlite3_stmt* row, PgParams& p) { p.add(integer(row, 0)).add(integer(row, 1)).add(integer(row, 2)); },
        { nullptr, nullptr }, &CopyCounts::draw_buckets },
    { "user_draws", "SELECT user, bucket, draws, wins FROM user_draws ORDER BY user, bucket",
        { "copy_user_draws", "INSERT INTO user_draws(user_id, bucket, draws, wins) VALUES ($1, $2, $3, $4)" },
        [](sqlite3_stmt* row, PgParams& p) {
            p.bytes(column_bytes(row, 0)).add(integer(row, 1)).add(integer(row, 2)).add(integer(row, 3));
        },
        { nullptr, nullptr }, &CopyCounts::user_draws },
    // Made by the triggers as the tables above were copied, but for a user whose entries went.
    { "users", "SELECT user FROM users ORDER BY user",
        { "copy_users", "INSERT INTO users(user_id) VALUES ($1) ON CONFLICT DO NOTHING" },
        [](sqlite3_stmt* row, PgParams& p) { p.bytes(column_bytes(row, 0)); }, { nullptr, nullptr },
        &CopyCounts::users },
    { "prize_draws", "SELECT prize_id, draws FROM prize_draws ORDER BY prize_id",
        { "copy_prize_draws", "INSERT INTO prize_draws(prize_id, shard, draws) VALUES ($1, 0, $2)" },
        [](sqlite3_stmt* row, PgParams& p) { p.add(integer(row, 0)).add(integer(row, 1)); }, { nullptr, nullptr },
        &CopyCounts::prize_draws },
    { "mail_queue",
        "SELECT entry_id, queued_at, attempts, next_attempt_at, lease_until, sent_at, given_up, last_error, "
        "outbox_file FROM mail_queue ORDER BY entry_id",
        { "copy_mail",
            "INSERT INTO mail_queue(entry_id, queued_at, attempts, next_attempt_at, lease_until, sent_at, given_up, "
            "last_error, outbox_file) VALUES ($1, to_timestamp($2), $3, to_timestamp($4), to_timestamp($5), "
            "to_timestamp($6), $7, $8, $9)" },
        [](sqlite3_stmt* row, PgParams& p) {
            p.add(integer(row, 0)).add(integer(row, 1)).add(integer(row, 2)).add(integer(row, 3));
            p.add(integer(row, 4));
            // Only sent_at keeps a NULL in this table. The other times are plain integers, so a
            // lease_until of 0 becomes the start of 1970, a time long past.
            add_optional_integer(p, row, 5);
            p.add(integer(row, 6) != 0).text(column_bytes(row, 7)).text(column_bytes(row, 8));
        },
        { nullptr, nullptr }, &CopyCounts::mails },
    { "audit_log", "SELECT id, at, account, action, subject, before, after FROM audit_log ORDER BY id",
        { "copy_audit",
            "INSERT INTO audit_log(id, at, account, action, subject, before, after) "
            "VALUES ($1, to_timestamp($2), $3, $4, $5, $6, $7)" },
        [](sqlite3_stmt* row, PgParams& p) {
            p.add(integer(row, 0)).add(integer(row, 1)).bytes(column_bytes(row, 2)).text(column_bytes(row, 3));
            p.bytes(column_bytes(row, 4)).bytes(column_bytes(row, 5)).bytes(column_bytes(row, 6));
        },
        { "copy_audit_ids",
            "SELECT setval(pg_get_serial_sequence('audit_log', 'id'), "
            "GREATEST(max(id), 1), max(id) IS NOT NULL) FROM audit_log" },
        &CopyCounts::audit_records },
};

// A single row in one of these tables makes the answer true. EXISTS can stop at the first row, so
// large tables do not slow the test.
constexpr PgStatement target_rows { "copy_target_rows",
    "SELECT EXISTS (SELECT 1 FROM content_items) OR EXISTS (SELECT 1 FROM basket_entries) "
    "OR EXISTS (SELECT 1 FROM prizes) OR EXISTS (SELECT 1 FROM prize_entries) OR EXISTS (SELECT 1 FROM sessions) "
    "OR EXISTS (SELECT 1 FROM operators) OR EXISTS (SELECT 1 FROM draw_buckets) OR EXISTS (SELECT 1 FROM user_draws) "
    "OR EXISTS (SELECT 1 FROM mail_queue) "
    "OR EXISTS (SELECT 1 FROM audit_log)" };

// sqlite3_errmsg tells of the latest call on the connection, so this has to run before another
// call on it. The text is copied into the error, which can then outlive the connection.
sp::Error sqlite_failure(sqlite3* db, std::string const& what)
{
    return sp::failure("copy", what + ": " + sqlite3_errmsg(db));
}

} // namespace

// Returns how many rows were read from each table. The target must already have its schema, since
// only rows are written here.
sp::Result<CopyCounts> copy_sqlite_database(std::string const& sqlite_file, PgStorage& target)
{
    sqlite3* raw = nullptr;
    // Read-only mode makes a missing file an error instead of a new empty database. It also means
    // that an older file cannot be brought up to date here.
    int rc = sqlite3_open_v2(sqlite_file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Takes ownership before rc is looked at, because sqlite3_open_v2 usually hands back a
    // connection even when it fails, and that one must be closed too.
    SqliteHandle source(raw);
    if (rc != SQLITE_OK)
        return sqlite_failure(raw, "cannot open " + sqlite_file);
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK)
            return sqlite_failure(raw, sqlite_file);
        SqliteRows version(stmt);
        if (sqlite3_step(stmt) != SQLITE_ROW)
            return sqlite_failure(raw, sqlite_file);
        int found = sqlite3_column_int(stmt, 0);
        // The match is exact, as the queries name the columns of this version: a newer file is
        // refused like an older one. A file whose user_version was never set gives 0.
        if (found != sqlite_schema_version)
            return sp::failure("copy",
                sqlite_file + " has schema version " + std::to_string(found) + ", not the "
                    + std::to_string(sqlite_schema_version)
                    + " this copy reads (starting the server on it once brings an " + "older file up to date)");
    }

    // One connection serves the whole copy, since a transaction belongs to a single connection.
    auto db = SP_TRY(target.pool().acquire());
    PgTransaction tx(*db);
    SP_TRY(tx.begin("copy"));
    auto filled = SP_TRY(db->run("copy", target_rows));
    // Tested inside the transaction that does the inserts, and before the first of them.
    if (filled.boolean(0, 0))
        return sp::failure("copy", "the PostgreSQL database already holds data; it must be empty");

    CopyCounts counts;
    for (auto const& table : tables) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(raw, table.select_sql, -1, &stmt, nullptr) != SQLITE_OK)
            return sqlite_failure(raw, std::string("reading ") + table.name);
        SqliteRows rows(stmt);
        std::string place = std::string("copy ") + table.name;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // Made anew for each row, so that the numbering starts at $1 again.
            PgParams params;
            table.params_of(stmt, params);
            SP_TRY(db->run(place, table.insert, params));
            // Counts rows read, not rows added: a user that the triggers had already made, and
            // that ON CONFLICT DO NOTHING skips, is counted too.
            ++(counts.*table.count);
        }
        // Another result means that reading broke off early. Without this test a partly read table
        // would be committed as if complete.
        if (rc != SQLITE_DONE)
            return sqlite_failure(raw, std::string("reading ") + table.name);
        // Inserts that bring their own id do not move the sequence, so a later new row could clash
        // with a copied one. With a highest id of 42, setval marks 42 as used and the next is 43.
        // In an empty table max(id) is NULL, GREATEST passes over it and gives 1, and the false
        // third argument makes 1 the next id.
        if (table.advance_ids.sql)
            SP_TRY(db->run(place, table.advance_ids));
    }
    // Other connections see the copied rows only from here on, and see the tables filled together.
    SP_TRY(tx.commit("copy"));
    return counts;
}

} // namespace starpick::server
