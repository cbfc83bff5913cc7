// The SQLite backend's catalogue and console: content items and prizes with
// the odds check, operators, the audit trail, claims to ship, the numbers,
// console sessions and sign-in failures, the users, and the mail queue.
#include "server/sqlite_storage.h"

#include "server/catalogue_rules.h"
#include "server/sqlite_connection.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace starpick::server {

namespace {

// Adds `record` to the audit trail inside the caller's transaction.
sp::Result<void> add_audit(SqliteConnection& db, AuditRecord const& record)
{
    // Prepares on the connection it is given and opens no transaction of its own, so the record
    // commits or rolls back together with the change it describes. The insert moves the
    // connection's last_insert_id(), so a caller that needs the id of its own insert has to read
    // it before calling this.
    auto stmt = SP_TRY(db.prepare(
        "INSERT INTO audit_log(at, account, action, subject, before, after) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    stmt.bind(1, record.at).bind(2, record.account).bind(3, record.action).bind(4, record.subject);
    stmt.bind(5, record.before).bind(6, record.after);
    return run(stmt, "audit");
}

// The record of a change that added something: its subject names the new id.
AuditRecord with_new_id(AuditRecord record, RecordId id)
{
    // The subject arrives as a prefix and the id is appended as it stands: "prize " with id 7
    // becomes "prize 7". The record is taken by value, so the caller's audit argument stays
    // unchanged.
    record.subject += std::to_string(id);
    return record;
}

// The record of a change that replaced or removed something: `before` is what it found.
AuditRecord with_before(AuditRecord record, std::string before)
{
    // Called with text taken from the row as it was read before the change; once the UPDATE or
    // DELETE has run, the old values can no longer be read back.
    record.before = std::move(before);
    return record;
}

// The LIKE pattern of rows that hold `search` anywhere.
std::string infix_pattern(std::string_view search) { return "%" + like_escaped(search) + "%"; }

// How many rows a counting statement answers.
sp::Result<std::int64_t> count_of(Statement& stmt, std::string_view place)
{
    // next_row() answers false both for an error and for a finished statement, so failed() picks
    // the message. A plain count(*) yields one row even for an empty table, and the "no count"
    // text covers a statement that yields none.
    if (!stmt.next_row())
        return failure(place, stmt.failed() ? stmt.error() : "no count");
    return stmt.integer(0);
}

// The page `wanted` of a list, its total and its rows read from one snapshot:
// `count_sql` counts the rows the list keeps, `rows_sql` reads them with the
// page's LIMIT and OFFSET as its parameters `limit_at` and `limit_at + 1`, and
// `bind` gives both statements the list's own parameters.
template <class T, class Bind, class Read>
sp::Result<ListSlice<T>> page_of(SqliteConnection& db, std::string const& count_sql, std::string const& rows_sql,
    int limit_at, Bind bind, Read read, PageWanted wanted, std::string_view place)
{
    // Declared before the two statements, so it is destroyed after them: on an early return they
    // are reset first and the ROLLBACK comes last.
    Transaction tx(db);
    SP_TRY(tx.begin_read());
    auto count = SP_TRY(db.prepare(count_sql));
    // The same binder fills both statements, so the total counts the rows that the second
    // statement pages through.
    bind(count);
    ListSlice<T> slice { .total = SP_TRY(count_of(count, place)) };
    // The total has to be known first, because place_of() works out the page from it. The slice
    // then reports the page that place_of() answered, which callers should use in place of the one
    // they asked for.
    PagePlace at = place_of(wanted, slice.total);
    slice.page = at.page;
    auto stmt = SP_TRY(db.prepare(rows_sql));
    bind(stmt);
    // The paging parameters follow the list's own: the claims list uses ?1 to ?7, passes 8 as
    // `limit_at`, and so gets its size in ?8 and its offset in ?9.
    stmt.bind(limit_at, at.size).bind(limit_at + 1, at.offset);
    slice.rows = SP_TRY(collect<T>(stmt, place, read));
    // Ends the read transaction. Every earlier return leaves this to the destructor's ROLLBACK,
    // which loses nothing since both statements only read.
    SP_TRY(tx.commit());
    return slice;
}

} // namespace

sp::Result<RecordId> SqliteStorage::add_content(NewContent const& item)
{
    // Checked before a connection is leased or the write mutex taken, so faulty input holds up no
    // other writer.
    if (auto fault = content_fault(item))
        return failure("add content", *fault);
    // The writers in this class lease a connection first and lock m_write_mutex second. Locals are
    // destroyed in reverse, so the statement is reset, then the mutex released, then the
    // connection given back.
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
    // SQLite keeps the last inserted id per connection, so it has to be read from the same lease
    // that ran the insert, before that lease ends.
    return db->last_insert_id();
}

// Stores the prize after prize_fault() alone. The sum of the odds over all prizes is checked in
// save_prize(), which also writes the audit record that this method does not.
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
    // The methods here that change the prizes table, this one, save_prize() and remove_prize(),
    // each call this after their change is stored. A new method that changes prizes should keep to
    // the same order.
    m_losses.forget_bound();
    return db->last_insert_id();
}

sp::Result<bool> SqliteStorage::catalogue_empty()
{
    auto db = SP_TRY(acquire());
    // Two scalar subqueries added together give exactly one row, so a missing row can only mean an
    // error. With 3 content items and 0 prizes the sum is 3 and the catalogue is not empty.
    auto stmt = SP_TRY(db->prepare("SELECT (SELECT count(*) FROM content_items) + (SELECT count(*) FROM prizes)"));
    if (!stmt.next_row())
        return failure("catalogue", stmt.error());
    return stmt.integer(0) == 0;
}

// Answers nullopt for an unknown prize, which is different from a stock of 0 for a known one.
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
    // An entry that is not redeemed yet gives the same empty answer as an unknown id, so a caller
    // cannot tell the two apart.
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
        // Any event text other than "login" is read as a logout. The rows come in the order of
        // their ids, not sorted by `at`.
        return SessionRecord { row.text(0) == "login" ? SessionEvent::Login : SessionEvent::Logout, row.text(1),
            row.integer(2) };
    });
}

sp::Result<void> SqliteStorage::set_operator(std::string_view name, std::string_view password_hash)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // Adds the operator or, when the name exists, replaces just the password hash. The other
    // columns of an existing row, such as disabled and must_change, keep their values. No audit
    // record is written.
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
    // Nullopt means that no operator has this name. The hash is answered whether or not the
    // operator is disabled; operator_account() gives that flag as well.
    return first<std::string>(stmt, "operator", [](Statement const& row) { return row.text(0); });
}

