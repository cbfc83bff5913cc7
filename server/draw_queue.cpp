#include "server/draw_queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace starpick::server {

PrizeInStock* winner_of(std::span<PrizeInStock> prizes, double roll, UnixSeconds now)
{
    double window_end = 0.0;
    for (auto& prize : prizes) {
        if (prize.stock <= 0 || prize.expires_at <= now)
            continue;
        window_end += prize.probability;
        if (roll < window_end)
            return &prize;
    }
    return nullptr;
}

sp::Result<RolledDraws> roll_draws(
    std::span<DrawOrder const> orders, std::vector<PrizeInStock>& prizes, AddEntry const& add_entry)
{
    RolledDraws rolled { .taken = std::vector<std::int64_t>(prizes.size(), 0) };
    rolled.outcomes.reserve(orders.size());
    for (auto const& order : orders) {
        PrizeInStock* prize = winner_of(prizes, order.roll, order.now);
        if (!prize) {
            rolled.outcomes.emplace_back(std::optional<PrizeEntry> {});
            continue;
        }
        RecordId id = SP_TRY(add_entry(*prize, order));
        --prize->stock;
        ++rolled.taken[static_cast<std::size_t>(prize - prizes.data())];
        rolled.outcomes.emplace_back(std::optional<PrizeEntry>(PrizeEntry {
            .id = id,
            .prize_id = prize->id,
            .text = prize->text,
            .redeemed = false,
            .picture = prize->picture,
            .expires_at = prize->expires_at,
            .created_at = order.now,
            .delivery = prize->delivery,
        }));
    }
    return rolled;
}

std::vector<DrawsOfDay> draws_by_day(std::span<DrawOrder const> orders, std::span<DrawOutcome const> outcomes)
{
    constexpr std::int64_t day_seconds = 86400;
    std::vector<DrawsOfDay> days;
    std::size_t i = 0;
    while (i < orders.size()) {
        DrawsOfDay run { .day = orders[i].now / day_seconds, .first = i };
        // A batch's draws nearly always share a day.
        for (; i < orders.size() && orders[i].now / day_seconds == run.day; ++i) {
            ++run.draws;
            if (outcomes[i].ok() && outcomes[i].value().has_value())
                ++run.wins;
        }
        days.push_back(run);
    }
    return days;
}

// A draw waiting in the queue. `turn` says whether it waits, sleeps, has its
// outcome, or is to lead the next batch.
struct DrawQueue::Pending {
    DrawOrder order {};
    std::optional<DrawOutcome> outcome {}; // written before `turn` becomes Done
    std::atomic<std::uint32_t> turn { 0 };
};

namespace {

enum Turn : std::uint32_t { Waiting, Sleeping, Done, Lead };

// Sets `turn` and wakes its waiter if it sleeps. The waiter may return (and
// its Pending end) as soon as the store lands, so the wake-up touches the
// address only, which the kernel's futex allows.
void give_turn(std::atomic<std::uint32_t>& turn, Turn value)
{
    std::uint32_t* address = reinterpret_cast<std::uint32_t*>(&turn);
    if (turn.exchange(value, std::memory_order_acq_rel) == Sleeping)
        ::syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Waits until `turn` is Done or Lead, spinning for `spin` before it sleeps,
// and answers which.
Turn wait_turn(std::atomic<std::uint32_t>& turn, std::chrono::microseconds spin)
{
    auto until = std::chrono::steady_clock::now() + spin;
    std::uint32_t now = turn.load(std::memory_order_acquire);
    while (now == Waiting && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        now = turn.load(std::memory_order_acquire);
    }
    while (now == Waiting || now == Sleeping) {
        std::uint32_t expected = Waiting;
        if (now == Sleeping || turn.compare_exchange_strong(expected, Sleeping, std::memory_order_acq_rel))
            ::syscall(
                SYS_futex, reinterpret_cast<std::uint32_t*>(&turn), FUTEX_WAIT_PRIVATE, Sleeping, nullptr, nullptr, 0);
        now = turn.load(std::memory_order_acquire);
    }
    return static_cast<Turn>(now);
}

} // namespace

DrawQueue::DrawQueue(Pacing pacing, RunBatch run_batch)
    : m_pacing(pacing)
    , m_run_batch(std::move(run_batch))
{
}

DrawOutcome DrawQueue::draw(DrawOrder const& order)
{
    Pending mine { .order = order };
    bool leads = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(&mine);
        leads = !std::exchange(m_running, true);
    }
    if (leads || wait_turn(mine.turn, m_pacing.spin) == Lead)
        lead();
    return std::move(*mine.outcome);
}

std::size_t DrawQueue::waiting()
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void DrawQueue::lead()
{
    for (int round = 1;; ++round) {
        std::vector<Pending*> batch;
        {
            std::lock_guard lock(m_mutex);
            batch = std::exchange(m_queue, {});
        }
        std::vector<DrawOrder> orders;
        orders.reserve(batch.size());
        for (auto* pending : batch)
            orders.push_back(pending->order);
        std::vector<DrawOutcome> outcomes = run_batch(orders);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            batch[i]->outcome = std::move(outcomes[i]);
            give_turn(batch[i]->turn, Done);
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
        // The oldest caller waiting leads from here on; this one answers its own draw.
        give_turn(next->turn, Lead);
        return;
    }
}

std::vector<DrawOutcome> DrawQueue::run_batch(std::span<DrawOrder const> orders)
{
    auto outcomes = m_run_batch(orders);
    if (outcomes.ok())
        return outcomes.release_value();
    // With the database away every draw would fail the same way: no retries.
    if (orders.size() == 1 || outcomes.error().code == storage_unavailable)
        return std::vector<DrawOutcome>(orders.size(), outcomes.error());
    // Something failed and the batch was rolled back: each draw runs again
    // alone, so that only the one that fails answers a failure.
    std::vector<DrawOutcome> alone;
    alone.reserve(orders.size());
    for (auto const& order : orders) {
        auto one = m_run_batch(std::span(&order, 1));
        alone.push_back(one.ok() ? std::move(one.value()[0]) : DrawOutcome(one.error()));
    }
    return alone;
}

} // namespace starpick::server
