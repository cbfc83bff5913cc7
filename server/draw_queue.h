// The group commit of draws that both storage backends share: concurrent
// draws queue, one caller runs every draw waiting in one transaction the
// backend supplies, and each caller gets its own outcome. Also what a batch
// of draws reads the odds by, the same on every backend.
#pragma once

#include "server/storage.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace starpick::server {

// One draw of a batch: the same arguments as Storage::draw().
struct DrawOrder {
    std::string_view user {};
    double roll { 0.0 };
    UnixSeconds now { 0 };
};
using DrawOutcome = sp::Result<std::optional<PrizeEntry>>;

// A prize that can still be won, as a batch of draws sees it.
struct PrizeInStock {
    RecordId id { 0 };
    double probability { 0.0 };
    std::int64_t stock { 0 };
    UnixSeconds expires_at { 0 };
    std::string text {};
    std::string picture {};
    DeliveryKind delivery { DeliveryKind::Full };
};

// The prize whose odds window `roll` falls in, or null: each prize in stock
// and not expired at `now` owns a window of [0, 1) as wide as its odds, in
// the order given (id order).
PrizeInStock* winner_of(std::span<PrizeInStock> prizes, double roll, UnixSeconds now);

// Stores the held entry of a draw that won `prize` (it keeps the prize's
// expiry) and answers the entry's id.
using AddEntry = std::function<sp::Result<RecordId>(PrizeInStock const& prize, DrawOrder const& order)>;
// A batch's draws rolled in turn.
struct RolledDraws {
    std::vector<DrawOutcome> outcomes {}; // each draw's, in order
    std::vector<std::int64_t> taken {}; // the wins of each prize, by its index in `prizes`
};
// Rolls each of `orders` in turn against the stock the earlier ones left in
// `prizes` (which it lowers), each with its own roll and time; a failure of
// `add_entry` fails the batch.
sp::Result<RolledDraws> roll_draws(
    std::span<DrawOrder const> orders, std::vector<PrizeInStock>& prizes, AddEntry const& add_entry);

// A run of a batch's draws that fall on one day, for the day's counts.
struct DrawsOfDay {
    std::int64_t day { 0 }; // days since 1970-01-01 (UTC)
    std::size_t first { 0 }; // index of its first draw in the batch
    std::int64_t draws { 0 };
    std::int64_t wins { 0 };
};
// The batch's draws and wins, one row per run of draws on the same day.
std::vector<DrawsOfDay> draws_by_day(std::span<DrawOrder const> orders, std::span<DrawOutcome const> outcomes);

class DrawQueue {
public:
    // Runs `orders` in turn in one transaction, each with its own roll and
    // seeing the stock the ones before it left; a failure fails them all.
    using RunBatch = std::function<sp::Result<std::vector<DrawOutcome>>(std::span<DrawOrder const> orders)>;

    // How the lead passes and how draws wait, which suit how long a batch takes.
    struct Pacing {
        // How long a waiting draw watches for its outcome (yielding the
        // processor) before it sleeps.
        std::chrono::microseconds spin { 0 };
        // How many batches in a row one caller runs while draws keep
        // queueing, before it hands the next to the oldest waiting caller and
        // answers its own draw (which waits for those batches meanwhile).
        int rounds { 1 };
    };

    DrawQueue(Pacing pacing, RunBatch run_batch);

    DrawQueue(DrawQueue const&) = delete;
    DrawQueue& operator=(DrawQueue const&) = delete;

    // Joins the draws waiting at this moment: one caller runs them all as
    // one batch and each gets its own outcome.
    DrawOutcome draw(DrawOrder const& order);
    // Runs `orders` as one batch; when it fails, each runs again alone, so
    // that only the failing draw fails (unless the database is unavailable,
    // which would fail every one of them alike).
    std::vector<DrawOutcome> run_batch(std::span<DrawOrder const> orders);
    // How many draws wait for the next batch.
    std::size_t waiting();

private:
    struct Pending;
    // Runs the queued draws as batches while this caller leads.
    void lead();

    Pacing m_pacing {};
    RunBatch m_run_batch {};
    std::mutex m_mutex {};
    std::vector<Pending*> m_queue {};
    bool m_running { false };
};

} // namespace starpick::server
