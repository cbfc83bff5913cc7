// The SQLite backend of Storage: one database file in WAL mode, shared by a
// pool of connections so that reads run side by side.
#pragma once

#include "server/draw_queue.h"
#include "server/storage.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace starpick::server {

class SqliteConnection;

// When the write-ahead log is copied back into the database beside the
// writers: each time it grew `copy_pages` (8 MiB) since the last copy saw
// it, counting from nothing again once it started over. Under steady writes
// a copy never reaches the log's end (commits go on while it runs), so the
// log does not start over after it: counting from its start instead would
// ask for another copy after every commit, which keeps a sync going all the
// time.
class LogCopyPace {
public:
    static constexpr int copy_pages = 2000;

    // A commit left the log `pages` long: true when a copy is due.
    bool committed(int pages);
    // A copy saw the log `pages` long; copies are due again from there.
    void copied(int pages) { m_seen.store(pages, std::memory_order_relaxed); }

private:
    std::atomic<int> m_seen { 0 }; // the log's length the last copy saw
};

class SqliteStorage final : public Storage {
public:
    // Opens (or creates, with its schema) the database file at `path`.
    static sp::Result<std::unique_ptr<SqliteStorage>> open(std::string const& path);
    ~SqliteStorage() override;

    SqliteStorage(SqliteStorage const&) = delete;
    SqliteStorage& operator=(SqliteStorage const&) = delete;

    sp::Result<void> record_session(
        std::string_view user, SessionEvent event, std::string_view app_type, UnixSeconds now) override;
    sp::Result<std::vector<ContentEntry>> basket_contents(std::string_view user) override;
    sp::Result<std::vector<ContentEntry>> fill_from_group(std::string_view user, int group, UnixSeconds now) override;
    sp::Result<std::optional<ContentEntry>> catch_random(std::string_view user, double roll, UnixSeconds now) override;
    sp::Result<std::optional<ContentEntry>> basket_item(std::string_view user, RecordId id) override;
    sp::Result<bool> remove_from_basket(std::string_view user, RecordId id) override;

    sp::Result<std::vector<PrizeEntry>> prizes_of(std::string_view user) override;
    // Joins the draws waiting at this moment: one of the callers runs them
    // all in one transaction (group commit) and each gets its own outcome.
    sp::Result<std::optional<PrizeEntry>> draw(std::string_view user, double roll, UnixSeconds now) override;
    // Runs `orders` one after the other in one transaction, each with its own
    // roll and under the same stock rules as a draw of its own; when one
    // fails, the others are run again one by one, so that only it fails.
    std::vector<DrawOutcome> draw_batch(std::span<DrawOrder const> orders);
    // One write of a batch: a draw that can win, or a random catch.
    struct WriteOrder {
        enum class Kind { Draw, Catch };
        Kind kind { Kind::Draw };
        std::string_view user {};
        double roll { 0.0 };
        UnixSeconds now { 0 };
    };
    // What a write answers: a draw its prize entry or none, a catch its basket entry or none.
    struct Written {
        std::optional<PrizeEntry> prize {};
        std::optional<ContentEntry> content {};
    };
    using WriteOutcome = sp::Result<Written>;
    // Draws and catches that arrive together run as one batch like this, in
    // one transaction, each as it would alone; when one fails, the others
    // are run again one by one, so that only it fails.
    std::vector<WriteOutcome> write_batch(std::span<WriteOrder const> orders) { return m_writes.run_batch(orders); }
    sp::Result<ClaimResult> claim(
        std::string_view user, RecordId id, DeliveryDetails const& details, UnixSeconds now) override;
    sp::Result<bool> delete_prize(std::string_view user, RecordId id) override;

    sp::Result<RecordId> add_content(NewContent const& item) override;
    sp::Result<RecordId> add_prize(NewPrize const& prize) override;
    sp::Result<bool> catalogue_empty() override;
    sp::Result<std::optional<std::int64_t>> stock_of(RecordId prize_id) override;
    sp::Result<std::optional<DeliveryDetails>> delivery_of(RecordId id) override;
    sp::Result<std::vector<SessionRecord>> sessions_of(std::string_view user) override;