namespace {

// The order of these columns is fixed by read_catalogue_content(), which reads them by position,
// so the two change together. The text ends in a space because sql_of() joins a WHERE or ORDER BY
// straight onto it.
constexpr char const* select_catalogue_content
    = "SELECT c.id, c.grp, c.title, c.source, c.body, c.kind, c.picture, "
      "(SELECT count(*) FROM basket_entries b WHERE b.content_id = c.id) FROM content_items c ";

CatalogueContent read_catalogue_content(Statement const& row)
{
    // Column 7 is the subquery's count of basket entries holding the item; it is 0, not NULL, when
    // there are none.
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

// Both subqueries count the prize's entries: column 7 takes all of them, column 10 just the
// redeemed ones. A prize drawn 5 times with 2 entries redeemed reads as won 5 and claimed 2. New
// columns belong at the end, since read_catalogue_prize() goes by position.
constexpr char const* select_catalogue_prize
    = "SELECT p.id, p.description, p.picture, p.delivery_kind, p.stock, p.probability, p.expires_at, "
      "(SELECT count(*) FROM prize_entries e WHERE e.prize_id = p.id), p.short_name, p.paused, "
      "(SELECT count(*) FROM prize_entries e WHERE e.prize_id = p.id AND e.redeemed = 1) FROM prizes p ";

CataloguePrize read_catalogue_prize(Statement const& row)
{
    // The column numbers jump because designated initializers have to follow the order of the
    // struct's members, not that of the SELECT. A stored delivery kind of 1 is Short, and any
    // other value is read as Full.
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
        .claimed = row.integer(10),
    };
}

// Sums the probability of the prizes that can be won at `now`, leaving out the one named by
// `except`. With prizes at 0.2, 0.3 and 0.1, the last one paused, the sum is 0.5. A prize whose
// expires_at equals `now` no longer counts. Passing 0 leaves out none, as ids start at 1.
sp::Result<double> odds_of_others(SqliteConnection& db, RecordId except, UnixSeconds now)
{
    // sum() over no rows is NULL in SQL, so coalesce states the 0 that an empty set of prizes
    // should give.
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

namespace {

// Takes the caller's connection rather than leasing one, so that save_content() and
// remove_content() read inside their own open write transaction. A read on another connection
// would stand outside that transaction.
sp::Result<std::optional<CatalogueContent>> content_by_id(SqliteConnection& db, RecordId id)
{
    auto stmt = SP_TRY(db.prepare(sql_of(select_catalogue_content, "WHERE c.id = ?1")));
    stmt.bind(1, id);
    return first<CatalogueContent>(stmt, "catalogue", read_catalogue_content);
}

// The prize counterpart, used the same way by save_prize() and remove_prize(), and on a plain
// lease by catalogue_prize().
sp::Result<std::optional<CataloguePrize>> prize_by_id(SqliteConnection& db, RecordId id)
{
    auto stmt = SP_TRY(db.prepare(sql_of(select_catalogue_prize, "WHERE p.id = ?1")));
    stmt.bind(1, id);
    return first<CataloguePrize>(stmt, "catalogue", read_catalogue_prize);
}

} // namespace

sp::Result<std::optional<CatalogueContent>> SqliteStorage::catalogue_content(RecordId id)
{
    auto db = SP_TRY(acquire());
    return content_by_id(*db, id);
}

// Without an id this adds an item, with one it replaces that item. It answers the id stored, or
// nullopt when the given id names no item; the item and its audit record are written together or
// not at all.
sp::Result<std::optional<RecordId>> SqliteStorage::save_content(
    std::optional<RecordId> id, NewContent const& item, AuditRecord const& audit)
{
    if (auto fault = content_fault(item))
        return failure("save content", *fault);
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // What the edit replaces, read inside its write transaction.
    std::optional<CatalogueContent> before;
    if (id) {
        before = SP_TRY(content_by_id(*db, *id));
        // Returning here leaves the transaction open, and its destructor rolls it back. Nothing
        // has been written yet, and no audit record is made for an edit that found nothing.
        if (!before)
            return std::optional<RecordId> {};
    }
    // Both texts number the item's fields ?2 to ?7, so the binds below serve either one. Parameter
    // ?1 is the id and occurs in the UPDATE alone. A field added to one text has to get the same
    // number in the other.
    auto stmt = SP_TRY(db->prepare(id ? "UPDATE content_items SET grp = ?2, title = ?3, source = ?4, body = ?5, "
                                        "kind = ?6, picture = ?7 WHERE id = ?1"
                                      : "INSERT INTO content_items(grp, title, source, body, kind, picture) "
                                        "VALUES (?2, ?3, ?4, ?5, ?6, ?7)"));
    if (id)
        stmt.bind(1, *id);
    stmt.bind(2, item.group).bind(3, item.title).bind(4, item.source).bind(5, item.text);
    stmt.bind(6, item.kind).bind(7, item.picture);
    SP_TRY(run(stmt, "save content"));
    // Has to come before add_audit(): the audit insert runs on the same connection and would
    // replace the last inserted id with that of the audit row.
    RecordId saved = id ? *id : db->last_insert_id();
    // `before` holds a value whenever `id` does, because the missing case has returned above, so
    // the dereference is covered by the same condition.
    SP_TRY(add_audit(*db, id ? with_before(audit, audit_text(before->item)) : with_new_id(audit, saved)));
    SP_TRY(tx.commit());
    return std::optional<RecordId>(saved);
}

sp::Result<bool> SqliteStorage::remove_content(RecordId id, AuditRecord const& audit)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // Read ahead of the delete for two reasons: it tells whether the item exists, and it supplies
    // the old text for the audit record.
    auto before = SP_TRY(content_by_id(*db, id));
    if (!before)
        return false;
    // The basket entries go with it (ON DELETE CASCADE).
    auto stmt = SP_TRY(db->prepare("DELETE FROM content_items WHERE id = ?1"));
    stmt.bind(1, id);
    SP_TRY(run(stmt, "remove content"));
    SP_TRY(add_audit(*db, with_before(audit, audit_text(before->item))));
    SP_TRY(tx.commit());
    // Reached after the commit alone. A false answer means the id was unknown, and then neither a
    // deletion nor an audit record was stored.
    return true;
}

sp::Result<ListSlice<CatalogueContent>> SqliteStorage::content_page(std::string_view search, PageWanted wanted)
{
    auto db = SP_TRY(acquire());
    // An empty search becomes '%%', which the filter tests for by equality to let every row
    // through without comparing any text; "cup" becomes '%cup%'. By default SQLite's LIKE ignores
    // case for ASCII letters.
    std::string const pattern = infix_pattern(search);
    constexpr char const* kept = "WHERE ?1 = '%%' OR c.title LIKE ?1 ESCAPE '\\' OR c.source LIKE ?1 ESCAPE '\\' "
                                 "OR c.body LIKE ?1 ESCAPE '\\' ";
    // `kept` goes into both texts, so the count and the rows follow one filter. It uses ?1 alone,
    // which puts the page's size in ?2 and its offset in ?3. Ordering by the unique id gives every
    // row one fixed place, so neighbouring pages of the same data do not overlap.
    return page_of<CatalogueContent>(
        *db, sql_of("SELECT count(*) FROM content_items c ", kept),
        sql_of(select_catalogue_content, kept) + "ORDER BY c.id LIMIT ?2 OFFSET ?3", 2,
        [&](Statement& stmt) { stmt.bind(1, pattern); }, read_catalogue_content, wanted, "catalogue");
}

sp::Result<ListSlice<CataloguePrize>> SqliteStorage::prize_page(std::string_view search, PageWanted wanted)
{
    auto db = SP_TRY(acquire());
    std::string const pattern = infix_pattern(search);
    // Same scheme as in content_page(), with the short name and the description as the searched
    // columns.
    constexpr char const* kept
        = "WHERE ?1 = '%%' OR p.short_name LIKE ?1 ESCAPE '\\' OR p.description LIKE ?1 ESCAPE '\\' ";
    return page_of<CataloguePrize>(
        *db, sql_of("SELECT count(*) FROM prizes p ", kept),
        sql_of(select_catalogue_prize, kept) + "ORDER BY p.id LIMIT ?2 OFFSET ?3", 2,
        [&](Statement& stmt) { stmt.bind(1, pattern); }, read_catalogue_prize, wanted, "catalogue");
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
    return prize_by_id(*db, id);
}

// Adds or replaces a prize unless the odds would then pass 1. The outcomes NotFound and
// OddsOverOne come back as ordinary answers and leave the database as it was; storage errors come
// back as failures.
sp::Result<PrizeSave> SqliteStorage::save_prize(
    std::optional<RecordId> id, NewPrize const& prize, UnixSeconds now, AuditRecord const& audit)
{
    if (auto fault = prize_fault(prize))
        return failure("save prize", *fault);
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // The check and the change share the write lock, so two operators saving
    // at once cannot pass 1 together, and a draw sees either all of the change or none.
    Transaction tx(*db);
    // Takes the write lock before anything is read. The prize and the odds read below therefore
    // stay true until the commit, since no other connection can write in between.
    SP_TRY(tx.begin());
    std::optional<CataloguePrize> before;
    if (id) {
        before = SP_TRY(prize_by_id(*db, *id));
        if (!before)
            return PrizeSave { .outcome = PrizeSaveOutcome::NotFound, .id = *id };
    }
    // The saved prize is left out of the query and brought in by odds_with() with its new values,
    // so its old probability is not counted twice. With other prizes at 0.7 and this one going
    // from 0.2 to 0.3, the query gives 0.7, not 0.9. For a new prize the excluded id is 0, which
    // matches no row.
    double odds = odds_with(SP_TRY(odds_of_others(*db, id.value_or(0), now)), prize, now);
    // The sum is handed back along with the refusal, so the caller can tell how far over it is.
    // The id is 0 when the refused prize was a new one.
    if (odds_over_one(odds))
        return PrizeSave { .outcome = PrizeSaveOutcome::OddsOverOne, .id = id.value_or(0), .odds_in_stock = odds };

    // Numbered like the texts in save_content(): ?1 is the id for the UPDATE, and ?2 to ?9 are the
    // same fields in both.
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
    // Read before the audit insert, which would otherwise supply its own row id here.
    RecordId saved = id ? *id : db->last_insert_id();
    SP_TRY(add_audit(*db, id ? with_before(audit, audit_text(before->prize)) : with_new_id(audit, saved)));
    SP_TRY(tx.commit());
    // Runs after the commit and still under m_write_mutex. Before the commit, other connections
    // would still read the old prizes.
    m_losses.forget_bound();
    return PrizeSave { .outcome = PrizeSaveOutcome::Saved, .id = saved, .odds_in_stock = odds };
}

sp::Result<double> SqliteStorage::odds_in_stock(UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    // With 0 as the excluded id no prize is left out, so this is the sum over all prizes that can
    // be won at `now`.
    return odds_of_others(*db, 0, now);
}

namespace {

// The claims that a filter lets through. An empty part of the filter is bound
// as a value that lets every row through: prize id 0 (ids start at 1), the
// ends of the time range, state 0, an empty search and a NULL user.
constexpr char const* claims_where
    = "FROM prize_entries e JOIN prizes p ON p.id = e.prize_id "
      "WHERE e.redeemed = 1 AND (?1 = 0 OR e.prize_id = ?1) AND e.redeemed_at >= ?2 AND e.redeemed_at < ?3 "
      "AND (?4 = 0 OR (?4 = 1 AND e.shipped_at IS NULL) OR (?4 = 2 AND e.shipped_at IS NOT NULL)) "
      "AND (?5 = '' OR e.receiver LIKE ?6 ESCAPE '\\' OR e.contact LIKE ?6 ESCAPE '\\' "
      "OR e.email LIKE ?6 ESCAPE '\\' OR e.user LIKE ?6 ESCAPE '\\' "
      "OR (CASE WHEN p.short_name <> '' THEN p.short_name ELSE p.description END) LIKE ?6 ESCAPE '\\' "
      "OR CAST(e.id AS TEXT) = ?5) "
      "AND (?7 IS NULL OR e.user = ?7) ";

// The prize is shown by its short name, or by its description when the short name is empty. The
// filter searches the same CASE expression, so a search matches the text that the row shows.
// read_claim() reads these columns by position.
constexpr char const* claims_columns
    = "SELECT e.id, e.prize_id, CASE WHEN p.short_name <> '' THEN p.short_name ELSE p.description END, e.user, "
      "e.redeemed_at, p.delivery_kind, e.receiver, e.email, e.contact, e.address, e.postcode, e.shipped_at, "
      "e.ship_note, e.shipped_by ";

// Fills ?1 to ?7 of `claims_where` for both the full list and the paged one. Callers that add
// parameters start at ?8.
void bind_claim_filter(Statement& stmt, ClaimFilter const& filter)
{
    stmt.bind(1, filter.prize_id.value_or(0));
    // The range takes in `from` and leaves out `until`, so two ranges that meet at one moment do
    // not both hold a claim made then.
    stmt.bind(2, filter.from.value_or(std::numeric_limits<std::int64_t>::min()));
    stmt.bind(3, filter.until.value_or(std::numeric_limits<std::int64_t>::max()));
    // 1 keeps claims without a shipping time, 2 keeps those with one, and 0 switches the test off.
    stmt.bind(4, filter.state == ShipState::Open ? 1 : filter.state == ShipState::Shipped ? 2 : 0);
    // ?5 is the search as typed, for the empty test and for an exact match on the entry's id; ?6
    // is its LIKE pattern. A search for "42" finds entry 42 by id, and any claim with 42 in its
    // receiver, contact, e-mail, user or prize text, but does not find entry 142 by its id.
    stmt.bind(5, filter.search).bind(6, infix_pattern(filter.search));
    // A parameter left unbound is NULL, which lets every user through. This relies on Statement
    // clearing its bindings when it is done: otherwise the cached statement would still carry the
    // user of the previous call.
    if (filter.user)
        stmt.bind(7, *filter.user);
}

ClaimToShip read_claim(Statement const& row)
{
    // shipped_at needs the NULL test, because integer() would read NULL as 0, which is a valid
    // time. A NULL note or shipper comes out of text() as an empty string.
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
}

} // namespace

sp::Result<std::vector<ClaimToShip>> SqliteStorage::claims_to_ship(ClaimFilter const& filter)
{
    auto db = SP_TRY(acquire());
    // Oldest claims first. The id breaks ties, so claims redeemed in the same second keep a fixed
    // order from one call to the next.
    auto stmt = SP_TRY(db->prepare(std::string(claims_columns) + claims_where + "ORDER BY e.redeemed_at, e.id"));
    bind_claim_filter(stmt, filter);
    return collect<ClaimToShip>(stmt, "claims", read_claim);
}

sp::Result<ListSlice<ClaimToShip>> SqliteStorage::claims_page(ClaimFilter const& filter, PageWanted wanted)
{
    auto db = SP_TRY(acquire());
    // Filter and order match claims_to_ship(), so the pages put together give the same list as
    // long as the data stays the same. The filter takes seven parameters, hence 8 for the size and
    // 9 for the offset.
    return page_of<ClaimToShip>(
        *db, sql_of("SELECT count(*) ", claims_where),
        sql_of(claims_columns, claims_where) + "ORDER BY e.redeemed_at, e.id LIMIT ?8 OFFSET ?9", 8,
        [&](Statement& stmt) { bind_claim_filter(stmt, filter); }, read_claim, wanted, "claims");
}

sp::Result<ShipOutcome> SqliteStorage::mark_shipped(RecordId id, std::string_view note, UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // Yields 0 or 1 for a redeemed entry and no row at all for an unknown or unredeemed one. That
    // separates the three outcomes in a single query.
    auto found = SP_TRY(db->prepare("SELECT shipped_at IS NOT NULL FROM prize_entries WHERE id = ?1 AND redeemed = 1"));
    found.bind(1, id);
    // No row can also mean that the step failed, so the error is ruled out before NotFound is
    // answered.
    if (!found.next_row()) {
        if (found.failed())
            return failure("mark shipped", found.error());
        return ShipOutcome::NotFound;
    }
    // A claim shipped earlier keeps its first time and note. The check holds until the update
    // because the transaction took the write lock at its start.
    if (found.integer(0) != 0)
        return ShipOutcome::AlreadyShipped;
    auto stmt = SP_TRY(db->prepare("UPDATE prize_entries SET shipped_at = ?2, ship_note = ?3 WHERE id = ?1"));
    stmt.bind(1, id).bind(2, now).bind(3, note);
    SP_TRY(run(stmt, "mark shipped"));
    SP_TRY(tx.commit());
    return ShipOutcome::Shipped;
}

sp::Result<std::vector<DayNumbers>> SqliteStorage::numbers_between(std::span<UnixSeconds const> bounds)
{
    // Periods turns the bounds into a range of buckets, finds the period for a bucket and holds
    // the totals until release() hands them out.
    Periods periods(bounds);
    if (periods.empty())
        return periods.release();
    // The draws counted in memory are written out first, so that the numbers
    // hold every draw answered until now.
    SP_TRY(m_loss_writer->flush());
    auto db = SP_TRY(acquire());
    // A count per bucket into one field of each period (and a second count
    // into `second`); the query's range ?1 to ?2 is in `unit` seconds.
    auto count_per_bucket = [&](char const* sql, std::int64_t unit, std::int64_t DayNumbers::*field,
                                std::int64_t DayNumbers::*second = nullptr) -> sp::Result<void> {
        auto stmt = SP_TRY(db->prepare(sql));
        // For a table that stores bucket numbers the unit is 1; for one that stores seconds it is
        // the bucket length. With a first bucket of 100 and a unit of 900, ?1 is 90000, and a row
        // at 90899 still falls in bucket 100 by integer division.
        stmt.bind(1, periods.first_bucket() * unit).bind(2, periods.end_bucket() * unit);
        while (stmt.next_row()) {
            // A bucket that belongs to no period gives a null pointer, and its counts are skipped.
            if (auto* period = periods.at_bucket(stmt.integer(0))) {
                // Added rather than assigned, since one period can span many buckets, each
                // arriving as its own row.
                period->*field += stmt.integer(1);
                if (second)
                    period->*second += stmt.integer(2);
            }
        }
        // The loop ends the same way on an error as at the last row. Without this test a broken
        // read would pass for smaller numbers.
        if (stmt.failed())
            return failure("numbers", stmt.error());
        return {};
    };
    // draw_buckets already holds one row per bucket with both counts, so the unit is 1 and the
    // wins go into the second field.
    SP_TRY(count_per_bucket("SELECT bucket, draws, wins FROM draw_buckets WHERE bucket >= ?1 AND bucket < ?2", 1,
        &DayNumbers::draws, &DayNumbers::wins));
    // The 900 written in the SQL has to agree with count_bucket_seconds, which scales the range:
    // if one changes without the other, rows are counted in the wrong bucket. The same goes for
    // the claims query below.
    SP_TRY(count_per_bucket("SELECT at / 900, count(*) FROM sessions WHERE event = 'login' "
                            "AND at >= ?1 AND at < ?2 GROUP BY at / 900",
        count_bucket_seconds, &DayNumbers::logins));
    SP_TRY(count_per_bucket("SELECT redeemed_at / 900, count(*) FROM prize_entries WHERE redeemed = 1 "
                            "AND redeemed_at >= ?1 AND redeemed_at < ?2 GROUP BY redeemed_at / 900",
        count_bucket_seconds, &DayNumbers::claims));
    return periods.release();
}

sp::Result<std::vector<DayNumbers>> SqliteStorage::draws_of(std::string_view user, std::span<UnixSeconds const> bounds)
{
    Periods periods(bounds);
    if (periods.empty())
        return periods.release();
    // Brings user_draws up to date with the draws still counted in memory. It comes before
    // acquire(), so this call holds no leased connection while the flush runs.
    SP_TRY(m_loss_writer->flush());
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(
        db->prepare("SELECT bucket, draws, wins FROM user_draws WHERE user = ?1 AND bucket >= ?2 AND bucket < ?3"));
    // The bucket column holds bucket numbers, so the bounds are bound as they are, without a
    // conversion to seconds.
    stmt.bind(1, user).bind(2, periods.first_bucket()).bind(3, periods.end_bucket());
    while (stmt.next_row()) {
        // Same folding as in numbers_between(): several buckets may add up into one period, and a
        // bucket outside all periods is passed over.
        if (auto* period = periods.at_bucket(stmt.integer(0))) {
            period->draws += stmt.integer(1);
            period->wins += stmt.integer(2);
        }
    }
    if (stmt.failed())
        return failure("user draws", stmt.error());
    return periods.release();
}

sp::Result<std::vector<PrizeDraws>> SqliteStorage::prize_draws()
{
    // Flushed first so that the counts include draws which so far exist in memory alone. A failed
    // flush fails the call instead of answering old numbers.
    SP_TRY(m_loss_writer->flush());
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT prize_id, draws FROM prize_draws ORDER BY prize_id"));
    return collect<PrizeDraws>(stmt, "prize draws",
        [](Statement const& row) { return PrizeDraws { .prize_id = row.integer(0), .draws = row.integer(1) }; });
}

sp::Result<void> SqliteStorage::open_console_session(
    std::string_view token_hash, StoredConsoleSession const& session, UnixSeconds now, UnixSeconds idle_seconds)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // Opening a session also clears out the idle ones of all accounts. The limit matches
    // use_console_session(): with `now` at 10000 and 1800 idle seconds the cutoff is 8200, so a
    // session last used at 8200 goes and one used at 8201 stays.
    auto sweep = SP_TRY(db->prepare("DELETE FROM console_sessions WHERE last_used <= ?1"));
    sweep.bind(1, now - idle_seconds);
    SP_TRY(run(sweep, "open console session"));
    auto insert = SP_TRY(db->prepare(
        "INSERT INTO console_sessions(token_hash, account, csrf, last_used, notice) VALUES (?1, ?2, ?3, ?4, ?5)"));
    // last_used is stored as `now`; the last_used inside `session` is not looked at.
    insert.bind(1, token_hash).bind(2, session.account).bind(3, session.csrf).bind(4, now).bind(5, session.notice);
    SP_TRY(run(insert, "open console session"));
    return tx.commit();
}

