// The group commit of draws that both storage backends share: concurrent
// draws queue, one caller runs every draw waiting in one transaction the
// backend supplies, and each caller gets its own outcome. Also what a batch
// of draws reads the odds by, the same on every backend.
#pragma once

#include "server/storage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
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
    // The draws that found each prize in stock and not expired (by the stock
    // the earlier draws left), so could have won it; by its index in `prizes`.
    std::vector<std::int64_t> drawable {};
};
// Rolls each of `orders` in turn against the stock the earlier ones left in
// `prizes` (which it lowers), each with its own roll and time; a failure of
// `add_entry` fails the batch.
sp::Result<RolledDraws> roll_draws(
    std::span<DrawOrder const> orders, std::vector<PrizeInStock>& prizes, AddEntry const& add_entry);

// The earliest time that a draw after a batch of `orders` may carry: their
// earliest less a minute, as a request takes its time from the clock a little
// before its draw queues.
UnixSeconds earliest_of(std::span<DrawOrder const> orders);

// Draws are counted in quarter-hours since 1970-01-01 00:00 UTC. Every
// offset from UTC in use since 1972 is a whole number of quarter-hours
// (+08:00, +05:30, +05:45, +12:45, ...), so every day and every hour of any
// zone begins where a bucket begins and is counted exactly; a finer bucket
// would only add rows (96 a day as it is).
inline constexpr std::int64_t count_bucket_seconds = 900;
inline constexpr std::int64_t count_buckets_a_day = 86400 / count_bucket_seconds;
// The bucket that holds instant `at`.
constexpr std::int64_t bucket_of(UnixSeconds at)
{
    return at >= 0 ? at / count_bucket_seconds : -((-at + count_bucket_seconds - 1) / count_bucket_seconds);
}

// The periods between consecutive bounds (ascending instants, each taken at
// the start of its bucket) that a numbers query fills from counts per bucket.
class Periods {
public:
    explicit Periods(std::span<UnixSeconds const> bounds);
    // The first bucket counted and the one after the last.
    std::int64_t first_bucket() const { return m_starts.empty() ? 0 : m_starts.front(); }
    std::int64_t end_bucket() const { return m_starts.empty() ? 0 : m_starts.back(); }
    // The period that holds `bucket`, or null outside them all.
    DayNumbers* at_bucket(std::int64_t bucket);
    std::vector<DayNumbers> release() { return std::move(m_numbers); }
    bool empty() const { return m_numbers.empty(); }

private:
    std::vector<std::int64_t> m_starts {}; // each bound's bucket
    std::vector<DayNumbers> m_numbers {};
};

// A run of a batch's draws that fall in one bucket, for the bucket's counts.
struct DrawsOfBucket {
    std::int64_t bucket { 0 }; // see bucket_of()
    std::size_t first { 0 }; // index of its first draw in the batch
    std::int64_t draws { 0 };
    std::int64_t wins { 0 };
};
// The batch's draws and wins, one row per run of draws in the same bucket.
std::vector<DrawsOfBucket> draws_by_bucket(std::span<DrawOrder const> orders, std::span<DrawOutcome const> outcomes);

// What a storage's draws count in memory until it is written out, all at once.
struct DrawCounts {
    // Draws that could not win (they had no batch), per bucket.
    struct Bucket {
        std::int64_t bucket { 0 };
        std::int64_t draws { 0 };
    };
    // Every draw of a user, with or without a batch, per bucket.
    struct User {
        std::string user {};
        std::int64_t bucket { 0 };
        std::int64_t draws { 0 };
        std::int64_t wins { 0 };
    };
    // Every draw during which a prize could be won (in stock, not expired, not paused).
    struct Prize {
        RecordId prize { 0 };
        std::int64_t draws { 0 };
    };
    std::vector<Bucket> buckets {}; // by bucket
    std::vector<User> users {}; // by user, then bucket
    std::vector<Prize> prizes {}; // by prize

    bool empty() const { return buckets.empty() && users.empty() && prizes.empty(); }
};

