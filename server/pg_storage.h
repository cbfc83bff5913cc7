// The PostgreSQL backend of Storage: one database that several server
// instances share, each through a bounded pool of its own connections.
#pragma once

#include "server/pg_pool.h"
#include "server/storage.h"

#include <atomic>
#include <condition_variable>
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

    // One draw of a batch: the same arguments as draw().
    struct DrawOrder {
        std::string_view user {};
        double roll { 0.0 };
        UnixSeconds now { 0 };
    };
    using DrawOutcome = sp::Result<std::optional<PrizeEntry>>;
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

    // The pool the storage runs on (for copying a database into it).
    PgPool& pool() { return m_pool; }

private:
    struct PendingDraw;
    explicit PgStorage(PgSettings settings);

    sp::Result<std::vector<DrawOutcome>> run_draws(std::span<DrawOrder const> orders);

    PgPool m_pool;

    // Draws waiting for the next batch, and whether a caller is running one.
    std::mutex m_draw_mutex {};
    std::vector<PendingDraw*> m_draw_queue {};
    std::atomic<bool> m_draw_running { false };
};

} // namespace starpick::server
