#include "server/draw_queue.h"

#include "base/assert.h"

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
    RolledDraws rolled { .taken = std::vector<std::int64_t>(prizes.size(), 0),
        .drawable = std::vector<std::int64_t>(prizes.size(), 0) };
    rolled.outcomes.reserve(orders.size());
    for (auto const& order : orders) {
        for (std::size_t i = 0; i < prizes.size(); ++i) {
            if (prizes[i].stock > 0 && prizes[i].expires_at > order.now)
                ++rolled.drawable[i];
        }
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

Periods::Periods(std::span<UnixSeconds const> bounds)
{
    for (UnixSeconds bound : bounds) {
        std::int64_t bucket = bucket_of(bound);
        // Bounds that fall in one bucket make one bound (an empty period after it).
        SP_ASSERT(m_starts.empty() || bucket >= m_starts.back());
        m_starts.push_back(bucket);
    }
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        m_numbers.push_back(DayNumbers { .day = bounds[i] });
}

DayNumbers* Periods::at_bucket(std::int64_t bucket)
{
    if (m_numbers.empty() || bucket < m_starts.front() || bucket >= m_starts.back())
        return nullptr;
    auto next = std::upper_bound(m_starts.begin(), m_starts.end(), bucket);
    return &m_numbers[static_cast<std::size_t>(next - m_starts.begin() - 1)];
}

std::vector<DrawsOfBucket> draws_by_bucket(std::span<DrawOrder const> orders, std::span<DrawOutcome const> outcomes)
{
    std::vector<DrawsOfBucket> buckets;
    std::size_t i = 0;
    while (i < orders.size()) {
        DrawsOfBucket run { .bucket = bucket_of(orders[i].now), .first = i };
        // A batch's draws nearly always share a bucket.
        for (; i < orders.size() && bucket_of(orders[i].now) == run.bucket; ++i) {
            ++run.draws;
            if (outcomes[i].ok() && outcomes[i].value().has_value())
                ++run.wins;
        }
        buckets.push_back(run);
    }
    return buckets;
}

std::size_t LosingDraws::UserKeyHash::operator()(UserKey const& key) const
{
    return std::hash<std::string> {}(key.user) ^ (std::hash<std::int64_t> {}(key.bucket) * 0x9e3779b97f4a7c15ULL);
}

LosingDraws::Stripe& LosingDraws::stripe_of(std::string_view user)
{
    return m_stripes[std::hash<std::string_view> {}(user) % stripe_count];
}

void LosingDraws::add_prize(std::vector<DrawCounts::Prize>& prizes, RecordId prize, std::int64_t draws)
{
    for (auto& count : prizes) {
        if (count.prize == prize) {
            count.draws += draws;
            return;
        }
    }
    prizes.push_back({ prize, draws });
}

bool LosingDraws::take_loss(double roll, std::string_view user, UnixSeconds now, Clock::time_point at)
{
    if (at.time_since_epoch().count() >= m_bound_until.load(std::memory_order_acquire))
        return false;
    if (!(roll >= m_bound.load(std::memory_order_acquire)))
        return false;
    std::int64_t bucket = bucket_of(now);
    Stripe& stripe = stripe_of(user);
    // The stripe keeps its own copy of the prizes that could be won, taken
    // again only when a batch learnt other ones.
    std::unique_lock lock(stripe.mutex);
    std::uint64_t version = m_open_version.load(std::memory_order_acquire);
    if (stripe.open_version != version) {
        lock.unlock();
        std::vector<OpenPrize> fresh;
        {
            std::lock_guard open_lock(m_mutex);
            fresh = m_open;
            version = m_open_version.load(std::memory_order_acquire);
        }
        lock.lock();
        stripe.open = std::move(fresh);
        stripe.open_version = version;
    }
    if (stripe.buckets.empty() || stripe.buckets.back().bucket != bucket) {
        auto found = std::find_if(stripe.buckets.begin(), stripe.buckets.end(),
            [&](DrawCounts::Bucket const& b) { return b.bucket == bucket; });
        if (found == stripe.buckets.end())
            stripe.buckets.push_back({ bucket, 1 });
        else
            ++found->draws;
    } else {
        ++stripe.buckets.back().draws;
    }
    ++stripe.users[UserKey { std::string(user), bucket }].draws;
    for (auto const& prize : stripe.open) {
        if (prize.expires_at > now)
            add_prize(stripe.prizes, prize.id, 1);
    }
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
    std::vector<OpenPrize> open;
    for (auto const& prize : prizes) {
        if (prize.stock > 0 && prize.expires_at > earliest) {
            bound += prize.probability;
            open.push_back({ prize.id, prize.expires_at });
        }
    }
    learn_bound(generation, bound, std::move(open), at);
}

void LosingDraws::learn_bound(std::uint64_t generation, double bound, std::vector<OpenPrize> open, Clock::time_point at)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    if (open.size() != m_open.size()
        || !std::equal(open.begin(), open.end(), m_open.begin(),
            [](OpenPrize const& a, OpenPrize const& b) { return a.id == b.id && a.expires_at == b.expires_at; })) {
        m_open = std::move(open);
        m_open_version.fetch_add(1, std::memory_order_acq_rel);
    }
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

void LosingDraws::count_batch(std::span<DrawOrder const> orders, std::span<DrawOutcome const> outcomes,
    std::span<RecordId const> prizes, std::span<std::int64_t const> drawable)
{
    for (std::size_t i = 0; i < orders.size(); ++i) {
        bool won = i < outcomes.size() && outcomes[i].ok() && outcomes[i].value().has_value();
        Stripe& stripe = stripe_of(orders[i].user);
        std::lock_guard lock(stripe.mutex);
        auto& count = stripe.users[UserKey { std::string(orders[i].user), bucket_of(orders[i].now) }];
        ++count.draws;
        count.wins += won ? 1 : 0;
    }
    if (orders.empty())
        return;
    Stripe& stripe = stripe_of(orders.front().user);
    std::lock_guard lock(stripe.mutex);
    for (std::size_t i = 0; i < prizes.size() && i < drawable.size(); ++i) {
        if (drawable[i] > 0)
            add_prize(stripe.prizes, prizes[i], drawable[i]);
    }
}

DrawCounts LosingDraws::take_counts()
{
    DrawCounts counts;
    std::vector<std::pair<UserKey, UserCount>> users;
    for (auto& stripe : m_stripes) {
        std::lock_guard lock(stripe.mutex);
        for (auto const& bucket : stripe.buckets) {
            auto found = std::find_if(counts.buckets.begin(), counts.buckets.end(),
                [&](DrawCounts::Bucket const& b) { return b.bucket == bucket.bucket; });
            if (found == counts.buckets.end())
                counts.buckets.push_back(bucket);
            else
                found->draws += bucket.draws;
        }
        stripe.buckets.clear();
        for (auto& [key, count] : stripe.users)
            users.emplace_back(key, count);
        stripe.users.clear();
        for (auto const& prize : stripe.prizes)
            add_prize(counts.prizes, prize.prize, prize.draws);
        stripe.prizes.clear();
    }
    // In key order, so that writers of several instances lock rows in one
    // order and never deadlock (a user is in one stripe only, so each key once).
    std::sort(counts.buckets.begin(), counts.buckets.end(),
        [](DrawCounts::Bucket const& a, DrawCounts::Bucket const& b) { return a.bucket < b.bucket; });
    std::sort(counts.prizes.begin(), counts.prizes.end(),
        [](DrawCounts::Prize const& a, DrawCounts::Prize const& b) { return a.prize < b.prize; });
    std::sort(users.begin(), users.end(), [](auto const& a, auto const& b) {
        return a.first.user != b.first.user ? a.first.user < b.first.user : a.first.bucket < b.first.bucket;
    });
    counts.users.reserve(users.size());
    for (auto& [key, count] : users)
        counts.users.push_back({ std::move(key.user), key.bucket, count.draws, count.wins });
    return counts;
}

void LosingDraws::put_back(DrawCounts const& counts)
{
    // Each user's counts go back to the user's stripe, the rest to the first
    // one; take_counts() adds the stripes up again.
    Stripe& first = m_stripes[0];
    for (auto const& user : counts.users) {
        Stripe& stripe = stripe_of(user.user);
        std::lock_guard lock(stripe.mutex);
        auto& count = stripe.users[UserKey { user.user, user.bucket }];
        count.draws += user.draws;
        count.wins += user.wins;
    }
    std::lock_guard lock(first.mutex);
    for (auto const& bucket : counts.buckets) {
        auto found = std::find_if(first.buckets.begin(), first.buckets.end(),
            [&](DrawCounts::Bucket const& b) { return b.bucket == bucket.bucket; });
        if (found == first.buckets.end())
            first.buckets.push_back(bucket);
        else
            found->draws += bucket.draws;
    }
    for (auto const& prize : counts.prizes)
        add_prize(first.prizes, prize.prize, prize.draws);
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
