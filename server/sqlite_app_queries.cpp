// The SQLite backend's answers to the app's operations: baskets, catches,
// draws in batches, prizes and claims, and the login reports.
#include "server/sqlite_storage.h"

#include "server/claim_rules.h"
#include "server/sqlite_connection.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace starpick::server {

namespace {

// read_content() reads these columns by position, so the two must change together; run_catches()
// spells out the same order in its own SELECT. The trailing space lets each query append its WHERE
// clause.
constexpr char const* select_content_entry
    = "SELECT b.id, c.grp, c.title, c.source, c.body, b.created_at, c.kind, c.picture "
      "FROM basket_entries b JOIN content_items c ON c.id = b.content_id ";

// The columns are tied by position to read_prize(). The expiry is taken from the entry and not
// from the prize, because award() copies it there when the prize is won.
constexpr char const* select_prize_entry
    = "SELECT e.id, e.prize_id, p.description, e.redeemed, p.picture, e.expires_at, "
      "e.created_at, p.delivery_kind "
      "FROM prize_entries e JOIN prizes p ON p.id = e.prize_id ";

ContentEntry read_content(Statement const& row)
{
    // The id is that of the basket entry and not of the content item; basket_item() and
    // remove_from_basket() look entries up by it.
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
    // A delivery_kind of 1 reads as Short and every other number as Full; run_draws() maps the
    // column the same way, so a new kind has to be added in both places.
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

// The user is part of the condition, so the id of another user's entry matches no row, just like
// an id that does not exist.
sp::Result<std::optional<ContentEntry>> content_entry_by_id(
    SqliteConnection& db, std::string_view user, RecordId id, std::string_view place)
{
    auto stmt = SP_TRY(db.prepare(sql_of(select_content_entry, "WHERE b.id = ?1 AND b.user = ?2")));
    stmt.bind(1, id).bind(2, user);
    return first<ContentEntry>(stmt, place, read_content);
}

// Takes the caller's connection instead of acquiring one, so that claim() can read the entry
// inside its own transaction.
sp::Result<std::optional<PrizeEntry>> prize_entry_by_id(
    SqliteConnection& db, std::string_view user, RecordId id, std::string_view place)
{
    auto stmt = SP_TRY(db.prepare(sql_of(select_prize_entry, "WHERE e.id = ?1 AND e.user = ?2")));
    stmt.bind(1, id).bind(2, user);
    return first<PrizeEntry>(stmt, place, read_prize);
}

} // namespace

sp::Result<void> SqliteStorage::record_session(
    std::string_view user, SessionEvent event, std::string_view app_type, UnixSeconds now)
{
    // The connection is acquired before the write mutex is locked, as in the other methods here
    // that write through a pooled connection. Any wait for a connection thus happens while the
    // mutex is still free for other writers.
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

// Adds each item of the group that the basket lacks, then returns all the user's entries of that
// group, old and new. Calling it again with an unchanged catalogue adds nothing and returns the
// same list; an item caught twice by catch_random() appears twice.
sp::Result<std::vector<ContentEntry>> SqliteStorage::fill_from_group(std::string_view user, int group, UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());
    {
        // With items 1, 2 and 3 in the group and 2 already in the basket, rows are added for 1 and
        // 3, in that order. The inner block ends the statement's life before the entries are read
        // and the transaction is committed.
        auto insert = SP_TRY(
            db->prepare("INSERT INTO basket_entries(user, content_id, created_at) "
                        "SELECT ?1, c.id, ?3 FROM content_items c WHERE c.grp = ?2 AND NOT EXISTS "
                        "(SELECT 1 FROM basket_entries b WHERE b.user = ?1 AND b.content_id = c.id) ORDER BY c.id"));
        insert.bind(1, user).bind(2, group).bind(3, now);
        SP_TRY(run(insert, "fill basket"));
    }
    auto select = SP_TRY(db->prepare(sql_of(select_content_entry, "WHERE b.user = ?1 AND c.grp = ?2 ORDER BY b.id")));
    select.bind(1, user).bind(2, group);
    // The entries are collected before the commit, so a failed read returns its error without the
    // new rows having been committed.
    auto entries = SP_TRY(collect<ContentEntry>(select, "fill basket", read_content));
    SP_TRY(tx.commit());
    return entries;
}

// Inside the batch's transaction: the count and the ids are of one snapshot,
// the one the catches write in.
sp::Result<SqliteStorage::ContentIds const*> SqliteStorage::content_ids(SqliteConnection& db)
{
    std::int64_t changes = 0;
    {
        auto stmt = SP_TRY(db.prepare("SELECT n FROM content_changes"));
        // The counter row has to exist: without it there is no telling whether the cached ids
        // still hold, so this is a failure and not a count of zero.
        if (!stmt.next_row())
            return failure("random catch", stmt.error());
        changes = stmt.integer(0);
    }
    if (m_content_ids.changes == changes)
        return &m_content_ids;
    // The catalogue changed: its ids are read again (once after each change).
    ContentIds fresh { .changes = changes };
    {
        auto stmt = SP_TRY(db.prepare("SELECT id FROM content_items ORDER BY id"));
        while (stmt.next_row())
            fresh.ids.push_back(stmt.integer(0));
        if (stmt.failed())
            return failure("random catch", stmt.error());
    }
    // The cache is replaced only once the whole list has been read. A failed read leaves the old
    // count with the old ids, and the next call finds the counts still different and reads again.
    m_content_ids = std::move(fresh);
    return &m_content_ids;
}

// Catches join the batch queue with their roll; the batch picks each item
// from the ids kept in memory (no count, no scan), adds its basket entry and
// reads the item by its id, all through the writer connection, whose pages
// stay cached from one batch to the next. A pooled connection would read
// its pages again after every commit of the writer.
sp::Result<std::optional<ContentEntry>> SqliteStorage::catch_random(std::string_view user, double roll, UnixSeconds now)
{
    // The kind decides which half of the result run_writes() fills in: `content` for a catch,
    // `prize` for a draw.
    auto written = SP_TRY(m_writes.join({ .kind = WriteOrder::Kind::Catch, .user = user, .roll = roll, .now = now }));
    return std::move(written.content);
}

// Returns one outcome per order, in the order given, because run_writes() matches them up by
// position. An error in any single catch is returned for the whole batch, and the transaction is
// then not committed. Nothing looks for an earlier entry of the same item, so a user can hold it
// more than once.
sp::Result<std::vector<SqliteStorage::CatchOutcome>> SqliteStorage::run_catches(
    SqliteConnection& connection, std::span<CatchOrder const> orders)
{
    auto* db = &connection;
    auto const* ids = SP_TRY(content_ids(*db));
    std::vector<CatchOutcome> caught;
    caught.reserve(orders.size());
    for (auto const& order : orders) {
        if (ids->ids.empty()) {
            caught.emplace_back(std::optional<ContentEntry> {}); // an empty catalogue answers no record
            continue;
        }
        auto count = static_cast<std::int64_t>(ids->ids.size());
        // Scales the roll to a position: with 4 items, 0.6 gives floor(2.4) = 2. A roll of 1.0
        // gives 4, one past the end, which the min() below brings back to 3.
        auto index
            = static_cast<std::int64_t>(std::floor(std::clamp(order.roll, 0.0, 1.0) * static_cast<double>(count)));
        RecordId content = ids->ids[static_cast<std::size_t>(std::min(index, count - 1))];
        auto insert
            = SP_TRY(db->prepare("INSERT INTO basket_entries(user, content_id, created_at) VALUES (?1, ?2, ?3)"));
        insert.bind(1, order.user).bind(2, content).bind(3, order.now);
        SP_TRY(run(insert, "random catch"));
        // Has to be read before the next insert on this connection, which would replace it.
        RecordId added = db->last_insert_id();
        // The entry's id and time are already known, so they are bound as the first and sixth
        // columns. The row then has the shape read_content() expects without a join to the basket.
        auto item = SP_TRY(db->prepare("SELECT ?1, grp, title, source, body, ?2, kind, picture FROM content_items "
                                       "WHERE id = ?3"));
        item.bind(1, added).bind(2, order.now).bind(3, content);
        auto entry = SP_TRY(first<ContentEntry>(item, "random catch", read_content));
        // The id comes from a list whose change count matched within this same transaction, so a
        // missing item means that the counter and the table disagree. The batch is given up, since
        // the basket entry just added would point at nothing.
        if (!entry)
            return failure("random catch", "content item " + std::to_string(content) + " is gone from its snapshot");
        caught.emplace_back(std::move(entry));
    }
    return caught;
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
    // The count is that of the DELETE just run, read while the write mutex is still held; false
    // means that no such entry belongs to this user.
    return db->changes() > 0;
}

sp::Result<std::vector<PrizeEntry>> SqliteStorage::prizes_of(std::string_view user)
{
    auto db = SP_TRY(acquire());
    // There is no condition on redeemed or expires_at, so claimed and expired entries are listed
    // too.
    auto stmt = SP_TRY(db->prepare(sql_of(select_prize_entry, "WHERE e.user = ?1 ORDER BY e.id")));
    stmt.bind(1, user);
    return collect<PrizeEntry>(stmt, "prize list", read_prize);
}

sp::Result<std::optional<PrizeEntry>> SqliteStorage::draw(std::string_view user, double roll, UnixSeconds now)
{
    // A roll that m_losses can already settle as a loss is answered without joining the batch
    // queue. What it knows comes from learn_bound(), which run_writes() calls after each committed
    // batch that held draws.
    if (m_losses.take_loss(roll, user, now))
        return std::optional<PrizeEntry> {};
    auto written = SP_TRY(m_writes.join({ .kind = WriteOrder::Kind::Draw, .user = user, .roll = roll, .now = now }));
    return std::move(written.prize);
}

// Unlike draw(), this does not ask m_losses first: every order goes to the batch queue. A failed
// order becomes an error in its own place in the result, so the other outcomes are still returned.
std::vector<DrawOutcome> SqliteStorage::draw_batch(std::span<DrawOrder const> orders)
{
    std::vector<WriteOrder> writes;
    writes.reserve(orders.size());
    for (auto const& order : orders)
        writes.push_back({ .kind = WriteOrder::Kind::Draw, .user = order.user, .roll = order.roll, .now = order.now });
    std::vector<DrawOutcome> drawn;
    drawn.reserve(orders.size());
    for (auto& outcome : m_writes.run_batch(writes)) {
        if (outcome.ok())
            drawn.emplace_back(std::move(outcome.value().prize));
        else
            drawn.emplace_back(outcome.error());
    }
    return drawn;
}

// Draws and catches that arrive together share one transaction, so one
// commit carries both; each part runs as it would alone.
sp::Result<std::vector<SqliteStorage::WriteOutcome>> SqliteStorage::run_writes(std::span<WriteOrder const> orders)
{
    // Held until the method returns, so it covers more than the database work: the cached ids in
    // content_ids() and the updates of m_losses after the commit happen under it as well. Here it
    // is locked before writer() is called, since that connection is the one shared by all batches.
    std::lock_guard write(m_write_mutex);
    auto* db = SP_TRY(writer());
    Transaction tx(*db);
    SP_TRY(tx.begin());
    // Read before run_draws() reads the prizes and passed to learn_bound() after the commit, so
    // the bound is tied to the generation that was current before that read and not to a later
    // one.
    std::uint64_t generation = m_losses.generation();
    std::vector<DrawOrder> draws;
    std::vector<CatchOrder> catches;
    // Splitting by kind keeps the arrival order within each kind, which the pairing at the end
    // depends on.
    for (auto const& order : orders) {
        if (order.kind == WriteOrder::Kind::Draw)
            draws.push_back({ order.user, order.roll, order.now });
        else
            catches.push_back({ order.user, order.roll, order.now });
    }
    std::vector<PrizeInStock> prizes;
    std::vector<std::int64_t> drawable;
    std::vector<DrawOutcome> drawn;
    if (!draws.empty())
        drawn = SP_TRY(run_draws(*db, draws, prizes, drawable));
    std::vector<CatchOutcome> caught;
    if (!catches.empty())
        caught = SP_TRY(run_catches(*db, catches));
    SP_TRY(tx.commit());
    // Memory is touched only after the commit, so a batch that failed leaves behind neither a
    // bound nor counts for draws that were never stored.
    if (!draws.empty()) {
        m_losses.learn_bound(generation, prizes, earliest_of(draws));
        // Each user's draws and each prize's chances are counted in memory and
        // written with the losing draws' counts, so a batch writes no row per user.
        std::vector<RecordId> ids;
        ids.reserve(prizes.size());
        for (auto const& prize : prizes)
            ids.push_back(prize.id);
        m_losses.count_batch(draws, drawn, ids, drawable);
    }

    std::vector<WriteOutcome> written;
    written.reserve(orders.size());
    // Two cursors put the outcomes back in arrival order: the orders draw, catch, draw take
    // drawn[0], caught[0] and drawn[1].
    std::size_t next_draw = 0;
    std::size_t next_catch = 0;
    for (auto const& order : orders) {
        if (order.kind == WriteOrder::Kind::Draw) {
            auto& outcome = drawn[next_draw++];
            if (outcome.ok())
                written.emplace_back(Written { .prize = std::move(outcome.value()) });
            else
                written.emplace_back(outcome.error());
        } else {
            auto& outcome = caught[next_catch++];
            if (outcome.ok())
                written.emplace_back(Written { .content = std::move(outcome.value()) });
            else
                written.emplace_back(outcome.error());
        }
    }
    return written;
}

namespace {

// Gives `order.user` a held entry of `prize` that keeps the prize's expiry.
sp::Result<RecordId> award(SqliteConnection& db, PrizeInStock const& prize, DrawOrder const& order)
{
    // Leaves the stock alone: run_draws() subtracts it once per prize after all the rolls, so a
    // prize won three times in a batch costs one update.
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
    // With a stock of 5 and 3 taken, 2 remain. With a stock of 2 the condition matches no row,
    // changes() is not 1, and the failure keeps run_writes() from committing the entries already
    // awarded.
    auto take = SP_TRY(db.prepare("UPDATE prizes SET stock = stock - ?2 WHERE id = ?1 AND stock >= ?2"));
    take.bind(1, prize.id).bind(2, taken);
    SP_TRY(run(take, "draw"));
    if (db.changes() != 1)
        return failure("draw", "the stock of prize " + std::to_string(prize.id) + " changed under the write lock");
    return {};
}

// Adds the batch's draws and wins to the quarter-hour each draw happened in.
sp::Result<void> count_draws(
    SqliteConnection& db, std::span<DrawOrder const> orders, std::vector<DrawOutcome> const& outcomes)
{
    // `excluded` stands for the row that could not be inserted, so the batch's figures are added
    // to the stored ones: a bucket at 40 draws and 2 wins that receives 10 and 1 ends at 50 and 3.
    for (auto const& counted : draws_by_bucket(orders, outcomes)) {
        auto add = SP_TRY(db.prepare("INSERT INTO draw_buckets(bucket, draws, wins) VALUES (?1, ?2, ?3) "
                                     "ON CONFLICT(bucket) DO UPDATE SET draws = draws + excluded.draws, "
                                     "wins = wins + excluded.wins"));
        add.bind(1, counted.bucket).bind(2, counted.draws).bind(3, counted.wins);
        SP_TRY(run(add, "draw"));
    }
    return {};
}

} // namespace

// Reads the prizes once and rolls every order against that list. Entries are written during the
// rolls through the callback, then stock is taken per prize, then the buckets are counted.
// `prizes` and `drawable` are outputs that the caller needs after its commit; rows are appended to
// `prizes`, so it must arrive empty.
sp::Result<std::vector<DrawOutcome>> SqliteStorage::run_draws(SqliteConnection& connection,
    std::span<DrawOrder const> orders, std::vector<PrizeInStock>& prizes, std::vector<std::int64_t>& drawable)
{
    auto* db = &connection;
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
        // next_row() returns false at the end of the rows and on an error alike. Without this
        // check a list cut short would pass for the full set of prizes.
        if (stmt.failed())
            return failure("draw", stmt.error());
    }
    auto rolled = SP_TRY(roll_draws(
        orders, prizes, [&](PrizeInStock const& prize, DrawOrder const& order) { return award(*db, prize, order); }));
    // `taken` runs parallel to `prizes`, so index i means the same prize in both; prizes nobody
    // won are skipped and need no update.
    for (std::size_t i = 0; i < prizes.size(); ++i) {
        if (rolled.taken[i] > 0)
            SP_TRY(take_stock(*db, prizes[i], rolled.taken[i]));
    }
    SP_TRY(count_draws(*db, orders, rolled.outcomes));
    drawable = std::move(rolled.drawable);
    return std::move(rolled.outcomes);
}