    sp::Result<void> set_operator(std::string_view name, std::string_view password_hash) override;
    sp::Result<std::optional<std::string>> operator_password(std::string_view name) override;
    sp::Result<std::vector<CatalogueContent>> catalogue_contents() override;
    sp::Result<std::optional<CatalogueContent>> catalogue_content(RecordId id) override;
    sp::Result<ListSlice<CatalogueContent>> content_page(std::string_view search, PageWanted wanted) override;
    sp::Result<std::optional<RecordId>> save_content(
        std::optional<RecordId> id, NewContent const& item, AuditRecord const& audit) override;
    sp::Result<bool> remove_content(RecordId id, AuditRecord const& audit) override;
    sp::Result<std::vector<CataloguePrize>> catalogue_prizes() override;
    sp::Result<ListSlice<CataloguePrize>> prize_page(std::string_view search, PageWanted wanted) override;
    sp::Result<std::optional<CataloguePrize>> catalogue_prize(RecordId id) override;
    sp::Result<PrizeSave> save_prize(
        std::optional<RecordId> id, NewPrize const& prize, UnixSeconds now, AuditRecord const& audit) override;
    sp::Result<double> odds_in_stock(UnixSeconds now) override;
    sp::Result<std::vector<ClaimToShip>> claims_to_ship(ClaimFilter const& filter) override;
    sp::Result<ListSlice<ClaimToShip>> claims_page(ClaimFilter const& filter, PageWanted wanted) override;
    sp::Result<ShipOutcome> mark_shipped(RecordId id, std::string_view note, UnixSeconds now) override;
    sp::Result<std::vector<ShipOutcome>> ship_claims(std::vector<ShipOrder> const& orders, std::string_view by,
        UnixSeconds now, bool save, std::vector<AuditRecord> const& audit) override;
    sp::Result<std::vector<DayNumbers>> numbers_between(std::span<UnixSeconds const> bounds) override;
    sp::Result<std::vector<DayNumbers>> draws_of(std::string_view user, std::span<UnixSeconds const> bounds) override;
    sp::Result<std::vector<PrizeDraws>> prize_draws() override;
    sp::Result<void> open_console_session(std::string_view token_hash, StoredConsoleSession const& session,
        UnixSeconds now, UnixSeconds idle_seconds) override;
    sp::Result<std::optional<StoredConsoleSession>> use_console_session(
        std::string_view token_hash, UnixSeconds now, UnixSeconds idle_seconds) override;
    sp::Result<void> leave_console_notice(std::string_view token_hash, std::string_view notice) override;
    sp::Result<void> close_console_session(std::string_view token_hash) override;
    sp::Result<SignInFailures> sign_in_failures(
        std::string_view account, std::string_view address, UnixSeconds since) override;
    sp::Result<void> record_sign_in_failure(
        std::string_view account, std::string_view address, UnixSeconds now, UnixSeconds forget_before) override;
    sp::Result<void> forget_sign_in_failures(std::string_view account) override;
    sp::Result<std::vector<QueuedMail>> take_due_mail(UnixSeconds now, UnixSeconds lease_until, int limit) override;
    sp::Result<bool> begin_sending(RecordId entry_id, UnixSeconds taken_until, UnixSeconds now, UnixSeconds lease_until,
        std::string_view note) override;
    sp::Result<void> mail_sent(RecordId entry_id, UnixSeconds now, std::string_view outbox_file) override;
    sp::Result<void> mail_failed(
        RecordId entry_id, UnixSeconds retry_at, std::string_view error, bool give_up) override;
    sp::Result<std::vector<MailRecord>> mail_queue(int limit) override;
    sp::Result<ListSlice<UserSummary>> find_users(std::string_view needle, PageWanted wanted) override;
    sp::Result<bool> user_known(std::string_view user) override;
    sp::Result<void> record_audit(AuditRecord const& record) override;
    sp::Result<std::vector<AuditRecord>> audit_records(AuditFilter const& filter, int limit) override;
    sp::Result<ListSlice<AuditRecord>> audit_page(AuditFilter const& filter, PageWanted wanted) override;
    sp::Result<std::vector<OperatorAccount>> operator_accounts() override;
    sp::Result<PrizeRemoval> remove_prize(RecordId id, AuditRecord const& audit) override;
    sp::Result<std::optional<OperatorAccount>> operator_account(std::string_view name) override;
    sp::Result<bool> add_operator_account(
        std::string_view name, std::string_view password_hash, AuditRecord const& audit) override;
    sp::Result<bool> set_operator_password(
        std::string_view name, std::string_view password_hash, bool must_change, AuditRecord const& audit) override;
    sp::Result<bool> set_operator_disabled(std::string_view name, bool disabled, AuditRecord const& audit) override;

private:
    class Lease;
    explicit SqliteStorage(std::string path);