// Looks a session up and counts as its use, which is why it takes the write lock even though
// callers mostly want the answer. Unknown and idle sessions both give nullopt.
sp::Result<std::optional<StoredConsoleSession>> SqliteStorage::use_console_session(
    std::string_view token_hash, UnixSeconds now, UnixSeconds idle_seconds)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    std::optional<StoredConsoleSession> found;
    {
        // The inner block ends this statement's life before the row is changed. first() stops
        // after one row and leaves the statement in the middle of its run; leaving the block
        // resets it ahead of the update and the commit.
        auto select = SP_TRY(
            db->prepare("SELECT account, csrf, last_used, notice FROM console_sessions WHERE token_hash = ?1"));
        select.bind(1, token_hash);
        found = SP_TRY(first<StoredConsoleSession>(select, "console session", [](Statement const& row) {
            return StoredConsoleSession { row.text(0), row.text(1), row.integer(2), row.text(3) };
        }));
    }
    if (!found)
        return found;
    // Exactly idle_seconds without use already counts as idle. With a limit of 1800, a session
    // last used at 8200 is over at 10000 and still valid at 9999.
    bool idle = now - found->last_used >= idle_seconds;
    // An idle session is deleted on the spot. A live one has its time renewed and its notice
    // emptied, so a notice is handed out once: `found` still carries the text that the row loses
    // here.
    auto change = SP_TRY(db->prepare(idle ? "DELETE FROM console_sessions WHERE token_hash = ?1"
                                          : "UPDATE console_sessions SET last_used = ?2, notice = '' "
                                            "WHERE token_hash = ?1"));
    change.bind(1, token_hash);
    // The DELETE has no ?2. Binding it would return a range error, which Statement keeps, and
    // run() would then fail without executing the statement.
    if (!idle)
        change.bind(2, now);
    SP_TRY(run(change, "console session"));
    SP_TRY(tx.commit());
    // Comes after the commit, so that the deletion of the idle session is kept; returning earlier
    // would roll it back.
    if (idle)
        return std::optional<StoredConsoleSession> {};
    // Brings the answer in line with the time just stored in the row.
    found->last_used = now;
    return found;
}

