// The PostgreSQL backend of Storage: one database that several server
// instances share, each through a bounded pool of its own connections.
#pragma once

#include "server/draw_queue.h"
#include "server/pg_pool.h"
#include "server/storage.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace starpick::server {

// True when `db` names a PostgreSQL database ("postgresql://..." or
// "postgres://...") rather than an SQLite file.
bool is_postgres_address(std::string_view db);

class PgStorage final : public Storage {
public:
    // Connects and creates the schema on first start (several instances may
    // start at once); refuses a database of a newer schema version.
    static sp::Result<std::unique_ptr<PgStorage>> open(PgSettings settings);
    ~PgStorage() override;

    PgStorage(PgStorage const&) = delete;
    PgStorage& operator=(PgStorage const&) = delete;

    sp::Result<void> record_session(
        std::string_view user, SessionEvent event, std::string_view app_type, UnixSeconds now) override;
    sp::Result<std::vector<ContentEntry>> basket_contents(std::string_view user) override;
    sp::Result<std::vector<ContentEntry>> fill_from_group(std::string_view user, int group, UnixSeconds now) override;
    sp::Result<std::optional<ContentEntry>> catch_random(std::string_view user, double roll, UnixSeconds now) override;
    sp::Result<std::optional<ContentEntry>> basket_item(std::string_view user, RecordId id) override;
    sp::Result<bool> remove_from_basket(std::string_view user, RecordId id) override;

    sp::Result<std::vector<PrizeEntry>> prizes_of(std::string_view user) override;
    // Joins the draws of this instance waiting at this moment: one caller
    // runs them all in one transaction (group commit).
    sp::Result<std::optional<PrizeEntry>> draw(std::string_view user, double roll, UnixSeconds now) override;

    // Runs `orders` in turn in one transaction that holds the rows of the
    // prizes in stock, so that draws of other instances wait and then see the
    // stock this batch left; when one fails, the others run again one by one.
    std::vector<DrawOutcome> draw_batch(std::span<DrawOrder const> orders);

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
    // Saves of every instance queue on one advisory lock, so that two cannot
    // pass the odds check together.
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
    // Instances lease mails with FOR UPDATE SKIP LOCKED, so each mail goes to one sender.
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

    // The pool the storage runs on (for copying a database into it).
    PgPool& pool() { return m_pool; }

private:
    explicit PgStorage(PgSettings settings);

    sp::Result<std::vector<DrawOutcome>> run_draws(std::span<DrawOrder const> orders);
    // Adds the draws counted in memory to the database's counts, in one transaction.
    sp::Result<void> write_losses(DrawCounts const& counts);
    // The ids of the content items, in id order, as of the catalogue's change count.
    struct ContentIds {
        std::int64_t changes { -1 };
        std::vector<RecordId> ids {};
    };

    PgPool m_pool;

    // Concurrent draws of this instance, each batch of them run by run_draws().
    // A batch waits milliseconds for its commit to reach the disk: the lead
    // passes after each batch, so that no caller's answer waits for the
    // batches after its own, and waiting draws sleep at once.
    DrawQueue m_draws { { .spin = std::chrono::microseconds(0), .rounds = 1 },
        [this](std::span<DrawOrder const> orders) { return run_draws(orders); } };
    std::mutex m_ids_mutex {};
    std::shared_ptr<ContentIds const> m_content_ids {}; // under m_ids_mutex
    // Draws that cannot win: answered without a batch and counted in memory.
    LosingDraws m_losses {};
    // Batches run so far, which spread the batches over the shards of the
    // stock and of the day's counts (see run_draws).
    std::atomic<std::size_t> m_batches { 0 };
    // Last, so that it is made once the database is open and ends first.
    std::unique_ptr<LossWriter> m_loss_writer {};
};

} // namespace starpick::server