// A prize that a draw without a batch could still win, as the last batch left it.
struct OpenPrize {
    RecordId id { 0 };
    UnixSeconds expires_at { 0 };
};

// What a storage's draws know between batches, so that draws that cannot win
// skip the queue: an upper bound of the odds of the prizes in stock (stock
// only falls and prizes only expire until an operator changes them, so a
// roll at or above it wins nothing whatever happens meanwhile). Also the
// counts of draws kept in memory until they are written out: such draws per
// bucket, every draw per user and bucket, and the draws each prize could
// have been won in. Each thread counts into a shard of its own, so
// concurrent draws never wait for each other.
class LosingDraws {
public:
    using Clock = std::chrono::steady_clock;
    // How long a bound is trusted: an operator's change made elsewhere (by
    // another instance, or a path that does not call forget_bound()) counts
    // from then on at the latest.
    static constexpr std::chrono::milliseconds bound_life { 1000 };

    LosingDraws();
    LosingDraws(LosingDraws const&) = delete;
    LosingDraws& operator=(LosingDraws const&) = delete;

    // True when `roll` wins nothing by the bound known at `at`; such a draw
    // of `user` is counted for its bucket of `now` (and for the user, and for
    // each prize that it could have won) and needs no batch.
    bool take_loss(double roll, std::string_view user, UnixSeconds now, Clock::time_point at = Clock::now());
    // Taken by a batch before it reads the prizes.
    std::uint64_t generation();
    // A batch's view: the odds of `prizes` (as the batch left their stock)
    // that a later draw could still win, given that no draw after it is
    // earlier than `earliest`. Ignored when the prizes changed since
    // `generation` was taken, as the batch may have read them before that.
    void learn_bound(std::uint64_t generation, std::span<PrizeInStock const> prizes, UnixSeconds earliest,
        Clock::time_point at = Clock::now());
    // The same with the bound summed by the database, in the same order, and
    // the prizes left in stock.
    void learn_bound(
        std::uint64_t generation, double bound, std::vector<OpenPrize> open, Clock::time_point at = Clock::now());
    // An operator changed the prizes: every draw queues until a batch has
    // read them again.
    void forget_bound();

    // A committed batch's draws: each user's draws and wins, and `drawable`
    // draws of each prize `prizes[i]` (drawable_counts()).
    void count_batch(std::span<DrawOrder const> orders, std::span<DrawOutcome const> outcomes,
        std::span<RecordId const> prizes, std::span<std::int64_t const> drawable);

    // The counted draws, which are forgotten here; put_back() returns those
    // that could not be written.
    DrawCounts take_counts();
    void put_back(DrawCounts const& counts);

private:
    struct UserHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view user) const { return std::hash<std::string_view> {}(user); }
    };
    struct UserCount {
        std::int64_t bucket { 0 };
        std::int64_t draws { 0 };
        std::int64_t wins { 0 };
    };
    // One thread's counts. Only that thread counts into it, so its lock waits
    // for nobody but a writer taking the counts (once a second). Each on
    // cache lines of its own, so that threads never write to one line.
    struct alignas(64) Shard {
        std::mutex mutex {};
        std::vector<DrawCounts::Bucket> buckets {};
        std::unordered_map<std::string, std::vector<UserCount>, UserHash, std::equal_to<>> users {};
        std::vector<DrawCounts::Prize> prizes {};
        std::uint64_t open_version { 0 }; // of `open`, a copy of m_open
        std::vector<OpenPrize> open {};
    };
    // The calling thread's shard of these counts, made on its first count.
    Shard& shard();
    static void add_user(
        Shard& shard, std::string_view user, std::int64_t bucket, std::int64_t draws, std::int64_t wins);
    static void add_prize(std::vector<DrawCounts::Prize>& prizes, RecordId prize, std::int64_t draws);
    static void add_bucket(std::vector<DrawCounts::Bucket>& buckets, std::int64_t bucket, std::int64_t draws);

    std::uint64_t const m_id; // never the same for two, so a thread's shard of a gone one is never taken
    std::mutex m_mutex {};
    std::uint64_t m_generation { 0 }; // under m_mutex; forget_bound() moves it on
    std::atomic<double> m_bound { 2.0 }; // 2: not known, every draw queues
    std::atomic<Clock::rep> m_bound_until { 0 };
    std::vector<OpenPrize> m_open {}; // under m_mutex: the prizes the last bound was learnt with
    std::atomic<std::uint64_t> m_open_version { 0 }; // moves on with each change of m_open
    std::mutex m_shards_mutex {};
    std::vector<std::unique_ptr<Shard>> m_shards {}; // under m_shards_mutex
};

