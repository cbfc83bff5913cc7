/*
 * Decides draws, counts them in memory and gives queued callers their turns. A draw first tries
 * take_loss(), which settles it without a batch when its roll lies at or above the known bound;
 * the others are rolled together by roll_draws(), after which the batch teaches the bound for
 * later draws through learn_bound(). Counts gather in one shard per thread until LossWriter takes
 * them all, writes them and puts them back if the write fails. A batch must take generation()
 * before it reads the prizes, or a bound from outdated prizes could be accepted.
 */
#include "server/draw_queue.h"

#include "base/assert.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace starpick::server {

// Lays the windows end to end from 0 and returns the first whose end lies above `roll`. The
// pointer leads into `prizes`, so the caller can lower the stock through it.
PrizeInStock* winner_of(std::span<PrizeInStock> prizes, double roll, UnixSeconds now)
{
    double window_end = 0.0;
    for (auto& prize : prizes) {
        // A skipped prize leaves no gap, so later windows move down. With odds 0.08, 0.06 and 0.07
        // and the second out of stock, the third owns 0.08 to 0.15 and wins a roll of 0.10.
        if (prize.stock <= 0 || prize.expires_at <= now)
            continue;
        window_end += prize.probability;
        // Strictly less, so a roll equal to a window's end belongs to the next prize.
        if (roll < window_end)
            return &prize;
    }
    return nullptr;
}