    // Takes an idle connection from the pool or opens a new one.
    sp::Result<Lease> acquire();
    void give_back(std::unique_ptr<SqliteConnection> connection);
    // The draws and catches of a batch in one transaction; a failure fails them all.
    sp::Result<std::vector<WriteOutcome>> run_writes(std::span<WriteOrder const> orders);
    // The draws of a batch inside its transaction on `db`; `prizes` are left
    // as the draws left their stock, for the bound learned after the commit,
    // and `drawable` holds how many of the draws could have won each of them.
    sp::Result<std::vector<DrawOutcome>> run_draws(SqliteConnection& db, std::span<DrawOrder const> orders,
        std::vector<PrizeInStock>& prizes, std::vector<std::int64_t>& drawable);
    // A random catch for `user`: the item at `roll`'s fraction of the
    // catalogue, as the batch sees it; no record when the catalogue is empty.
    struct CatchOrder {
        std::string_view user {};
        double roll { 0.0 };
        UnixSeconds now { 0 };
    };
    using CatchOutcome = sp::Result<std::optional<ContentEntry>>;
    // The catches of a batch inside its transaction on `db`.
    sp::Result<std::vector<CatchOutcome>> run_catches(SqliteConnection& db, std::span<CatchOrder const> orders);
    // The ids of the content items, in id order, as of the catalogue's last change.
    struct ContentIds {
        std::int64_t changes { -1 }; // the catalogue's change count they were read at
        std::vector<RecordId> ids {};
    };
    // The ids as of the transaction `db` is in, read again when the catalogue changed.
    sp::Result<ContentIds const*> content_ids(SqliteConnection& db);
    // Adds the draws counted in memory to the database's counts, in one transaction.
    sp::Result<void> write_losses(DrawCounts const& counts);
    // Checkpoints the write-ahead log whenever a commit finds it long; runs on m_checkpointer.
    void checkpoint_when_due();

    std::string m_path {};
    std::mutex m_pool_mutex {};
    std::vector<std::unique_ptr<SqliteConnection>> m_idle {};
    // Writers of this process queue here before BEGIN IMMEDIATE, so that they
    // never spin in SQLite's busy handler; the busy time-out still covers
    // other processes that open the same file.
    std::mutex m_write_mutex {};
    // The connection that batches of draws and catches and the counts of
    // losing draws are written through, under m_write_mutex: its page cache
    // stays valid from one batch to the next, as no other connection writes
    // in between (a pooled one would read its pages again each time).
    std::unique_ptr<SqliteConnection> m_writer {};
    sp::Result<SqliteConnection*> writer();

    // Concurrent draws that can win and random catches, each batch of them
    // run by run_writes(). The lead runs up to four batches in a row. A batch
    // with its commit takes about 100 µs, longer than a waiting order watched
    // for its outcome before it slept (50 µs): watching seldom saw it, and
    // without it draws and picks take 15 to 30 % less processor time each, so
    // waiting orders sleep at once.
    BatchQueue<WriteOrder, WriteOutcome> m_writes { { .spin = std::chrono::microseconds(0), .rounds = 4 },
        [this](std::span<WriteOrder const> orders) { return run_writes(orders); } };

    ContentIds m_content_ids {}; // under m_write_mutex

    // Draws that cannot win: answered without a batch and counted in memory.
    LosingDraws m_losses {};

    std::function<void(int)> m_on_commit {}; // every connection's commit hook
    LogCopyPace m_copies {};
    std::atomic<bool> m_checkpoint_due { false };
    std::atomic<bool> m_closing { false };
    std::thread m_checkpointer {};
    // Last, so that it is made once the database is open and ends first.
    std::unique_ptr<LossWriter> m_loss_writer {};
};

} // namespace starpick::server