sp::Result<void> SqliteStorage::leave_console_notice(std::string_view token_hash, std::string_view notice)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // Replaces a notice that has not been read yet. A token hash without a session changes no row
    // and still counts as success.
    auto stmt = SP_TRY(db->prepare("UPDATE console_sessions SET notice = ?2 WHERE token_hash = ?1"));
    stmt.bind(1, token_hash).bind(2, notice);
    return run(stmt, "console notice");
}

sp::Result<void> SqliteStorage::close_console_session(std::string_view token_hash)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // Deleting a session that is already gone is no error, so closing twice does no harm.
    auto stmt = SP_TRY(db->prepare("DELETE FROM console_sessions WHERE token_hash = ?1"));
    stmt.bind(1, token_hash);
    return run(stmt, "close console session");
}

sp::Result<SignInFailures> SqliteStorage::sign_in_failures(
    std::string_view account, std::string_view address, UnixSeconds since)
{
    auto db = SP_TRY(acquire());
    // The two counts differ on purpose: the account's leaves out forgiven failures, the address's
    // takes them all. After three failures of one account from one address and a call of
    // forget_sign_in_failures(), this gives 0 for the account and 3 for the address. A failure at
    // exactly `since` counts.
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
    // Old failures of all accounts and addresses are removed along with each new one, which keeps
    // the table bounded in time. Rows at exactly forget_before stay. A count in sign_in_failures()
    // that reaches back further than this limit would miss the removed rows.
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
    // Marks the failures recorded so far. One recorded later is a new row that this call does not
    // touch.
    stmt.bind(1, account);
    return run(stmt, "sign-in failures");
}