// On failure the stock already lowered by earlier orders stays lowered in `prizes`, so a retry
// must start from prizes read afresh.
sp::Result<RolledDraws> roll_draws(
    std::span<DrawOrder const> orders, std::vector<PrizeInStock>& prizes, AddEntry const& add_entry)
{
    RolledDraws rolled { .taken = std::vector<std::int64_t>(prizes.size(), 0),
        .drawable = std::vector<std::int64_t>(prizes.size(), 0) };
    rolled.outcomes.reserve(orders.size());
    for (auto const& order : orders) {
        // Counted before this order's own roll, so the draw that wins the last piece still counts
        // as one that could have won it.
        for (std::size_t i = 0; i < prizes.size(); ++i) {
            if (prizes[i].stock > 0 && prizes[i].expires_at > order.now)
                ++rolled.drawable[i];
        }
        PrizeInStock* prize = winner_of(prizes, order.roll, order.now);
        if (!prize) {
            rolled.outcomes.emplace_back(std::optional<PrizeEntry> {});
            continue;
        }
        // The entry is stored before the stock and the win count change, so a failed add leaves
        // both untouched for this order.
        RecordId id = SP_TRY(add_entry(*prize, order));
        --prize->stock;
        // The pointer's distance from the start is the prize's index, which holds because `prizes`
        // is never resized during the loop.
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

// Orders at 1000 and 990 give 930. The smallest time is searched for because callers do not queue
// in order of their times.
UnixSeconds earliest_of(std::span<DrawOrder const> orders)
{
    UnixSeconds earliest = orders.empty() ? 0 : orders.front().now;
    for (auto const& order : orders)
        earliest = std::min(earliest, order.now);
    return earliest - 60;
}

// One period fewer than bounds: 0, 900 and 2700 become buckets 0, 1 and 3, making one period of
// bucket 0 and one of buckets 1 and 2.
Periods::Periods(std::span<UnixSeconds const> bounds)
{
    for (UnixSeconds bound : bounds) {
        std::int64_t bucket = bucket_of(bound);
        // Bounds that fall in one bucket make one bound (an empty period after it).
        SP_ASSERT(m_starts.empty() || bucket >= m_starts.back());
        m_starts.push_back(bucket);
    }
    // Written as i + 1 < size because size - 1 would wrap around when there are no bounds.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        m_numbers.push_back(DayNumbers { .day = bounds[i] });
}

DayNumbers* Periods::at_bucket(std::int64_t bucket)
{
    // The emptiness test must come first: without bounds there is no front() or back() to read.
    // The last bound is exclusive.
    if (m_numbers.empty() || bucket < m_starts.front() || bucket >= m_starts.back())
        return nullptr;
    // Finds the first start after `bucket`; the one before it opens the period. With starts 0, 1,
    // 1, 3, bucket 1 gets index 2, so the empty period between the equal starts is never filled.
    auto next = std::upper_bound(m_starts.begin(), m_starts.end(), bucket);
    return &m_numbers[static_cast<std::size_t>(next - m_starts.begin() - 1)];
}

// Needs an outcome for each order, at the same index. Runs are not merged: times 890, 899, 901 and
// 895 give three rows, for buckets 0, 1 and 0, so a reader must add up rows of one bucket.
std::vector<DrawsOfBucket> draws_by_bucket(std::span<DrawOrder const> orders, std::span<DrawOutcome const> outcomes)
{
    std::vector<DrawsOfBucket> buckets;
    std::size_t i = 0;
    while (i < orders.size()) {
        DrawsOfBucket run { .bucket = bucket_of(orders[i].now), .first = i };
        // A batch's draws nearly always share a bucket.
        for (; i < orders.size() && bucket_of(orders[i].now) == run.bucket; ++i) {
            ++run.draws;
            // A failed draw and a losing one both count as a draw without a win.
            if (outcomes[i].ok() && outcomes[i].value().has_value())
                ++run.wins;
        }
        buckets.push_back(run);
    }
    return buckets;
}

namespace {

// Ids start at 1, so the 0 of an empty ShardOf matches no LosingDraws.
std::atomic<std::uint64_t> losing_draws_made { 0 };

// The shards of this thread, by the id of the counts they belong to; a few
// at most (one per storage open in the process, and those of storages gone).
struct ShardOf {
    std::uint64_t counts { 0 };
    // Untyped because Shard is private to LosingDraws; shard() casts it back.
    void* shard { nullptr };
};
thread_local std::vector<ShardOf> t_shards;

} // namespace

LosingDraws::LosingDraws()
    : m_id(++losing_draws_made)
{
}

// A thread that has its shard finds it without a lock. The reference stays valid when m_shards
// grows, as the vector holds pointers and not the shards themselves.
LosingDraws::Shard& LosingDraws::shard()
{
    for (auto const& mine : t_shards) {
        if (mine.counts == m_id)
            return *static_cast<Shard*>(mine.shard);
    }
    auto made = std::make_unique<Shard>();
    Shard* raw = made.get();
    {
        std::lock_guard lock(m_shards_mutex);
        m_shards.push_back(std::move(made));
    }
    // Those of storages gone are never asked for again; the oldest go first.
    if (t_shards.size() >= 8)
        t_shards.erase(t_shards.begin());
    // Dropping an old entry loses only this thread's pointer: m_shards still owns that shard, and
    // take_counts() still collects from it.
    t_shards.push_back({ m_id, raw });
    return *raw;
}

// The caller holds the shard's mutex.
void LosingDraws::add_user(
    Shard& shard, std::string_view user, std::int64_t bucket, std::int64_t draws, std::int64_t wins)
{
    // The transparent hash lets the lookup use the view directly; a string is made only for a user
    // new to this shard.
    auto found = shard.users.find(user);
    if (found == shard.users.end())
        found = shard.users.emplace(std::string(user), std::vector<UserCount> {}).first;
    for (auto& count : found->second) {
        if (count.bucket == bucket) {
            count.draws += draws;
            count.wins += wins;
            return;
        }
    }
    found->second.push_back({ bucket, draws, wins });
}

void LosingDraws::add_bucket(std::vector<DrawCounts::Bucket>& buckets, std::int64_t bucket, std::int64_t draws)
{
    // The newest bucket is nearly always the last.
    for (auto count = buckets.rbegin(); count != buckets.rend(); ++count) {
        if (count->bucket == bucket) {
            count->draws += draws;
            return;
        }
    }
    buckets.push_back({ bucket, draws });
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
    // The deadline is read before the bound, the reverse of the order in which learn_bound()
    // stores them, so a deadline seen here brings at least its own bound with it.
    if (at.time_since_epoch().count() >= m_bound_until.load(std::memory_order_acquire))
        return false;
    // With a bound of 0.28 a roll of exactly 0.28 loses, as winner_of() needs a roll below the
    // window's end. The negated test sends a roll that is not a number to the queue.
    if (!(roll >= m_bound.load(std::memory_order_acquire)))
        return false;
    std::int64_t bucket = bucket_of(now);
    Shard& mine = shard();
    // The shard keeps its own copy of the prizes that could be won, taken
    // again only when a batch learnt other ones.
    std::uint64_t version = m_open_version.load(std::memory_order_acquire);
    std::unique_lock lock(mine.mutex);
    if (mine.open_version != version) {
        // The shard's lock is let go before m_mutex is taken, so the two are never held together.
        // Only this thread changes its `open`, so nothing is lost in between.
        lock.unlock();
        std::vector<OpenPrize> fresh;
        {
            std::lock_guard open_lock(m_mutex);
            fresh = m_open;
            // Read again under m_mutex, where the version is also moved on, so that it matches the
            // list just copied.
            version = m_open_version.load(std::memory_order_acquire);
        }
        lock.lock();
        mine.open = std::move(fresh);
        mine.open_version = version;
    }
    add_bucket(mine.buckets, bucket, 1);
    add_user(mine, user, bucket, 1, 0);
    // A prize may have expired since the last batch, so each is checked against this draw's own
    // time.
    for (auto const& prize : mine.open) {
        if (prize.expires_at > now)
            add_prize(mine.prizes, prize.id, 1);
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
        // Judged by `earliest`, so a prize that a slightly earlier draw could still win stays in
        // the bound. A bound too high merely sends some losers to the queue; one too low would
        // turn winners away.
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
    // forget_bound() ran after this batch took its generation, so its view of the prizes may be
    // outdated and is dropped.
    if (generation != m_generation)
        return;
    // The version moves only when the list differs, which spares every thread a new copy after
    // each batch. Sizes are compared first because std::equal reads as many elements of m_open as
    // `open` has.
    if (open.size() != m_open.size()
        || !std::equal(open.begin(), open.end(), m_open.begin(),
            [](OpenPrize const& a, OpenPrize const& b) { return a.id == b.id && a.expires_at == b.expires_at; })) {
        m_open = std::move(open);
        m_open_version.fetch_add(1, std::memory_order_acq_rel);
    }
    m_bound.store(bound, std::memory_order_release);
    m_bound_until.store((at + bound_life).time_since_epoch().count(), std::memory_order_release);
}

// The new generation also shuts out batches already under way. A bound of 2.0 lies above every
// roll in [0, 1), and m_open may stay as it is because take_loss() does not reach it without a
// valid bound.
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
    Shard& mine = shard();
    std::lock_guard lock(mine.mutex);
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // An order without an outcome still counts as a draw, but not as a win.
        bool won = i < outcomes.size() && outcomes[i].ok() && outcomes[i].value().has_value();
        add_user(mine, orders[i].user, bucket_of(orders[i].now), 1, won ? 1 : 0);
    }
    for (std::size_t i = 0; i < prizes.size() && i < drawable.size(); ++i) {
        if (drawable[i] > 0)
            add_prize(mine.prizes, prizes[i], drawable[i]);
    }
}

// Locks m_shards_mutex, then one shard at a time. shard() takes m_shards_mutex with no shard
// locked, so the two orders cannot block each other.
DrawCounts LosingDraws::take_counts()
{
    DrawCounts counts;
    std::lock_guard shards_lock(m_shards_mutex);
    for (auto& shard : m_shards) {
        std::lock_guard lock(shard->mutex);
        for (auto const& bucket : shard->buckets)
            add_bucket(counts.buckets, bucket.bucket, bucket.draws);
        shard->buckets.clear();
        for (auto& [user, buckets] : shard->users) {
            for (auto const& count : buckets)
                counts.users.push_back({ user, count.bucket, count.draws, count.wins });
        }
        // Only the counts are cleared; the shard, its `open` list and its version stay for the
        // thread that uses it.
        shard->users.clear();
        for (auto const& prize : shard->prizes)
            add_prize(counts.prizes, prize.prize, prize.draws);
        shard->prizes.clear();
    }
    // In key order, so that writers of several instances lock rows in one
    // order and never deadlock; a user counted by several threads is added up.
    std::sort(counts.buckets.begin(), counts.buckets.end(),
        [](DrawCounts::Bucket const& a, DrawCounts::Bucket const& b) { return a.bucket < b.bucket; });
    std::sort(counts.prizes.begin(), counts.prizes.end(),
        [](DrawCounts::Prize const& a, DrawCounts::Prize const& b) { return a.prize < b.prize; });
    std::sort(counts.users.begin(), counts.users.end(), [](DrawCounts::User const& a, DrawCounts::User const& b) {
        return a.user != b.user ? a.user < b.user : a.bucket < b.bucket;
    });
    std::vector<DrawCounts::User> users;
    users.reserve(counts.users.size());
    for (auto& user : counts.users) {
        // Sorting has put equal keys side by side, so comparing with the last row is enough: 2
        // draws and 3 draws of one user in one bucket, counted by two threads, become one row of
        // 5.
        if (!users.empty() && users.back().user == user.user && users.back().bucket == user.bucket) {
            users.back().draws += user.draws;
            users.back().wins += user.wins;
        } else {
            users.push_back(std::move(user));
        }
    }
    counts.users = std::move(users);
    return counts;
}

// Everything goes into the calling thread's shard, whoever counted it first, because take_counts()
// adds all shards together.
void LosingDraws::put_back(DrawCounts const& counts)
{
    Shard& mine = shard();
    std::lock_guard lock(mine.mutex);
    for (auto const& bucket : counts.buckets)
        add_bucket(mine.buckets, bucket.bucket, bucket.draws);
    for (auto const& user : counts.users)
        add_user(mine, user.user, user.bucket, user.draws, user.wins);
    for (auto const& prize : counts.prizes)
        add_prize(mine.prizes, prize.prize, prize.draws);
}

LossWriter::LossWriter(LosingDraws& losses, Write write)
    : m_losses(losses)
    , m_write(std::move(write))
{
    // Started in the constructor's body, when every member the thread uses is ready.
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            // Waking early does no harm: it only brings the next flush forward.
            m_wake.wait_for(lock, std::chrono::seconds(1));
            if (m_stopping)
                break;
            // Released while writing, so that stop() can set its flag during a slow write; the
            // loop's condition then sees it even though nobody was waiting for the notification.
            lock.unlock();
            (void)flush(); // a failure stays counted for the next second
            lock.lock();
        }
    });
}