// Writes a storage's counted draws every second on a thread of its own, and
// once more when it stops.
class LossWriter {
public:
    using Write = std::function<sp::Result<void>(DrawCounts const&)>;
    LossWriter(LosingDraws& losses, Write write);
    ~LossWriter();
    LossWriter(LossWriter const&) = delete;
    LossWriter& operator=(LossWriter const&) = delete;

    // Writes what is counted now; what fails stays counted for the next try.
    sp::Result<void> flush();
    // Ends the thread and writes what is left; idempotent.
    void stop();

private:
    LosingDraws& m_losses;
    Write m_write;
    std::mutex m_mutex {};
    std::condition_variable m_wake {};
    bool m_stopping { false };
    std::mutex m_flush_mutex {}; // one flush at a time
    std::thread m_thread {};
};

namespace batch_detail {
// How a queued order waits for its turn (see BatchQueue).
enum Turn : std::uint32_t { Waiting, Sleeping, Done, Lead };
// Sets `turn` and wakes its waiter if it sleeps.
void give_turn(std::atomic<std::uint32_t>& turn, Turn value);
// Waits until `turn` is Done or Lead, first watching it for `spin` with the
// processor's pause instruction (no system call), then sleeping on it.
Turn wait_turn(std::atomic<std::uint32_t>& turn, std::chrono::microseconds spin);
} // namespace batch_detail