// Hands out up to `limit` mails that are due and leases each until `lease_until`. The sender
// passes that same time to begin_sending() as `taken_until`, then reports through mail_sent() or
// mail_failed(), which both end the lease.
sp::Result<std::vector<QueuedMail>> SqliteStorage::take_due_mail(UnixSeconds now, UnixSeconds lease_until, int limit)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // The write transaction holds the database's write lock from its start,
    // so a sender of another process on the same file takes other mails.
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // A mail is due when it is neither sent nor given up, its next attempt has come and no lease
    // runs. With a lease until 1300, a call at 1200 passes it over and one at 1300 takes it again.
    // The last column is 1 when begin_sending() marked the mail and no result followed, so an
    // earlier sending may or may not have gone out.
    auto due = SP_TRY(db->prepare(
        "SELECT q.entry_id, q.attempts, p.description, p.delivery_kind, e.receiver, e.email, e.contact, e.address, "
        "e.postcode, e.redeemed_at, p.short_name, q.sending_since IS NOT NULL FROM mail_queue q JOIN prize_entries e "
        "ON e.id = q.entry_id "
        "JOIN prizes p ON p.id = e.prize_id WHERE q.sent_at IS NULL AND q.given_up = 0 AND q.next_attempt_at <= ?1 "
        "AND q.lease_until <= ?1 ORDER BY q.next_attempt_at, q.entry_id LIMIT ?2"));
    due.bind(1, now).bind(2, limit);
    // Collects all rows before the queue is updated, so the SELECT is not still walking the table
    // whose lease times change below.
    auto mails = SP_TRY(collect<QueuedMail>(due, "mail queue", [](Statement const& row) {
        return QueuedMail {
            .entry_id = row.integer(0),
            .attempts = row.integer(1),
            .prize_text = row.text(2),
            .prize_name = row.text(10),
            .delivery = row.integer(3) == 1 ? DeliveryKind::Short : DeliveryKind::Full,
            .details = DeliveryDetails { row.text(4), row.text(5), row.text(6), row.text(7), row.text(8) },
            .redeemed_at = row.integer(9),
            .interrupted = row.integer(11) != 0,
        };
    }));
    for (auto const& mail : mails) {
        // Prepared anew on each pass, which costs a cache lookup. The Statement of the previous
        // pass has then been destroyed and so reset; SQLite refuses to bind values to a statement
        // that has run and was not reset.
        auto lease = SP_TRY(db->prepare("UPDATE mail_queue SET lease_until = ?2 WHERE entry_id = ?1"));
        lease.bind(1, mail.entry_id).bind(2, lease_until);
        SP_TRY(run(lease, "mail queue"));
    }
    // The leases have to be stored before the mails are answered; if the commit fails, the caller
    // gets an error and no mails to send.
    SP_TRY(tx.commit());
    return mails;
}