// The thread uses this object's members, so it must be joined before they go. The LosingDraws must
// outlive the writer.
LossWriter::~LossWriter() { stop(); }

sp::Result<void> LossWriter::flush()
{
    std::lock_guard lock(m_flush_mutex);
    // Taken before the write, so draws made during it gather for the next flush.
    auto counts = m_losses.take_counts();
    if (counts.empty())
        return {};
    auto written = m_write(counts);
    // All counts go back, so `m_write` must write everything or nothing: a partial write reported
    // as failed would be counted twice.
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
        // Set under the mutex, so the thread cannot miss it between checking the flag and starting
        // to wait.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined before the last flush, which then also picks up whatever the thread's own final write
    // put back.
    if (m_thread.joinable())
        m_thread.join();
    (void)flush();
}

namespace batch_detail {

// The waiter may return (and its order end) as soon as the store lands, so
// the wake-up touches the address only, which the kernel's futex allows.
void give_turn(std::atomic<std::uint32_t>& turn, Turn value)
{
    // Taken before the exchange, after which the order may no longer exist.
    std::uint32_t* address = reinterpret_cast<std::uint32_t*>(&turn);
    // The old value tells whether the waiter sleeps; one still spinning sees the change itself and
    // costs no system call.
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
        // Moves from Waiting to Sleeping only if no turn came meanwhile. The kernel compares the
        // word with Sleeping again before it sleeps, so a turn given between the two steps makes
        // the call return at once.
        if (now == Sleeping || turn.compare_exchange_strong(expected, Sleeping, std::memory_order_acq_rel))
            ::syscall(
                SYS_futex, reinterpret_cast<std::uint32_t*>(&turn), FUTEX_WAIT_PRIVATE, Sleeping, nullptr, nullptr, 0);
        // A wake-up alone proves nothing, so the word is read again and the loop goes on until it
        // is Done or Lead.
        now = turn.load(std::memory_order_acquire);
    }
    return static_cast<Turn>(now);
}

} // namespace batch_detail

} // namespace starpick::server
