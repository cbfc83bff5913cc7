// The draw queue both storage backends share, on a batch runner of the
// test's own: which draws share a batch, who runs each batch, the retries
// after a failed batch; and the odds windows, rolls and quarter-hour counts
// of a batch, and the counts kept in memory.
#include "server/draw_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>

namespace starpick::server {
namespace {

constexpr UnixSeconds t0 = 1'700'000'000;

std::vector<PrizeInStock> four_prizes()
{
    return {
        { .id = 11, .probability = 0.3, .stock = 5, .expires_at = t0 + 100, .text = "A", .picture = "a.jpg" },
        { .id = 12, .probability = 0.1, .stock = 0, .expires_at = t0 + 100 }, // out of stock: no window
        { .id = 13,
            .probability = 0.2,
            .stock = 1,
            .expires_at = t0 + 10,
            .text = "C",
            .picture = "c.jpg",
            .delivery = DeliveryKind::Short },
        { .id = 14, .probability = 0.25, .stock = 3, .expires_at = t0 + 100, .text = "D" },
    };
}

TEST(DrawOdds, ARollWinsThePrizeWhoseWindowItFallsIn)
{
    // Until t0 + 10: 11 owns [0, 0.3), 13 [0.3, 0.5), 14 [0.5, 0.75).
    // From t0 + 10, 13 has expired and 14 moves up to [0.3, 0.55).
    struct Case {
        double roll;
        UnixSeconds now;
        RecordId prize; // 0: none
    };
    Case const cases[] = {
        { 0.0, t0, 11 },
        { 0.2999, t0, 11 },
        { 0.3, t0, 13 },
        { 0.4999, t0, 13 },
        { 0.5, t0, 14 },
        { 0.7499, t0, 14 },
        { 0.75, t0, 0 },
        { 0.3, t0 + 9, 13 },
        { 0.3, t0 + 10, 14 },
        { 0.5499, t0 + 10, 14 },
        { 0.55, t0 + 10, 0 },
        { 0.0, t0 + 100, 0 },
    };
    auto prizes = four_prizes();
    for (auto const& c : cases) {
        PrizeInStock* won = winner_of(prizes, c.roll, c.now);
        EXPECT_EQ(won ? won->id : 0, c.prize) << c.roll << " at t0 + " << c.now - t0;
    }
}

TEST(DrawOdds, EachDrawOfABatchSeesTheStockTheEarlierOnesLeft)
{
    auto prizes = four_prizes();
    std::vector<std::string> stored;
    AddEntry add_entry = [&](PrizeInStock const& prize, DrawOrder const& order) -> sp::Result<RecordId> {
        stored.push_back(std::string(order.user) + "/" + std::to_string(prize.id));
        return 500 + static_cast<RecordId>(stored.size());
    };
    // 13 has one left: the second draw at 0.35 finds its window closed and 14's there.
    DrawOrder const orders[] = { { "u1", 0.35, t0 + 1 }, { "u2", 0.35, t0 + 2 }, { "u3", 0.9, t0 + 3 } };
    auto rolled = roll_draws(orders, prizes, add_entry);
    ASSERT_TRUE(rolled.ok()) << rolled.error().message;
    EXPECT_EQ(stored, (std::vector<std::string> { "u1/13", "u2/14" }));
    EXPECT_EQ(rolled.value().taken, (std::vector<std::int64_t> { 0, 0, 1, 1 }));
    // Each draw could win what it found in stock: 13 only the first, 12 none.
    EXPECT_EQ(rolled.value().drawable, (std::vector<std::int64_t> { 3, 0, 1, 3 }));
    EXPECT_EQ(prizes[2].stock, 0);
    EXPECT_EQ(prizes[3].stock, 2);

    auto const& outcomes = rolled.value().outcomes;
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_TRUE(outcomes[0].ok() && outcomes[0].value().has_value());
    PrizeEntry const& first = *outcomes[0].value();
    EXPECT_EQ(first.id, 501);
    EXPECT_EQ(first.prize_id, 13);
    EXPECT_EQ(first.text, "C");
    EXPECT_EQ(first.picture, "c.jpg");
    EXPECT_FALSE(first.redeemed);
    EXPECT_EQ(first.expires_at, t0 + 10);
    EXPECT_EQ(first.created_at, t0 + 1);
    EXPECT_EQ(first.delivery, DeliveryKind::Short);
    ASSERT_TRUE(outcomes[1].ok() && outcomes[1].value().has_value());
    EXPECT_EQ(outcomes[1].value()->id, 502);
    EXPECT_EQ(outcomes[1].value()->prize_id, 14);
    EXPECT_EQ(outcomes[1].value()->created_at, t0 + 2);
    ASSERT_TRUE(outcomes[2].ok());
    EXPECT_FALSE(outcomes[2].value().has_value());

    AddEntry failing
        = [](PrizeInStock const&, DrawOrder const&) -> sp::Result<RecordId> { return sp::Error { "draw: disk full" }; };
    auto failed = roll_draws(orders, prizes, failing);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "draw: disk full");
}

TEST(DrawOdds, CountsHaveOneRowPerRunOfDrawsInOneQuarterHour)
{
    // Quarter-hour 1'888'895 runs from 1'700'005'500 to 1'700'006'400, the next to 1'700'007'300.
    DrawOrder const orders[] = { { "a", 0.1, 1'700'006'399 }, { "b", 0.2, 1'700'006'400 }, { "c", 0.3, 1'700'007'299 },
        { "d", 0.4, 1'700'007'300 } };
    DrawOutcome const outcomes[] = { std::optional<PrizeEntry>(PrizeEntry { .id = 1 }), std::optional<PrizeEntry> {},
        sp::Error { "draw: failed" }, std::optional<PrizeEntry>(PrizeEntry { .id = 2 }) };
    auto runs = draws_by_bucket(orders, outcomes);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].bucket, 1'888'895);
    EXPECT_EQ(runs[0].first, 0u);
    EXPECT_EQ(runs[0].draws, 1);
    EXPECT_EQ(runs[0].wins, 1);
    EXPECT_EQ(runs[1].bucket, 1'888'896);
    EXPECT_EQ(runs[1].first, 1u);
    EXPECT_EQ(runs[1].draws, 2);
    EXPECT_EQ(runs[1].wins, 0); // a failed draw wins nothing
    EXPECT_EQ(runs[2].bucket, 1'888'897);
    EXPECT_EQ(runs[2].draws, 1);
    EXPECT_EQ(runs[2].wins, 1);
}

TEST(DrawOdds, PeriodsTakeTheBucketsFromTheirFirstToTheNextBound)
{
    // Two days of Asia/Kolkata (+05:30): they begin at 18:30 UTC, bucket 1'888'970 and 1'889'066.
    UnixSeconds const bounds[] = { 1'700'073'000, 1'700'159'400, 1'700'245'800 };
    Periods periods(bounds);
    EXPECT_EQ(periods.first_bucket(), 1'888'970);
    EXPECT_EQ(periods.end_bucket(), 1'889'162);
    EXPECT_EQ(periods.at_bucket(1'888'969), nullptr);
    for (auto [bucket, day] : { std::pair { 1'888'970, 0 }, { 1'889'065, 0 }, { 1'889'066, 1 }, { 1'889'161, 1 } }) {
        SCOPED_TRACE(bucket);
        ASSERT_NE(periods.at_bucket(bucket), nullptr);
        EXPECT_EQ(periods.at_bucket(bucket)->day, bounds[day]);
    }
    EXPECT_EQ(periods.at_bucket(1'889'162), nullptr);
    EXPECT_EQ(periods.release().size(), 2u);
}

TEST(LosingDraws, ARollAtOrAboveTheBoundABatchLeftLosesWithoutABatch)
{
    using Clock = LosingDraws::Clock;
    Clock::time_point const at {}; // the steady clock's own times, given by the test
    auto prizes = four_prizes(); // in stock and not expired: 0.3 + 0.2 + 0.25, or 0.3 + 0.25 from t0 + 10
    struct Case {
        char const* name;
        UnixSeconds earliest; // of the draws after the batch
        Clock::duration later; // when the draw is asked after the batch
        bool forgotten; // an operator changed the prizes meanwhile
        double roll;
        bool loses;
    };
    Case const cases[] = {
        { "at the bound", t0, {}, false, 0.75, true },
        { "just under it", t0, {}, false, 0.7499, false },
        { "well under it", t0, {}, false, 0.1, false },
        { "once 13 has expired", t0 + 10, {}, false, 0.55, true },
        { "under the bound without 13", t0 + 10, {}, false, 0.5499, false },
        { "just before the bound is too old", t0, std::chrono::milliseconds(999), false, 0.9, true },
        { "once the bound is too old", t0, std::chrono::milliseconds(1000), false, 0.9, false },
        { "after a prize change", t0, {}, true, 0.9, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LosingDraws losses;
        EXPECT_FALSE(losses.take_loss(0.99, "u", t0, at)) << "no bound before a batch";
        losses.learn_bound(losses.generation(), prizes, c.earliest, at);
        if (c.forgotten)
            losses.forget_bound();
        EXPECT_EQ(losses.take_loss(c.roll, "u", t0 + 20, at + c.later), c.loses);
        auto counts = losses.take_counts();
        ASSERT_EQ(counts.buckets.size(), c.loses ? 1u : 0u);
        ASSERT_EQ(counts.users.size(), c.loses ? 1u : 0u);
        if (c.loses) {
            // t0 + 20 is in quarter-hour 1'888'888 (from 1'699'999'200 to 1'700'000'100).
            EXPECT_EQ(counts.buckets[0].bucket, 1'888'888);
            EXPECT_EQ(counts.buckets[0].draws, 1);
            EXPECT_EQ(counts.users[0].user, "u");
            EXPECT_EQ(counts.users[0].bucket, 1'888'888);
            EXPECT_EQ(counts.users[0].draws, 1);
            EXPECT_EQ(counts.users[0].wins, 0);
            // It could have won 11 and 14; 13 expired at t0 + 10, 12 has no stock.
            ASSERT_EQ(counts.prizes.size(), 2u);
            EXPECT_EQ(counts.prizes[0].prize, 11);
            EXPECT_EQ(counts.prizes[0].draws, 1);
            EXPECT_EQ(counts.prizes[1].prize, 14);
            EXPECT_EQ(counts.prizes[1].draws, 1);
        }
    }

    // A batch that read the prizes before an operator's change leaves no bound.
    LosingDraws losses;
    std::uint64_t before = losses.generation();
    losses.forget_bound();
    losses.learn_bound(before, prizes, t0, at);
    EXPECT_FALSE(losses.take_loss(0.99, "u", t0, at));
    losses.learn_bound(losses.generation(), prizes, t0, at);
    EXPECT_TRUE(losses.take_loss(0.99, "u", t0, at));
    // Before t0 + 10 the draw could have won 13 too.
    auto counts = losses.take_counts();
    ASSERT_EQ(counts.prizes.size(), 3u);
    EXPECT_EQ(counts.prizes[1].prize, 13);
}

TEST(LosingDraws, CountsAreKeptPerQuarterHourAndUserUntilTakenAndWhatFailsToBeWrittenComesBack)
{
    LosingDraws losses;
    losses.learn_bound(losses.generation(), 0.25, { { 7, 1'700'006'450 } });
    // Quarter-hour 1'888'895 ends at 1'700'006'400.
    std::pair<char const*, UnixSeconds> const draws[]
        = { { "b", 1'700'006'399 }, { "a", 1'700'006'400 }, { "a", 1'700'006'399 }, { "a", 1'700'006'500 } };
    for (auto [user, now] : draws)
        ASSERT_TRUE(losses.take_loss(0.5, user, now));
    // A batch of two draws of "a" (one a win) and one of "c", in which prize 7 could be won twice.
    DrawOrder const orders[]
        = { { "a", 0.1, 1'700'006'401 }, { "c", 0.1, 1'700'006'402 }, { "a", 0.1, 1'700'006'403 } };
    DrawOutcome const outcomes[] = { std::optional<PrizeEntry>(PrizeEntry { .id = 1 }), std::optional<PrizeEntry> {},
        std::optional<PrizeEntry> {} };
    RecordId const held[] = { 7, 8 };
    std::int64_t const drawable[] = { 2, 0 };
    losses.count_batch(orders, outcomes, held, drawable);

    auto counts = losses.take_counts();
    ASSERT_EQ(counts.buckets.size(), 2u);
    EXPECT_EQ(counts.buckets[0].bucket, 1'888'895);
    EXPECT_EQ(counts.buckets[0].draws, 2);
    EXPECT_EQ(counts.buckets[1].bucket, 1'888'896);
    EXPECT_EQ(counts.buckets[1].draws, 2); // the batch's draws are counted in its own transaction
    using User = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;
    std::vector<User> users;
    for (auto const& u : counts.users)
        users.emplace_back(u.user, u.bucket, u.draws, u.wins);
    EXPECT_EQ(users,
        (std::vector<User> {
            { "a", 1'888'895, 1, 0 }, { "a", 1'888'896, 4, 1 }, { "b", 1'888'895, 1, 0 }, { "c", 1'888'896, 1, 0 } }));
    // Prize 7 expired at 1'700'006'450: the losing draw at 1'700'006'500 could not win it.
    ASSERT_EQ(counts.prizes.size(), 1u);
    EXPECT_EQ(counts.prizes[0].prize, 7);
    EXPECT_EQ(counts.prizes[0].draws, 5);
    EXPECT_TRUE(losses.take_counts().empty());

    // A writer that fails keeps them counted; the next write takes them all.
    std::vector<DrawCounts> written;
    bool fail = true;
    {
        LossWriter writer(losses, [&](DrawCounts const& batch) -> sp::Result<void> {
            if (fail)
                return sp::Error { "draw counts: disk full" };
            written.push_back(batch);
            return {};
        });
        losses.put_back(counts);
        ASSERT_TRUE(losses.take_loss(0.9, "b", 1'700'006'600));
        EXPECT_FALSE(writer.flush().ok());
        fail = false;
        ASSERT_TRUE(writer.flush().ok());
        ASSERT_EQ(written.size(), 1u);
        ASSERT_EQ(written[0].buckets.size(), 2u);
        EXPECT_EQ(written[0].buckets[0].draws, 2);
        EXPECT_EQ(written[0].buckets[1].bucket, 1'888'896);
        EXPECT_EQ(written[0].buckets[1].draws, 3);
        ASSERT_EQ(written[0].users.size(), 5u);
        EXPECT_EQ(written[0].users[3].user, "b");
        EXPECT_EQ(written[0].users[3].bucket, 1'888'896);
        EXPECT_EQ(written[0].users[1].draws, 4);
        EXPECT_EQ(written[0].users[1].wins, 1);
        ASSERT_EQ(written[0].prizes.size(), 1u);
        EXPECT_EQ(written[0].prizes[0].draws, 5);
        ASSERT_TRUE(losses.take_loss(0.9, "a", 1'700'006'600));
    }
    // Stopping (here: its end) writes what is left.
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(written[1].buckets.size(), 1u);
    EXPECT_EQ(written[1].buckets[0].draws, 1);
    ASSERT_EQ(written[1].users.size(), 1u);
    EXPECT_EQ(written[1].users[0].user, "a");
}

TEST(LosingDraws, CountsOfSeveralThreadsAreAddedUpPerUserAndBucket)
{
    LosingDraws losses;
    losses.learn_bound(losses.generation(), 0.25, { { 7, 1'700'006'450 } });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                (void)losses.take_loss(0.5, "same", 1'700'006'399);
                (void)losses.take_loss(0.5, t % 2 == 0 ? "even" : "odd", 1'700'006'400);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto counts = losses.take_counts();
    ASSERT_EQ(counts.buckets.size(), 2u);
    EXPECT_EQ(counts.buckets[0].draws, 4000);
    EXPECT_EQ(counts.buckets[1].draws, 4000);
    using User = std::tuple<std::string, std::int64_t, std::int64_t>;
    std::vector<User> users;
    for (auto const& u : counts.users)
        users.emplace_back(u.user, u.bucket, u.draws);
    EXPECT_EQ(users,
        (std::vector<User> { { "even", 1'888'896, 2000 }, { "odd", 1'888'896, 2000 }, { "same", 1'888'895, 4000 } }));
    ASSERT_EQ(counts.prizes.size(), 1u);
    EXPECT_EQ(counts.prizes[0].draws, 8000);
}

// The outcome the test's batches give a draw: an entry whose id is its roll.
DrawOutcome echo(DrawOrder const& order)
{
    return std::optional<PrizeEntry>(PrizeEntry { .id = RecordId(order.roll) });
}

TEST(DrawQueue, AFailedBatchRunsEachDrawAgainAloneUnlessTheDatabaseIsAway)
{
    struct Case {
        char const* name;
        int error_code;
        std::vector<std::size_t> batch_sizes;
        std::vector<bool> ok;
    };
    Case const cases[] = {
        { "a failing draw", 0, { 3, 1, 1, 1 }, { true, false, true } },
        { "database unavailable", storage_unavailable, { 3 }, { false, false, false } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> sizes;
        DrawQueue queue(
            DrawQueue::Pacing {}, [&](std::span<DrawOrder const> orders) -> sp::Result<std::vector<DrawOutcome>> {
                sizes.push_back(orders.size());
                std::vector<DrawOutcome> out;
                for (auto const& order : orders) {
                    if (order.user == "bad")
                        return sp::Error { "draw: constraint failed", c.error_code };
                    out.push_back(echo(order));
                }
                return out;
            });
        DrawOrder const orders[] = { { "u1", 1, t0 }, { "bad", 2, t0 }, { "u3", 3, t0 } };
        auto outcomes = queue.run_batch(orders);
        EXPECT_EQ(sizes, c.batch_sizes);
        ASSERT_EQ(outcomes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(outcomes[i].ok(), c.ok[i]) << i;
            if (outcomes[i].ok())
                EXPECT_EQ(outcomes[i].value()->id, RecordId(i + 1));
            else
                EXPECT_EQ(outcomes[i].error().code, c.error_code);
        }
    }
}

// Draws on threads of their own, each with the roll k (its number) and
// answering into result[k]; the batch runner starts the next ones while a
// batch runs, as the test's script says.
class QueuedDraws {
public:
    // `start_during[n]`: how many draws to start while the n-th batch runs.
    QueuedDraws(DrawQueue::Pacing pacing, std::vector<int> start_during)
        : m_start_during(std::move(start_during))
        , m_queue(pacing, [this](std::span<DrawOrder const> orders) { return run_batch(orders); })
    {
    }

    ~QueuedDraws()
    {
        for (auto& t : m_threads) {
            if (t.joinable())
                t.join();
        }
    }

    // Starts draw 1 and waits until every draw has answered.
    void run(int draws)
    {
        m_results.assign(static_cast<std::size_t>(draws) + 1, 0);
        // One slot per draw, made before any starts: a draw's thread may start
        // the next draw while the one that started it is still being stored.
        m_threads.resize(static_cast<std::size_t>(draws));
        start_next();
        while (m_answered.load() < draws)
            std::this_thread::yield();
    }

    // Each batch: the numbers of its draws and the number of the draw that ran it.
    std::vector<std::vector<int>> batches {};
    std::vector<int> runners {};
    std::vector<RecordId> const& results() const { return m_results; }

private:
    void start_next()
    {
        int number = m_started.fetch_add(1) + 1;
        m_threads[static_cast<std::size_t>(number) - 1] = std::thread([this, number] {
            t_drawer = number;
            auto outcome = m_queue.draw({ "u", double(number), t0 });
            m_results[static_cast<std::size_t>(number)] = outcome.ok() ? outcome.value()->id : -1;
            m_answered.fetch_add(1);
        });
    }

    sp::Result<std::vector<DrawOutcome>> run_batch(std::span<DrawOrder const> orders)
    {
        std::vector<int> numbers;
        std::vector<DrawOutcome> out;
        for (auto const& order : orders) {
            numbers.push_back(int(order.roll));
            out.push_back(echo(order));
        }
        std::size_t n = batches.size();
        batches.push_back(numbers);
        runners.push_back(t_drawer);
        int starts = n < m_start_during.size() ? m_start_during[n] : 0;
        for (int i = 1; i <= starts; ++i) {
            start_next();
            // Queued in the order started.
            while (m_queue.waiting() < static_cast<std::size_t>(i))
                std::this_thread::yield();
        }
        return out;
    }

    static thread_local int t_drawer;
    std::vector<int> m_start_during;
    DrawQueue m_queue;
    std::vector<std::thread> m_threads {};
    std::vector<RecordId> m_results {};
    std::atomic<int> m_started { 0 };
    std::atomic<int> m_answered { 0 };
};

thread_local int QueuedDraws::t_drawer = 0;

TEST(DrawQueue, DrawsThatQueueWhileABatchRunsShareTheNextBatch)
{
    QueuedDraws draws({ .spin = std::chrono::microseconds(200), .rounds = 4 }, { 5 });
    draws.run(6);
    EXPECT_EQ(draws.batches, (std::vector<std::vector<int>> { { 1 }, { 2, 3, 4, 5, 6 } }));
    EXPECT_EQ(draws.runners, (std::vector<int> { 1, 1 }));
    EXPECT_EQ(draws.results(), (std::vector<RecordId> { 0, 1, 2, 3, 4, 5, 6 }));
}

TEST(DrawQueue, EveryOrderOfALargeBatchOfSleepersIsWokenWithItsOwnOutcome)
{
    // Fourteen draws queue while the first batch runs and all sleep at once.
    // The lead wakes one of them and each passes the wake-up on to two more;
    // an order left out would never answer. In the second case the lead
    // hands over after one round, so the new lead's own order is in the
    // large batch too.
    struct Case {
        char const* name;
        DrawQueue::Pacing pacing;
        std::vector<int> runners;
    };
    Case const cases[] = {
        { "the lead runs both batches", { .spin = std::chrono::microseconds(0), .rounds = 4 }, { 1, 1 } },
        { "the oldest waiter runs the second", { .spin = std::chrono::microseconds(0), .rounds = 1 }, { 1, 2 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedDraws draws(c.pacing, { 14 });
        draws.run(15);
        EXPECT_EQ(draws.batches,
            (std::vector<std::vector<int>> { { 1 }, { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } }));
        EXPECT_EQ(draws.runners, c.runners);
        EXPECT_EQ(draws.results(), (std::vector<RecordId> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
    }
}

TEST(DrawQueue, TheLeadPassesToTheOldestWaiterAfterItsRoundsOfBatches)
{
    // One draw queues while each of the first three batches runs; during the
    // fourth, draws 5 and 6 queue, and 5, the older, runs their batch.
    struct Case {
        char const* name;
        DrawQueue::Pacing pacing;
        std::vector<int> runners;
    };
    Case const cases[] = {
        { "four rounds, spinning", { .spin = std::chrono::microseconds(200), .rounds = 4 }, { 1, 1, 1, 1, 5 } },
        { "one round, sleeping at once", { .spin = std::chrono::microseconds(0), .rounds = 1 }, { 1, 2, 3, 4, 5 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedDraws draws(c.pacing, { 1, 1, 1, 2 });
        draws.run(6);
        EXPECT_EQ(draws.batches, (std::vector<std::vector<int>> { { 1 }, { 2 }, { 3 }, { 4 }, { 5, 6 } }));
        EXPECT_EQ(draws.runners, c.runners);
        EXPECT_EQ(draws.results(), (std::vector<RecordId> { 0, 1, 2, 3, 4, 5, 6 }));
    }
}

} // namespace
} // namespace starpick::server