// Claims one mail right before it is sent and answers whether the caller still holds it.
// `taken_until` must be the lease time the mail was taken with.
sp::Result<bool> SqliteStorage::begin_sending(
    RecordId entry_id, UnixSeconds taken_until, UnixSeconds now, UnixSeconds lease_until, std::string_view note)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // Test and change are one statement. If another sender has leased the mail in the meantime,
    // lease_until no longer equals ?2 and no row changes. The WHERE clause sees the old lease time
    // even though SET replaces it. An empty note keeps the last error that is stored.
    auto stmt = SP_TRY(db->prepare("UPDATE mail_queue SET sending_since = ?3, lease_until = ?4, "
                                   "last_error = CASE WHEN ?5 = '' THEN last_error ELSE ?5 END "
                                   "WHERE entry_id = ?1 AND lease_until = ?2 AND sent_at IS NULL AND given_up = 0"));
    stmt.bind(1, entry_id).bind(2, taken_until).bind(3, now).bind(4, lease_until).bind(5, note);
    SP_TRY(run(stmt, "mail queue"));
    // False tells the caller not to send: the lease was taken over, or the mail was already sent
    // or given up. The count belongs to this connection's last change, so it is read before the
    // lease is returned.
    return db->changes() > 0;
}

sp::Result<void> SqliteStorage::mail_sent(RecordId entry_id, UnixSeconds now, std::string_view outbox_file)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // Clearing sending_since shows that the sending has a known end; left set, it would mark the
    // mail as interrupted. The sent_at value is what keeps the mail out of later calls of
    // take_due_mail().
    auto stmt = SP_TRY(db->prepare("UPDATE mail_queue SET sent_at = ?2, outbox_file = ?3, lease_until = 0, "
                                   "sending_since = NULL WHERE entry_id = ?1"));
    stmt.bind(1, entry_id).bind(2, now).bind(3, outbox_file);
    return run(stmt, "mail queue");
}

sp::Result<void> SqliteStorage::mail_failed(
    RecordId entry_id, UnixSeconds retry_at, std::string_view error, bool give_up)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // A reported failure is a known result, so sending_since is cleared and the next attempt is
    // not treated as interrupted. Setting lease_until to 0 leaves `retry_at` as the one time to
    // wait for. A mail given up stays in the table and in mail_queue(), but is not taken again.
    auto stmt = SP_TRY(db->prepare("UPDATE mail_queue SET attempts = attempts + 1, next_attempt_at = ?2, "
                                   "last_error = ?3, given_up = ?4, lease_until = 0, sending_since = NULL "
                                   "WHERE entry_id = ?1"));
    stmt.bind(1, entry_id).bind(2, retry_at).bind(3, error).bind(4, give_up ? 1 : 0);
    return run(stmt, "mail queue");
}

sp::Result<std::vector<MailRecord>> SqliteStorage::mail_queue(int limit)
{
    auto db = SP_TRY(acquire());
    // Lists waiting, sent and given-up mails alike, the newest first, with the entry id deciding
    // between mails queued in the same second.
    auto stmt = SP_TRY(db->prepare(
        "SELECT q.entry_id, CASE WHEN p.short_name <> '' THEN p.short_name ELSE p.description END, e.email, "
        "q.queued_at, q.attempts, q.next_attempt_at, "
        "q.sent_at, "
        "q.given_up, q.last_error, q.outbox_file, q.sending_since FROM mail_queue q "
        "JOIN prize_entries e ON e.id = q.entry_id "
        "JOIN prizes p ON p.id = e.prize_id ORDER BY q.queued_at DESC, q.entry_id DESC LIMIT ?1"));
    // SQLite treats a negative LIMIT as no limit, so such a value would list the whole queue.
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
            .sending_since = row.is_null(10) ? std::nullopt : std::optional<UnixSeconds>(row.integer(10)),
        };
    });
}