// Stores the bucket, user and prize counts in one transaction, so that a failure part way leaves
// none of them written and the three tables cannot drift apart.
sp::Result<void> SqliteStorage::write_losses(DrawCounts const& counts)
{
    std::lock_guard write(m_write_mutex);
    auto* db = SP_TRY(writer());
    Transaction tx(*db);
    SP_TRY(tx.begin());
    for (auto const& count : counts.buckets) {
        // A new bucket starts with 0 wins and an existing one keeps its own; wins reach this table
        // through count_draws().
        auto add = SP_TRY(db->prepare("INSERT INTO draw_buckets(bucket, draws, wins) VALUES (?1, ?2, 0) "
                                      "ON CONFLICT(bucket) DO UPDATE SET draws = draws + excluded.draws"));
        add.bind(1, count.bucket).bind(2, count.draws);
        SP_TRY(run(add, "draw counts"));
    }
    // These rows do carry wins, because run_writes() leaves a batch's per-user counts to m_losses
    // instead of writing them in its own transaction.
    for (auto const& count : counts.users) {
        auto add = SP_TRY(db->prepare("INSERT INTO user_draws(user, bucket, draws, wins) VALUES (?1, ?2, ?3, ?4) "
                                      "ON CONFLICT(user, bucket) DO UPDATE SET draws = draws + excluded.draws, "
                                      "wins = wins + excluded.wins"));
        add.bind(1, count.user).bind(2, count.bucket).bind(3, count.draws).bind(4, count.wins);
        SP_TRY(run(add, "draw counts"));
    }
    // The SELECT's WHERE clause also helps SQLite's parser, which could otherwise take ON CONFLICT
    // for the ON of a join.
    for (auto const& count : counts.prizes) {
        // A prize removed meanwhile takes its count with it.
        auto add
            = SP_TRY(db->prepare("INSERT INTO prize_draws(prize_id, draws) SELECT id, ?2 FROM prizes "
                                 "WHERE id = ?1 ON CONFLICT(prize_id) DO UPDATE SET draws = draws + excluded.draws"));
        add.bind(1, count.prize).bind(2, count.draws);
        SP_TRY(run(add, "draw counts"));
    }
    return tx.commit();
}

