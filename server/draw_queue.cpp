#include "server/draw_queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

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

UnixSeconds earliest_of(std::span<DrawOrder const> orders)
{
    UnixSeconds earliest = orders.empty() ? 0 : orders.front().now;
    for (auto const& order : orders)
        earliest = std::min(earliest, order.now);
    return earliest - 60;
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

bool LosingDraws::take_loss(double roll, UnixSeconds now, Clock::time_point at)
{
    if (at.time_since_epoch().count() >= m_bound_until.load(std::memory_order_acquire))
        return false;
    if (!(roll >= m_bound.load(std::memory_order_acquire)))
        return false;
    add(now / 86400, 1);
    return true;
}

std::uint64_t LosingDraws::generation()
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void LosingDraws::learn_bound(
    std::uint64_t generation, std::span<PrizeInStock const> prizes, UnixSeconds earliest, Clock::time_point at)
{
    // The same sum in the same order as winner_of(): its sum over any subset
    // of these prizes (fewer in stock, more expired) is never larger.
    double bound = 0.0;
    for (auto const& prize : prizes) {
        if (prize.stock > 0 && prize.expires_at > earliest)
            bound += prize.probability;
    }
    learn_bound(generation, bound, at);
}

void LosingDraws::learn_bound(std::uint64_t generation, double bound, Clock::time_point at)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    m_bound.store(bound, std::memory_order_release);
    m_bound_until.store((at + bound_life).time_since_epoch().count(), std::memory_order_release);
}

void LosingDraws::forget_bound()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_bound_until.store(0, std::memory_order_release);
    m_bound.store(2.0, std::memory_order_release);
}

void LosingDraws::add(std::int64_t day, std::int64_t draws)
{
    std::lock_guard lock(m_mutex);
    for (auto& count : m_counts) {
        if (count.day == day) {
            count.draws += draws;
            return;
        }
    }
    m_counts.push_back({ day, draws });
}

std::vector<LosingDraws::DayCount> LosingDraws::take_counts()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_counts, {});
}

void LosingDraws::put_back(std::span<DayCount const> counts)
{
    for (auto const& count : counts)
        add(count.day, count.draws);
}

LossWriter::LossWriter(LosingDraws& losses, Write write)
    : m_losses(losses)
    , m_write(std::move(write))
{
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::seconds(1));
            if (m_stopping)
                break;
            lock.unlock();
            (void)flush(); // a failure stays counted for the next second
            lock.lock();
        }
    });
}

LossWriter::~LossWriter() { stop(); }

sp::Result<void> LossWriter::flush()
{
    std::lock_guard lock(m_flush_mutex);
    auto counts = m_losses.take_counts();
    if (counts.empty())
        return {};
    auto written = m_write(counts);
    if (!written.ok())
        m_losses.put_back(counts);
    return written;
}

void LossWriter::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    (void)flush();
}

namespace batch_detail {

// The waiter may return (and its order end) as soon as the store lands, so
// the wake-up touches the address only, which the kernel's futex allows.
void give_turn(std::atomic<std::uint32_t>& turn, Turn value)
{
    std::uint32_t* address = reinterpret_cast<std::uint32_t*>(&turn);
    if (turn.exchange(value, std::memory_order_acq_rel) == Sleeping)
        ::syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Watching spins on the processor with its pause instruction and reads the
// clock only every 64 looks: yielding to the scheduler instead (a system call
// a look) cost about half of the server's processor time under load.
Turn wait_turn(std::atomic<std::uint32_t>& turn, std::chrono::microseconds spin)
{
    std::uint32_t now = turn.load(std::memory_order_acquire);
    if (now == Waiting && spin.count() > 0) {
        auto until = std::chrono::steady_clock::now() + spin;
        for (unsigned looks = 1; now == Waiting; ++looks) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            now = turn.load(std::memory_order_acquire);
            if (looks % 64 == 0 && std::chrono::steady_clock::now() >= until)
                break;
        }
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

} // namespace batch_detail

} // namespace starpick::server