// The group commit of one kind of write: concurrent orders queue, one caller
// runs every order waiting in one transaction the backend supplies, and each
// caller gets its own outcome. `Outcome` is an sp::Result.
template <class Order, class Outcome> class BatchQueue {
public:
    // Runs `orders` in turn in one transaction, each seeing what the ones
    // before it did; a failure fails them all.
    using RunBatch = std::function<sp::Result<std::vector<Outcome>>(std::span<Order const> orders)>;

    // How the lead passes and how orders wait, which suit how long a batch takes.
    struct Pacing {
        // How long a waiting order watches for its outcome (pausing the
        // processor between looks) before it sleeps.
        std::chrono::microseconds spin { 0 };
        // How many batches in a row one caller runs while orders keep
        // queueing, before it hands the next to the oldest waiting caller and
        // answers its own order (which waits for those batches meanwhile).
        int rounds { 1 };
    };

    BatchQueue(Pacing pacing, RunBatch run_batch)
        : m_pacing(pacing)
        , m_run_batch(std::move(run_batch))
    {
    }

    BatchQueue(BatchQueue const&) = delete;
    BatchQueue& operator=(BatchQueue const&) = delete;

    // Joins the orders waiting at this moment: one caller runs them all as
    // one batch and each gets its own outcome.
    Outcome join(Order const& order)
    {
        Pending mine { .order = order };
        bool leads = false;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(&mine);
            leads = !std::exchange(m_running, true);
        }
        if (leads || batch_detail::wait_turn(mine.turn, m_pacing.spin) == batch_detail::Lead)
            lead(mine);
        else
            pass_on(mine);
        return std::move(*mine.outcome);
    }

    // Runs `orders` as one batch; when it fails, each runs again alone, so
    // that only the failing order fails (unless the database is unavailable,
    // which would fail every one of them alike).
    std::vector<Outcome> run_batch(std::span<Order const> orders)
    {
        auto outcomes = m_run_batch(orders);
        if (outcomes.ok())
            return outcomes.release_value();
        // With the database away every order would fail the same way: no retries.
        if (orders.size() == 1 || outcomes.error().code == storage_unavailable)
            return std::vector<Outcome>(orders.size(), Outcome(outcomes.error()));
        // Something failed and the batch was rolled back: each order runs
        // again alone, so that only the one that fails answers a failure.
        std::vector<Outcome> alone;
        alone.reserve(orders.size());
        for (auto const& order : orders) {
            auto one = m_run_batch(std::span(&order, 1));
            alone.push_back(one.ok() ? std::move(one.value()[0]) : Outcome(one.error()));
        }
        return alone;
    }

    // How many orders wait for the next batch.
    std::size_t waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    // An order waiting in the queue. `turn` says whether it waits, sleeps,
    // has its outcome, or is to lead the next batch.
    struct Pending {
        Order order {};
        // Written before `turn` becomes Done: the outcome, and the batch it
        // was answered in with the order's place there.
        std::optional<Outcome> outcome {};
        std::shared_ptr<std::vector<Pending*> const> batch {};
        std::size_t place { 0 };
        std::atomic<std::uint32_t> turn { batch_detail::Waiting };
    };

    // Waking a sleeping thread costs the waker tens of microseconds, and the
    // lead waking every order of its batch in turn held the next batch back
    // by as long as the batch's own work took. So the lead gives Done to the
    // first of the batch's other orders only, and each order that has it
    // passes it on to the two at places 2i+1 and 2i+2 before it returns: the
    // wake-ups spread over the woken threads, fifteen orders in four steps.
    static void pass_on(Pending& pending)
    {
        auto batch = std::move(pending.batch);
        if (!batch)
            return;
        for (std::size_t next = 2 * pending.place + 1; next <= 2 * pending.place + 2 && next < batch->size(); ++next)
            batch_detail::give_turn((*batch)[next]->turn, batch_detail::Done);
    }

    // Runs the queued orders as batches while this caller leads; `own` is
    // its own order, answered in the first of them.
    void lead(Pending& own)
    {
        for (int round = 1;; ++round) {
            std::vector<Pending*> batch;
            {
                std::lock_guard lock(m_mutex);
                batch = std::exchange(m_queue, {});
            }
            std::vector<Order> orders;
            orders.reserve(batch.size());
            for (auto* pending : batch)
                orders.push_back(pending->order);
            std::vector<Outcome> outcomes = run_batch(orders);
            for (std::size_t i = 0; i < batch.size(); ++i)
                batch[i]->outcome = std::move(outcomes[i]);
            // The lead's own order has its outcome without waiting for Done,
            // and nobody passes Done to it: it may be gone by then.
            std::erase(batch, &own);
            if (!batch.empty()) {
                auto answered = std::make_shared<std::vector<Pending*> const>(std::move(batch));
                for (std::size_t i = 0; i < answered->size(); ++i) {
                    (*answered)[i]->batch = answered;
                    (*answered)[i]->place = i;
                }
                batch_detail::give_turn(answered->front()->turn, batch_detail::Done);
            }
            Pending* next = nullptr;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty()) {
                    m_running = false;
                    return;
                }
                if (round < m_pacing.rounds)
                    continue;
                next = m_queue.front();
            }
            // The oldest caller waiting leads from here on; this one answers its own order.
            batch_detail::give_turn(next->turn, batch_detail::Lead);
            return;
        }
    }

    Pacing m_pacing {};
    RunBatch m_run_batch {};
    std::mutex m_mutex {};
    std::vector<Pending*> m_queue {};
    bool m_running { false };
};

// The queue of draws.
class DrawQueue : public BatchQueue<DrawOrder, DrawOutcome> {
public:
    using BatchQueue::BatchQueue;
    DrawOutcome draw(DrawOrder const& order) { return join(order); }
};

} // namespace starpick::server