// Ships all the orders or none. A first pass finds the outcome of each order, a second one writes,
// and answers stand in the order of `orders`. With `save` false it is a trial run, where Shipped
// means that the order could be shipped.
sp::Result<std::vector<ShipOutcome>> SqliteStorage::ship_claims(std::vector<ShipOrder> const& orders,
    std::string_view by, UnixSeconds now, bool save, std::vector<AuditRecord> const& audit)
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
        // The set catches an id listed twice. The database cannot show this, because nothing is
        // updated until the first pass is over.
        if (!seen.insert(order.id).second) {
            outcome = ShipOutcome::Repeated;
        } else {
            auto found = SP_TRY(
                db->prepare("SELECT shipped_at IS NOT NULL FROM prize_entries WHERE id = ?1 AND redeemed = 1"));
            found.bind(1, order.id);
            // The optional carries three answers: empty for an unknown or unredeemed entry, true
            // for one already shipped, and false for one that can be shipped.
            auto shipped = SP_TRY(first<bool>(found, "ship", [](Statement const& row) { return row.integer(0) != 0; }));
            if (!shipped)
                outcome = ShipOutcome::NotFound;
            else if (*shipped)
                outcome = ShipOutcome::AlreadyShipped;
        }
        // The loop goes on after a bad order so that each one gets its own outcome. For orders 5,
        // 5 and 9, with 9 shipped earlier, the answers are Shipped, Repeated and AlreadyShipped,
        // and none of them is changed.
        all_shipped = all_shipped && outcome == ShipOutcome::Shipped;
        outcomes.push_back(outcome);
    }
    if (!all_shipped || !save)
        return outcomes; // rolled back: nothing was changed
    // No state is tested again here: the write lock has been held since the first pass, so its
    // results still stand.
    for (auto const& order : orders) {
        auto ship = SP_TRY(
            db->prepare("UPDATE prize_entries SET shipped_at = ?2, ship_note = ?3, shipped_by = ?4 WHERE id = ?1"));
        ship.bind(1, order.id).bind(2, now).bind(3, order.note).bind(4, by);
        SP_TRY(run(ship, "ship"));
    }
    // The records are stored as given, in the same transaction as the shipments, so neither is
    // kept without the other. None is written on a trial run or a refusal.
    for (auto const& record : audit)
        SP_TRY(add_audit(*db, record));
    SP_TRY(tx.commit());
    return outcomes;
}

namespace {

// Every user whose identifier, or a claim's receiver, mobile number or
// e-mail address, holds ?1 byte for byte.
constexpr char const* users_found
    = "WITH found(user) AS (SELECT u.user FROM users u WHERE ?1 = '' OR instr(u.user, ?1) > 0 OR EXISTS (SELECT 1 FROM "
      "prize_entries e WHERE e.user = u.user AND e.redeemed = 1 AND (instr(e.receiver, ?1) > 0 "
      "OR instr(e.contact, ?1) > 0 OR instr(e.email, ?1) > 0))) ";

} // namespace

// Pages through the users that match `needle`. The search uses instr(), so it minds case and
// treats % and _ as ordinary characters, unlike the LIKE searches above. An empty needle keeps all
// users.
sp::Result<ListSlice<UserSummary>> SqliteStorage::find_users(std::string_view needle, PageWanted wanted)
{
    // The draws counted in memory are written out first, with their users.
    SP_TRY(m_loss_writer->flush());
    auto db = SP_TRY(acquire());
    // The counts are read for the users of the page only.
    return page_of<UserSummary>(
        *db, sql_of(users_found, "SELECT count(*) FROM found"),
        sql_of(users_found,
            "SELECT f.user, (SELECT count(*) FROM basket_entries b WHERE b.user = f.user), "
            "(SELECT count(*) FROM prize_entries e WHERE e.user = f.user), "
            "(SELECT count(*) FROM prize_entries e WHERE e.user = f.user AND e.redeemed = 1), "
            "(SELECT max(at) FROM sessions s WHERE s.user = f.user) "
            "FROM (SELECT user FROM found ORDER BY user LIMIT ?2 OFFSET ?3) f ORDER BY f.user"),
        2, [&](Statement& stmt) { stmt.bind(1, needle); },
        [](Statement const& row) {
            // The columns follow the outer SELECT in the call above. max(at) is NULL for a user
            // without sessions, and last_report is then empty rather than 0.
            return UserSummary {
                .user = row.text(0),
                .basket_entries = row.integer(1),
                .prizes = row.integer(2),
                .claims = row.integer(3),
                .last_report = row.is_null(4) ? std::nullopt : std::optional<UnixSeconds>(row.integer(4)),
            };
        },
        wanted, "users");
}

sp::Result<bool> SqliteStorage::user_known(std::string_view user)
{
    // A user whose draws are still counted in memory may not be in the table yet, so they are
    // written out before the lookup.
    SP_TRY(m_loss_writer->flush());
    auto db = SP_TRY(acquire());
    auto stmt = SP_TRY(db->prepare("SELECT 1 FROM users WHERE user = ?1"));
    stmt.bind(1, user);
    // The row's content does not matter, so the reader answers true for it. SP_TRY unwraps a
    // storage error first, and has_value() then tells whether there was a row.
    return SP_TRY(first<bool>(stmt, "users", [](Statement const&) { return true; })).has_value();
}

namespace {

// Shared by the list and the single lookup, whose SELECTs have to name these four columns in this
// order.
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
    // A disabled operator is found as well, so callers have to look at `disabled` themselves.
    auto stmt = SP_TRY(db->prepare("SELECT name, password_hash, disabled, must_change FROM operators WHERE name = ?1"));
    stmt.bind(1, name);
    return first<OperatorAccount>(stmt, "operator", read_operator);
}

sp::Result<bool> SqliteStorage::add_operator_account(
    std::string_view name, std::string_view password_hash, AuditRecord const& audit)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // An existing name is left untouched, unlike in set_operator(), which replaces the hash. New
    // accounts start with must_change set.
    auto stmt = SP_TRY(db->prepare("INSERT INTO operators(name, password_hash, must_change) VALUES (?1, ?2, 1) "
                                   "ON CONFLICT(name) DO NOTHING"));
    stmt.bind(1, name).bind(2, password_hash);
    SP_TRY(run(stmt, "add operator"));
    // No changed row means the name is taken. This has to be read before add_audit(), whose insert
    // would set the count to 1.
    if (db->changes() == 0)
        return false;
    SP_TRY(add_audit(*db, audit));
    SP_TRY(tx.commit());
    return true;
}