// Reading the entry, judging it and storing the details happen in one transaction under the write
// mutex, so two claims of the same entry made through this method cannot both find it unredeemed.
sp::Result<ClaimResult> SqliteStorage::claim(
    std::string_view user, RecordId id, DeliveryDetails const& details, UnixSeconds now)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    Transaction tx(*db);
    SP_TRY(tx.begin());

    auto found = SP_TRY(prize_entry_by_id(*db, user, id, "claim"));
    std::optional<DeliveryDetails> kept;
    // For an entry already claimed, the stored details are handed to decide_claim() beside the new
    // ones. In every other case `kept` stays empty.
    if (found && found->redeemed) {
        auto stored = SP_TRY(db->prepare("SELECT receiver, email, contact, address, postcode FROM prize_entries "
                                         "WHERE id = ?1"));
        // The id alone is enough here, because prize_entry_by_id() has already matched it to the
        // user.
        stored.bind(1, id);
        kept = SP_TRY(first<DeliveryDetails>(stored, "claim", [](Statement const& row) {
            return DeliveryDetails { row.text(0), row.text(1), row.text(2), row.text(3), row.text(4) };
        }));
    }
    auto decision = decide_claim(found, kept, details, now);
    // Nothing has been written yet, so leaving without a commit loses nothing. If no entry was
    // found, the result carries an empty PrizeEntry.
    if (!decision.store)
        return ClaimResult { .outcome = decision.outcome, .entry = found.value_or(PrizeEntry {}) };
    // Relies on decide_claim() asking to store only when an entry was found, as `found` is
    // dereferenced without another check.
    PrizeEntry entry = *found;

    auto stmt = SP_TRY(db->prepare("UPDATE prize_entries SET redeemed = 1, redeemed_at = ?2, receiver = ?3, "
                                   "email = ?4, contact = ?5, address = ?6, postcode = ?7 WHERE id = ?1"));
    stmt.bind(1, id).bind(2, now).bind(3, details.receiver).bind(4, details.email).bind(5, details.contact);
    stmt.bind(6, details.address).bind(7, details.postcode);
    SP_TRY(run(stmt, "claim"));
    // The confirmation mail is queued with the claim, so that neither is ever without the other.
    auto mail = SP_TRY(db->prepare("INSERT INTO mail_queue(entry_id, queued_at, next_attempt_at) VALUES (?1, ?2, ?2)"));
    // ?2 fills both time columns, so next_attempt_at starts out equal to queued_at.
    mail.bind(1, id).bind(2, now);
    SP_TRY(run(mail, "claim"));
    SP_TRY(tx.commit());
    // The copy was read before the update, so the flag is set by hand to match the stored row.
    entry.redeemed = true;
    return ClaimResult { .outcome = ClaimOutcome::Accepted, .entry = entry };
}

sp::Result<bool> SqliteStorage::delete_prize(std::string_view user, RecordId id)
{
    auto db = SP_TRY(acquire());
    std::lock_guard write(m_write_mutex);
    // A claimed entry does not match, so false can mean unknown, another user's or already
    // redeemed. claim() sets redeemed in the same transaction that queues the mail, so an entry it
    // has queued a mail for is not deleted here.
    auto stmt = SP_TRY(db->prepare("DELETE FROM prize_entries WHERE id = ?1 AND user = ?2 AND redeemed = 0"));
    stmt.bind(1, id).bind(2, user);
    SP_TRY(run(stmt, "delete prize"));
    return db->changes() > 0;
}

} // namespace starpick::server