sp::Result<bool> SqliteStorage::set_operator_password(
    std::string_view name, std::string_view password_hash, bool must_change, AuditRecord const& audit)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto stmt = SP_TRY(db->prepare("UPDATE operators SET password_hash = ?2, must_change = ?3 WHERE name = ?1"));
    stmt.bind(1, name).bind(2, password_hash).bind(3, must_change ? 1 : 0);
    SP_TRY(run(stmt, "operator password"));
    // SQLite counts the rows an UPDATE matches, even when the new values equal the old ones, so 0
    // means here that no operator has this name.
    if (db->changes() == 0)
        return false;
    SP_TRY(add_audit(*db, audit));
    SP_TRY(tx.commit());
    return true;
}

// Answers whether the operator exists, not whether anything changed. Disabling one who is already
// disabled gives true and writes no audit record.
sp::Result<bool> SqliteStorage::set_operator_disabled(std::string_view name, bool disabled, AuditRecord const& audit)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // Only an operator in the other state changes, so the record's "before" holds.
    auto stmt = SP_TRY(db->prepare("UPDATE operators SET disabled = ?2 WHERE name = ?1 AND disabled <> ?2"));
    stmt.bind(1, name).bind(2, disabled ? 1 : 0);
    SP_TRY(run(stmt, "disable operator"));
    // No change has two possible causes, an unknown name or an operator already in the wanted
    // state, and the second query tells them apart. Returning from here rolls back a transaction
    // that wrote nothing.
    if (db->changes() == 0) {
        auto exists = SP_TRY(db->prepare("SELECT 1 FROM operators WHERE name = ?1"));
        exists.bind(1, name);
        return SP_TRY(first<bool>(exists, "disable operator", [](Statement const&) { return true; })).has_value();
    }
    // The operator's open sessions go in the same transaction, so no moment exists in which the
    // account is disabled and its sessions are still stored. Enabling an account leaves sessions
    // alone.
    if (disabled) {
        auto sessions = SP_TRY(db->prepare("DELETE FROM console_sessions WHERE account = ?1"));
        sessions.bind(1, name);
        SP_TRY(run(sessions, "disable operator"));
    }
    SP_TRY(add_audit(*db, audit));
    SP_TRY(tx.commit());
    return true;
}

sp::Result<void> SqliteStorage::record_audit(AuditRecord const& record)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // No Transaction is needed: a single statement outside one commits by itself in SQLite.
    return add_audit(*db, record);
}

namespace {

// The records that an audit filter lets through; an empty part is bound as a
// value that lets every row through.
constexpr char const* audit_where
    = "FROM audit_log WHERE (?1 = '' OR account = ?1) AND substr(action, 1, length(?2)) = ?2 "
      "AND at >= ?3 AND at < ?4 AND (?5 = '%%' OR subject LIKE ?5 ESCAPE '\\' OR before LIKE ?5 ESCAPE '\\' "
      "OR after LIKE ?5 ESCAPE '\\') ";

// Fills ?1 to ?5 for audit_records() and audit_page(), whose own parameters start at ?6.
void bind_audit_filter(Statement& stmt, AuditFilter const& filter)
{
    // The action is compared by its first characters, with case: the prefix "prize" keeps
    // "prize-save" but not "save-prize". An empty prefix compares two empty strings and keeps all.
    stmt.bind(1, filter.account).bind(2, filter.action_prefix);
    // As with the claims, `from` belongs to the range and `until` does not, and a missing end is
    // bound as the outermost 64-bit value.
    stmt.bind(3, filter.from.value_or(std::numeric_limits<std::int64_t>::min()));
    stmt.bind(4, filter.until.value_or(std::numeric_limits<std::int64_t>::max()));
    stmt.bind(5, infix_pattern(filter.search));
}

AuditRecord read_audit(Statement const& row)
{
    return AuditRecord { .id = row.integer(0),
        .at = row.integer(1),
        .account = row.text(2),
        .action = row.text(3),
        .subject = row.text(4),
        .before = row.text(5),
        .after = row.text(6) };
}

// read_audit() goes by this order. The closing space separates the list from the FROM that is
// joined on.
constexpr char const* audit_columns = "SELECT id, at, account, action, subject, before, after ";

} // namespace

sp::Result<std::vector<AuditRecord>> SqliteStorage::audit_records(AuditFilter const& filter, int limit)
{
    auto db = SP_TRY(acquire());
    // Newest first, so a limit keeps the latest records. The id orders records made in the same
    // second.
    auto stmt = SP_TRY(db->prepare(std::string(audit_columns) + audit_where + "ORDER BY at DESC, id DESC LIMIT ?6"));
    bind_audit_filter(stmt, filter);
    stmt.bind(6, limit);
    return collect<AuditRecord>(stmt, "audit", read_audit);
}

sp::Result<ListSlice<AuditRecord>> SqliteStorage::audit_page(AuditFilter const& filter, PageWanted wanted)
{
    auto db = SP_TRY(acquire());
    // The count and the rows share `audit_where` and its binder; the page's size and offset take
    // ?6 and ?7, right after the five filter parameters.
    return page_of<AuditRecord>(
        *db, sql_of("SELECT count(*) ", audit_where),
        sql_of(audit_columns, audit_where) + "ORDER BY at DESC, id DESC LIMIT ?6 OFFSET ?7", 6,
        [&](Statement& stmt) { bind_audit_filter(stmt, filter); }, read_audit, wanted, "audit");
}

// Removes a prize that nobody has won. The answer tells an unknown id from a prize that has to
// stay, and in both cases nothing is written.
sp::Result<PrizeRemoval> SqliteStorage::remove_prize(RecordId id, AuditRecord const& audit)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    auto before = SP_TRY(prize_by_id(*db, id));
    if (!before)
        return PrizeRemoval::NotFound;
    // `won` counts every entry for the prize, redeemed or not, so one unclaimed win is enough to
    // keep it. The count was read under the write lock, so no win can be stored between this test
    // and the delete.
    if (before->won > 0)
        return PrizeRemoval::Won;
    auto remove = SP_TRY(db->prepare("DELETE FROM prizes WHERE id = ?1"));
    remove.bind(1, id);
    SP_TRY(run(remove, "remove prize"));
    SP_TRY(add_audit(*db, with_before(audit, audit_text(before->prize))));
    SP_TRY(tx.commit());
    // After the commit, for the same reason as in save_prize(); the two refusals above return
    // without it because the prizes did not change.
    m_losses.forget_bound();
    return PrizeRemoval::Removed;
}

} // namespace starpick::server
