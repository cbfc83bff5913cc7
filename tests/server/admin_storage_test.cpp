// The storage operations of the operator console on the SQLite backend: the
// odds rule of prize saves, changes against draws in flight, claims to ship,
// the numbers per day and catalogue edits, on both backends; and the upgrade
// of an older SQLite database.
#include "tests/server/server_harness.h"

#include "server/admin/sessions.h"
#include "server/admin/sign_in_limit.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <thread>

namespace starpick::server::testing {
namespace {

// This is 80'000 seconds into UTC day 19675, whose midnight is 1'699'920'000. Several tests below
// write interval bounds as raw numbers around this instant, so changing it means working out those
// bounds and the expected counts again.
constexpr UnixSeconds now = 1'700'000'000; // 2023-11-14 22:13:20 UTC
constexpr UnixSeconds day = 86400;

// Runs `sql` on the SQLite database `file` through a connection of its own,
// as another program (or an older version of this one) would.
void run_sql(std::string const& file, char const* sql)
{
    sqlite3* db = nullptr;
    // A failed ASSERT returns only from this helper, not from the test that called it. A caller
    // that must not go on without the SQL wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int result = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // SQLite leaves the pointer null on success and allocates the text on failure, so the message
    // is copied into a string before sqlite3_free gives the memory back.
    std::string message = error ? error : "";
    sqlite3_free(error);
    // Closing comes before the check of the result, so a failing statement does not leave a
    // connection holding the file.
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << message;
}

// Fixture for the tests that run once per backend. Each test gets its own newly opened storage,
// and many rely on that: they expect ids to count up from 1 in the order of insertion, and totals
// to hold nothing but their own rows.
class ConsoleStorage : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        std::string why_not;
        m_storage = open_test_storage(GetParam(), m_dir, m_pg, why_not);
        // No storage together with a reason means the backend is not available here, which skips
        // the test. No storage without a reason falls through to the ASSERT and is a failure. In
        // both cases the test body does not run.
        if (!m_storage && !why_not.empty())
            GTEST_SKIP() << why_not;
        ASSERT_TRUE(m_storage);
    }

    // Adds a prize with fixed filler text and returns its id. A helper that returns a value cannot
    // use ASSERT, so a failed insert is recorded by EXPECT, the id becomes 0 and the test runs on.
    RecordId prize(double probability, std::int64_t stock, UnixSeconds expires_at = now + day)
    {
        auto id = m_storage->add_prize(
            { .description = "p", .stock = stock, .probability = probability, .expires_at = expires_at });
        EXPECT_TRUE(id.ok());
        return id.ok() ? id.value() : 0;
    }

    // A prize entry of `user`, won at `won_at` and claimed at `claimed_at`.
    RecordId claimed(RecordId prize_id, std::string const& user, UnixSeconds claimed_at)
    {
        // The roll of 0.0 lands on the first prize that can be drawn, so the caller must make sure
        // that this is `prize_id`, for example by emptying the prizes added before it. The win and
        // the claim share the same time.
        auto won = m_storage->draw(user, 0.0, claimed_at);
        EXPECT_TRUE(won.ok() && won.value() && won.value()->prize_id == prize_id) << user;
        // The EXPECT above does not stop the helper, so the result is tested again before it is
        // dereferenced.
        if (!won.ok() || !won.value())
            return 0;
        // Only the receiver differs from user to user. The e-mail, the mobile number and the
        // address are the same in every claim made here, so a search for one of those matches all
        // of them.
        auto claim = m_storage->claim(user, won.value()->id,
            { .receiver = "收件人 " + user, .email = "a@b.cn", .contact = "139", .address = "地址", .postcode = "1" },
            claimed_at);
        EXPECT_EQ(claim.value().outcome, ClaimOutcome::Accepted);
        return won.value()->id;
    }

    // Members are destroyed from the last to the first: the storage closes before the PostgreSQL
    // database and the directory it was opened on go away. Keep this order when adding a member.
    TempDir m_dir {};
    std::unique_ptr<PgTestDatabase> m_pg {};
    std::unique_ptr<Storage> m_storage {};
};

// Runs a chain of saves on one storage and checks the outcome and the reported sum for each. A
// prize counts towards the sum only while it has stock and has not expired at the time passed in;
// a save that would lift the sum past 1 is refused.
TEST_P(ConsoleStorage, PrizeSavesKeepTheOddsOfPrizesInStockAtMostOne)
{
    RecordId half = prize(0.5, 1);
    prize(0.3, 0); // out of stock: not counted
    prize(0.4, 5, now); // expired at this very second: not counted

    // `odds` is the sum the save reports. For a refused save it is the sum that would have
    // resulted, as 1.01 and 1.2 below show, not the one still in force.
    struct Case {
        char const* name;
        std::optional<RecordId> id;
        NewPrize prize;
        PrizeSaveOutcome outcome;
        double odds;
    };
    // The cases build on each other and must stay in this order. The sum starts at 0.5, the first
    // case makes it 1.0, 0.01 more is refused at 1.01, and the empty and the expired prize leave
    // it at 1.0. Setting `half` to 0.4 gives 0.4 + 0.5 = 0.9, and 0.7 in its place would give 1.2.
    // An id that does not exist reports 0.0.
    Case const cases[] = {
        { "a new one up to exactly 1", {}, { .stock = 1, .probability = 0.5, .expires_at = now + 1 },
            PrizeSaveOutcome::Saved, 1.0 },
        { "one past 1", {}, { .stock = 1, .probability = 0.01, .expires_at = now + 1 }, PrizeSaveOutcome::OddsOverOne,
            1.01 },
        { "no stock, any odds", {}, { .stock = 0, .probability = 0.9, .expires_at = now + 1 }, PrizeSaveOutcome::Saved,
            1.0 },
        { "expired, any odds", {}, { .stock = 9, .probability = 0.9, .expires_at = now }, PrizeSaveOutcome::Saved,
            1.0 },
        { "an edit counts the prize once", half, { .stock = 1, .probability = 0.4, .expires_at = now + 1 },
            PrizeSaveOutcome::Saved, 0.9 },
        { "an edit past 1", half, { .stock = 1, .probability = 0.7, .expires_at = now + 1 },
            PrizeSaveOutcome::OddsOverOne, 1.2 },
        { "no such prize", 9999, { .stock = 1, .probability = 0.1, .expires_at = now + 1 }, PrizeSaveOutcome::NotFound,
            0.0 },
    };
    for (auto const& c : cases) {
        // `now` is the moment against which expiry is judged: a prize ending at now + 1 still
        // counts, one ending at exactly `now` does not.
        auto saved = m_storage->save_prize(c.id, c.prize, now, {});
        ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.error().message;
        EXPECT_EQ(saved.value().outcome, c.outcome) << c.name;
        // The sums are added up from decimals that doubles cannot hold exactly, so they are
        // compared within a tolerance.
        EXPECT_NEAR(saved.value().odds_in_stock, c.odds, 1e-9) << c.name;
    }
    // What was refused left nothing behind: half is at 0.4, and the new ones are the three saved.
    auto prizes = m_storage->catalogue_prizes().value();
    // Three prizes from the helper and the three saved new ones; the refused new one and the edit
    // of id 9999 added no row.
    ASSERT_EQ(prizes.size(), 6u);
    // The exact comparison works here because the stored value was never part of a calculation. It
    // also shows that the refused edit to 0.7 did not overwrite 0.4.
    EXPECT_EQ(prizes[0].prize.probability, 0.4);
    // Asked for separately, the sum agrees with what the saves reported: 0.4 for the edited prize
    // and 0.5 for the first new one.
    EXPECT_NEAR(m_storage->odds_in_stock(now).value(), 0.9, 1e-9);
}

// Bounds the rounding slack of the odds rule from both sides: it must cover an error of about
// 2e-16 and must still refuse an excess of 1e-6.
TEST_P(ConsoleStorage, OddsWrittenInDecimalThatAddUpToOnePassDespiteRounding)
{
    // 0.34 + 0.56 + 0.1 is 1.0000000000000002 in doubles: only the rounding
    // slack lets the third one in.
    for (double p : { 0.34, 0.56, 0.1 }) {
        auto saved = m_storage->save_prize({}, { .stock = 1, .probability = p, .expires_at = now + 1 }, now, {});
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ(saved.value().outcome, PrizeSaveOutcome::Saved) << p;
    }
    // With the sum at 1, one millionth more is a real excess, so widening the slack to that size
    // breaks this check.
    EXPECT_EQ(
        m_storage->save_prize({}, { .stock = 1, .probability = 1e-6, .expires_at = now + 1 }, now, {}).value().outcome,
        PrizeSaveOutcome::OddsOverOne);
}

// Four threads draw from one prize while the main thread sets its stock to 0. A draw that starts
// after the save has returned must not win, and the stock and win count kept by the storage must
// agree with what the threads saw.
TEST_P(ConsoleStorage, StockAndOddsChangesTakeEffectOnTheNextDrawWhileDrawsRun)
{
    // Odds of 1.0 make every draw win while there is stock, and the large stock is there so that
    // it does not run out by itself before the save empties it.
    RecordId id = prize(1.0, 100'000);
    // The odds stay at 1.0, so nothing but the empty stock can stop the wins after this save.
    NewPrize emptied { .description = "p", .stock = 0, .probability = 1.0, .expires_at = now + day };

    // Four users draw without pause; the stock is emptied while they do.
    std::atomic<bool> saved { false };
    std::atomic<bool> stop { false };
    std::atomic<int> wins { 0 };
    std::atomic<int> wins_after_save { 0 };
    std::atomic<int> failures { 0 };
    std::atomic<int> draws_after_save { 0 };
    std::vector<std::thread> drawers;
    for (int t = 0; t < 4; ++t) {
        drawers.emplace_back([&, t] {
            while (!stop) {
                // The flag is read before the draw. A draw that was already running when the save
                // finished may rightly win and counts under `wins`; reading the flag after the
                // draw would book such a win as one after the save.
                bool after = saved;
                auto won = m_storage->draw("user-" + std::to_string(t), 0.0, now);
                // The threads only count. An ASSERT in here would leave the lambda and not the
                // test, so the counters are checked once all threads have ended.
                if (!won.ok())
                    ++failures;
                else if (won.value())
                    ++(after ? wins_after_save : wins);
                if (after)
                    ++draws_after_save;
            }
        });
    }
    // Both waiting loops share this one limit of ten seconds, so a backend that stops winning or
    // drawing fails the checks below and does not hang the run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waiting for 50 wins makes sure the save lands among running draws and not before the threads
    // have started.
    while (wins < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The result is kept and checked after the join. An ASSERT that returned from here would
    // destroy running threads, and destroying a joinable std::thread ends the process.
    auto result = m_storage->save_prize(id, emptied, now, {});
    // Set only after save_prize has returned, since the promise holds from that moment on.
    saved = true;
    // Gives the threads time for at least 40 draws that began after the save, without which a
    // count of zero late wins would prove nothing.
    while (draws_after_save < 40 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    for (auto& t : drawers)
        t.join();

    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().outcome, PrizeSaveOutcome::Saved);
    EXPECT_EQ(failures.load(), 0);
    // This and the next check guard against an empty run: had the time limit cut a wait short,
    // wins_after_save could be 0 merely because hardly anything was drawn.
    EXPECT_GE(wins.load(), 50);
    EXPECT_GE(draws_after_save.load(), 40);
    EXPECT_EQ(wins_after_save.load(), 0);
    // No batch that read the stock before the change wrote it back afterwards.
    EXPECT_EQ(m_storage->stock_of(id).value(), 0);
    // The win count in the catalogue equals the wins handed to the threads, so no win was lost or
    // stored twice during the change.
    EXPECT_EQ(m_storage->catalogue_prize(id).value()->won, wins.load());

    // Stock again, and the very next draw wins it; odds 0, and the next one does not.
    ASSERT_EQ(
        m_storage->save_prize(id, { .stock = 1, .probability = 1.0, .expires_at = now + day }, now, {}).value().outcome,
        PrizeSaveOutcome::Saved);
    // A roll of 0.999 is still under odds of 1.0, so the restocked prize is won at the first
    // attempt, without any delay after the save.
    auto won = m_storage->draw("late", 0.999, now);
    ASSERT_TRUE(won.ok() && won.value());
    EXPECT_EQ(won.value()->prize_id, id);
    ASSERT_EQ(
        m_storage->save_prize(id, { .stock = 5, .probability = 0.0, .expires_at = now + day }, now, {}).value().outcome,
        PrizeSaveOutcome::Saved);
    // The roll must lie strictly below the odds. 0.0 is not below 0.0, so the prize is out of
    // reach even though five are in stock.
    EXPECT_FALSE(m_storage->draw("later", 0.0, now).value());
}

// Checks the filters of the claim list on three claims a day apart, then the marking of a single
// claim, where the first shipping stands and later calls leave its time and note alone.
TEST_P(ConsoleStorage, ClaimsToShipAreFilteredByPrizeAndDayAndMarkedShippedOnce)
{
    // Nine days of validity let the prize outlive the latest claim, which is made at now + 2 days.
    RecordId a = prize(1.0, 10, now + 9 * day);
    RecordId first = claimed(a, "u1", now);
    RecordId second = claimed(a, "u2", now + day);
    // Empties the first prize and sets its odds to 0, so that the roll of 0.0 inside claimed()
    // reaches the second prize. It also frees the odds, as the second prize takes the whole 1.0.
    ASSERT_TRUE(m_storage
                    ->save_prize(
                        a, { .description = "p", .stock = 0, .probability = 0.0, .expires_at = now + 9 * day }, now, {})
                    .ok());
    RecordId b = prize(1.0, 10, now + 9 * day);
    RecordId third = claimed(b, "u3", now + 2 * day);
    auto held = m_storage->draw("u4", 0.0, now).value(); // won, never claimed
    ASSERT_TRUE(held);

    // Returns the ids in the order in which the storage lists them, so the comparisons below check
    // the order as well as the selection.
    auto ids = [&](ClaimFilter const& filter) {
        std::vector<RecordId> out;
        auto claims = m_storage->claims_to_ship(filter);
        for (auto const& c : claims.value())
            out.push_back(c.id);
        return out;
    };
    // Rounds down to midnight UTC, 1'699'920'000. The three claims lie 80'000 seconds into this
    // day and the two following ones.
    UnixSeconds today = now / day * day;
    EXPECT_EQ(ids({}), (std::vector<RecordId> { first, second, third }));
    EXPECT_EQ(ids({ .prize_id = a }), (std::vector<RecordId> { first, second }));
    EXPECT_EQ(ids({ .prize_id = b }), (std::vector<RecordId> { third }));
    // The bound is 1'700'006'400. The first claim, at 1'700'000'000, is before it; the second, at
    // 1'700'086'400, and the third come after it. As `until`, the same bound keeps the first
    // alone.
    EXPECT_EQ(ids({ .from = today + day }), (std::vector<RecordId> { second, third }));
    EXPECT_EQ(ids({ .until = today + day }), (std::vector<RecordId> { first }));
    // All three conditions must hold together: the prize leaves out the third claim, `from` the
    // first, and the second lies inside the one-day window.
    EXPECT_EQ(
        ids({ .prize_id = a, .from = today + day, .until = today + 2 * day }), (std::vector<RecordId> { second }));

    auto claims = m_storage->claims_to_ship({ .prize_id = b }).value();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].user, "u3");
    EXPECT_EQ(claims[0].details.receiver, "收件人 u3");
    EXPECT_EQ(claims[0].redeemed_at, now + 2 * day);
    EXPECT_FALSE(claims[0].shipped_at);

    // One answer for each state a claim can be in. A second call is told that the claim has been
    // shipped, and an entry that was won but never claimed gets the same NotFound as an unknown
    // id.
    EXPECT_EQ(m_storage->mark_shipped(third, "顺丰 SF1", now + 3 * day).value(), ShipOutcome::Shipped);
    EXPECT_EQ(m_storage->mark_shipped(third, "again", now + 4 * day).value(), ShipOutcome::AlreadyShipped);
    EXPECT_EQ(m_storage->mark_shipped(held->id, "x", now).value(), ShipOutcome::NotFound);
    EXPECT_EQ(m_storage->mark_shipped(9999, "x", now).value(), ShipOutcome::NotFound);
    // Without a `state` the filter keeps shipped claims in the list, which is why the claim can be
    // read back here. Its time and note are those of the first call, not "again" and now + 4 days.
    claims = m_storage->claims_to_ship({ .prize_id = b }).value();
    EXPECT_EQ(claims[0].shipped_at, now + 3 * day);
    EXPECT_EQ(claims[0].ship_note, "顺丰 SF1");
}

// A claim does not carry its own copy of the prize's name. The lists and the mail queue show the
// name the prize has when they are read, while the user's own list keeps showing the description.
TEST_P(ConsoleStorage, APrizesShortNameIsKeptAndNamesItsClaims)
{
    auto added = m_storage->save_prize(std::nullopt,
        { .description = "蓝牙音箱一台\n快递寄出",
            .short_name = "音箱",
            .stock = 5,
            .probability = 0.5,
            .expires_at = now + day },
        now, {});
    ASSERT_TRUE(added.ok());
    RecordId named = added.value().id;
    // Added second with the other half of the odds, so a roll of 0.0 still lands on the prize with
    // the short name.
    RecordId plain = prize(0.5, 5); // description "p", no short name
    EXPECT_EQ(m_storage->catalogue_prize(named).value()->prize.short_name, "音箱");
    EXPECT_EQ(m_storage->catalogue_prize(named).value()->prize.description, "蓝牙音箱一台\n快递寄出");
    EXPECT_EQ(m_storage->catalogue_prizes().value().at(1).prize.short_name, "");
    RecordId a = claimed(named, "u1", now);
    // Takes the second prize out of stock first. With its 0.5 still counted, raising the other
    // prize to 1.0 in the next save would make 1.5 and be refused.
    ASSERT_TRUE(m_storage
                    ->save_prize(
                        plain, { .description = "p", .stock = 0, .probability = 0.5, .expires_at = now + day }, now, {})
                    .ok());
    // The renaming happens after the win and the claim, so the checks below can tell a name looked
    // up on reading from one stored with the claim.
    ASSERT_TRUE(m_storage
                    ->save_prize(named,
                        { .description = "音箱",
                            .short_name = "新音箱",
                            .stock = 5,
                            .probability = 1.0,
                            .expires_at = now + day },
                        now, {})
                    .ok());
    EXPECT_EQ(m_storage->catalogue_prize(named).value()->prize.short_name, "新音箱");
    auto claims = m_storage->claims_to_ship({}).value();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].id, a);
    EXPECT_EQ(claims[0].prize_text, "新音箱");
    // The claim made above is waiting in the mail queue, and the queue also shows the name after
    // the edit.
    EXPECT_EQ(m_storage->mail_queue(1).value().at(0).prize_text, "新音箱");
    // The app still gets the description.
    EXPECT_EQ(m_storage->prizes_of("u1").value().at(0).text, "音箱");
}

// Pausing takes a prize out of both the draw and the sum of odds. Resuming puts it back into both,
// so it is subject to the odds rule and can be refused.
TEST_P(ConsoleStorage, APausedPrizeIsNeverDrawnKeepsItsStockAndLeavesTheOddsCheck)
{
    // Each call writes all fields, including a stock of 4, so an edit through this helper also
    // sets the stock back to 4.
    auto save = [&](std::optional<RecordId> id, double probability, bool paused) {
        return m_storage
            ->save_prize(id,
                { .description = "p",
                    .stock = 4,
                    .probability = probability,
                    .expires_at = now + day,
                    .paused = paused },
                now, {})
            .value();
    };
    PrizeSave paused = save(std::nullopt, 0.6, true);
    ASSERT_EQ(paused.outcome, PrizeSaveOutcome::Saved);
    EXPECT_EQ(paused.odds_in_stock, 0.0) << "a paused prize counts for nothing";
    EXPECT_TRUE(m_storage->catalogue_prize(paused.id).value()->prize.paused);
    // All three rolls lie below 0.6 and would win if the prize were not paused.
    for (double roll : { 0.0, 0.3, 0.59 })
        EXPECT_FALSE(m_storage->draw("u", roll, now).value()) << roll;
    EXPECT_EQ(m_storage->stock_of(paused.id).value(), 4);

    // 0.6 fits next to the paused 0.6, because the paused one adds nothing to the sum.
    PrizeSave other = save(std::nullopt, 0.6, false);
    EXPECT_EQ(other.outcome, PrizeSaveOutcome::Saved);
    EXPECT_DOUBLE_EQ(m_storage->odds_in_stock(now).value(), 0.6);
    // Resuming would make 0.6 + 0.6 = 1.2. The save is refused as a whole, so the prize is still
    // paused afterwards.
    PrizeSave resumed = save(paused.id, 0.6, false);
    EXPECT_EQ(resumed.outcome, PrizeSaveOutcome::OddsOverOne) << "back in the draw, it would pass 1";
    EXPECT_DOUBLE_EQ(resumed.odds_in_stock, 1.2);
    EXPECT_TRUE(m_storage->catalogue_prize(paused.id).value()->prize.paused);
    // Lowering the other prize to 0.4 makes room: 0.4 + 0.6 is exactly 1, and the same attempt to
    // resume now succeeds.
    ASSERT_EQ(save(other.id, 0.4, false).outcome, PrizeSaveOutcome::Saved);
    ASSERT_EQ(save(paused.id, 0.6, false).outcome, PrizeSaveOutcome::Saved);
    auto won = m_storage->draw("u", 0.0, now).value();
    ASSERT_TRUE(won);
    // The resumed prize was added first, so the roll of 0.0 lands on it again.
    EXPECT_EQ(won->prize_id, paused.id);
    // The last save had set the stock to 4, and the draw took one.
    EXPECT_EQ(m_storage->stock_of(paused.id).value(), 3);
}

// Removing is refused once an entry refers to the prize, so that a winner's entry never loses its
// prize. A prize nobody won goes at the first call, and a second call no longer finds it.
TEST_P(ConsoleStorage, APrizeIsRemovedOnlyWhenNobodyEverWonIt)
{
    RecordId won = prize(0.5, 5);
    RecordId fresh = prize(0.5, 5);
    // The two prizes hold 0.5 each. The roll of 0.0 falls on the first, which leaves the second
    // without a winner.
    ASSERT_TRUE(m_storage->draw("u", 0.0, now).value());
    EXPECT_EQ(m_storage->remove_prize(won, {}).value(), PrizeRemoval::Won);
    EXPECT_EQ(m_storage->remove_prize(9999, {}).value(), PrizeRemoval::NotFound);
    EXPECT_EQ(m_storage->remove_prize(fresh, {}).value(), PrizeRemoval::Removed);
    EXPECT_EQ(m_storage->remove_prize(fresh, {}).value(), PrizeRemoval::NotFound);
    auto prizes = m_storage->catalogue_prizes().value();
    ASSERT_EQ(prizes.size(), 1u);
    EXPECT_EQ(prizes[0].id, won);
    // The refused removal left the user's entry in place.
    EXPECT_EQ(m_storage->prizes_of("u").value().size(), 1u);
}

// Counts draws, wins, logins and claims in intervals given by their bounds, with events on the
// first and last second of an hour, then the same draws per user and per prize. Lost draws must be
// counted just as exactly as those that are stored with an entry.
TEST_P(ConsoleStorage, NumbersPerHourOfAZoneAtAQuarterPastCountEveryDrawExactly)
{
    // Asia/Kathmandu is at +05:45: its hours begin at a quarter past the UTC
    // hour. `now` (22:13:20 UTC) is 03:58:20 there, in the hour from 21:15 UTC.
    UnixSeconds const bounds[] = { 1'699'996'500, 1'700'000'100, 1'700'003'700, 1'700'007'300 };
    // Four bounds make three hours, each with its first second included and its end left to the
    // next. 1'700'000'099 therefore belongs to the first hour and 1'700'000'100 to the second.
    RecordId half = prize(0.5, 10, now + 9 * day);
    // The first draw goes through a batch (no bound is known yet), and so do
    // those that can win; the others lose in memory. Both are counted.
    RecordId won = m_storage->draw("u", 0.1, 1'699'996'500).value()->id; // the hour's first second
    // The prize covers the rolls below 0.5, so 0.9, 0.7 and 0.95 lose while 0.1 and 0.2 win.
    EXPECT_FALSE(m_storage->draw("u", 0.9, 1'699'996'501).value());
    EXPECT_FALSE(m_storage->draw("v", 0.7, 1'699'998'000).value());
    EXPECT_FALSE(m_storage->draw("u", 0.9, 1'700'000'099).value()); // its last second
    EXPECT_FALSE(m_storage->draw("u", 0.9, 1'699'996'499).value()); // the hour before
    EXPECT_TRUE(m_storage->draw("u", 0.2, 1'700'000'100).value()); // the next hour's first second
    EXPECT_FALSE(m_storage->draw("v", 0.95, 1'700'000'100).value());
    // Three logins: one second before the first bound, in the last second of the first hour and in
    // the first second of the second. Only the last two fall inside the bounds.
    ASSERT_TRUE(m_storage->record_session("u", SessionEvent::Login, "1", 1'699'996'499).ok());
    ASSERT_TRUE(m_storage->record_session("u", SessionEvent::Login, "1", 1'700'000'099).ok());
    ASSERT_TRUE(m_storage->record_session("u", SessionEvent::Login, "1", 1'700'000'100).ok());
    // Claimed two hours after the win, on the first second of the third hour. A claim counts in
    // the hour in which it is made, a win in the hour of its draw.
    ASSERT_EQ(m_storage
                  ->claim("u", won, { .receiver = "r", .email = "e", .contact = "c", .address = "a", .postcode = "p" },
                      1'700'003'700)
                  .value()
                  .outcome,
        ClaimOutcome::Accepted);

    // An hour in which nobody drew still gets a row, so the answer has one row for each pair of
    // neighbouring bounds.
    auto hours = m_storage->numbers_between(bounds);
    ASSERT_TRUE(hours.ok()) << hours.error().message;
    ASSERT_EQ(hours.value().size(), 3u);
    auto row = [](DayNumbers const& d) {
        return std::vector<std::int64_t> { d.day, d.draws, d.wins, d.logins, d.claims };
    };
    // Four draws fall in this hour: at its first second, one second later, at 1'699'998'000 and at
    // its last second. The first of them won. The draw at 1'699'996'499 is in no row.
    EXPECT_EQ(row(hours.value()[0]), (std::vector<std::int64_t> { 1'699'996'500, 4, 1, 1, 0 }));
    EXPECT_EQ(row(hours.value()[1]), (std::vector<std::int64_t> { 1'700'000'100, 2, 1, 1, 0 }));
    EXPECT_EQ(row(hours.value()[2]), (std::vector<std::int64_t> { 1'700'003'700, 0, 0, 0, 1 }));

    // The same draws for each user, and the draws that could win the prize.
    auto of_u = m_storage->draws_of("u", bounds).value();
    ASSERT_EQ(of_u.size(), 3u);
    // Three of the four draws of that hour are by this user, the other is by "v". The numbers per
    // user hold draws and wins only: the login of this hour stays 0 here.
    EXPECT_EQ(row(of_u[0]), (std::vector<std::int64_t> { 1'699'996'500, 3, 1, 0, 0 }));
    EXPECT_EQ(row(of_u[1]), (std::vector<std::int64_t> { 1'700'000'100, 1, 1, 0, 0 }));
    auto of_v = m_storage->draws_of("v", bounds).value();
    EXPECT_EQ(of_v[0].draws, 1);
    EXPECT_EQ(of_v[1].draws, 1);
    // A user who never drew gets rows of zeros and not an empty list.
    EXPECT_EQ(m_storage->draws_of("w", bounds).value()[0].draws, 0);
    auto chances = m_storage->prize_draws().value();
    ASSERT_EQ(chances.size(), 1u);
    EXPECT_EQ(chances[0].prize_id, half);
    // Counted without any time bounds: the six draws in the hours above and the one before them,
    // all made while the prize could be won.
    EXPECT_EQ(chances[0].draws, 7);
}

// The search covers the identifier and the texts of a user's claims. The users come in here by
// different ways: a claim, a win, session reports and a filled basket.
TEST_P(ConsoleStorage, UsersAreFoundByIdentifierOrByTheirClaimsDetails)
{
    RecordId a = prize(1.0, 10);
    claimed(a, "device-Alpha", now); // receiver "收件人 device-Alpha", e-mail a@b.cn, mobile 139
    ASSERT_TRUE(m_storage->draw("device-beta", 0.0, now).ok()); // won, never claimed
    ASSERT_TRUE(m_storage->record_session("gamma", SessionEvent::Login, "1", now + 5).ok());
    ASSERT_TRUE(m_storage->record_session("gamma", SessionEvent::Logout, "1", now + 9).ok());
    ASSERT_TRUE(m_storage->add_content({ .group = 1, .title = "t" }).ok());
    ASSERT_TRUE(m_storage->fill_from_group("delta", 1, now).ok());

    // Asks for a page of 100, far more than the users made here, so a missing name means that it
    // was not found and not that the page ended.
    auto found = [&](std::string_view needle) {
        std::vector<std::string> users;
        auto result = m_storage->find_users(needle, { .size = 100 });
        EXPECT_TRUE(result.ok());
        for (auto const& u : result.value().rows)
            users.push_back(u.user);
        return users;
    };
    using V = std::vector<std::string>;
    // An empty search lists everyone in the order of the identifiers' bytes: "del" comes before
    // "dev", and the capital A before the small b.
    EXPECT_EQ(found(""), (V { "delta", "device-Alpha", "device-beta", "gamma" }));
    EXPECT_EQ(found("device"), (V { "device-Alpha", "device-beta" }));
    // The needle holds text that stands only in the receiver of the claim, so a match on the
    // identifier cannot explain the result.
    EXPECT_EQ(found("收件人 device-A"), (V { "device-Alpha" })) << "by a claim's receiver";
    EXPECT_EQ(found("a@b.cn"), (V { "device-Alpha" })) << "by a claim's e-mail";
    EXPECT_EQ(found("139"), (V { "device-Alpha" })) << "by a claim's mobile number";
    EXPECT_EQ(found("nobody"), V {});
    EXPECT_EQ(m_storage->find_users("", { .size = 2 }).value().rows.size(), 2u);

    // Indexes follow the order checked above: 0 is delta, 1 device-Alpha, 2 device-beta and 3
    // gamma. `prizes` counts wins whether or not they were claimed, `claims` only the claimed
    // ones, which is why device-beta has 1 and 0.
    auto all = m_storage->find_users("", { .size = 100 }).value().rows;
    EXPECT_EQ(all[1].basket_entries, 0);
    EXPECT_EQ(all[1].prizes, 1);
    EXPECT_EQ(all[1].claims, 1);
    EXPECT_EQ(all[2].prizes, 1);
    EXPECT_EQ(all[2].claims, 0);
    // The latest report counts whichever kind it is: the logout at now + 9 replaces the login at
    // now + 5. A user without any report has no value.
    EXPECT_EQ(all[3].last_report, std::optional<UnixSeconds>(now + 9));
    EXPECT_EQ(all[0].last_report, std::nullopt);
    EXPECT_EQ(all[0].basket_entries, 1);
}

// ship_claims takes a list of orders and answers with one outcome per order, but it saves either
// all of them or none. Each refused list is followed by a look at the claims to prove that nothing
// was written.
TEST_P(ConsoleStorage, ShippingInABatchIsAllOrNothingAndNamesWhoShipped)
{
    RecordId a = prize(1.0, 10, now + 9 * day);
    RecordId first = claimed(a, "u1", now);
    RecordId second = claimed(a, "u2", now);
    RecordId done = claimed(a, "u3", now);
    auto held = m_storage->draw("u4", 0.0, now).value(); // won, never claimed
    ASSERT_TRUE(held);
    // Shipped through the older single call, which is given no operator. This claim is the already
    // shipped one in the cases and shows below what a claim looks like with no name kept.
    ASSERT_EQ(m_storage->mark_shipped(done, "earlier", now).value(), ShipOutcome::Shipped);

    auto shipped_of = [&](RecordId id) {
        auto claims = m_storage->claims_to_ship({});
        for (auto const& c : claims.value()) {
            if (c.id == id)
                return c;
        }
        // Records the failure and returns an empty claim, so that the caller's comparisons fail as
        // well without a crash.
        ADD_FAILURE() << "no claim " << id;
        return ClaimToShip {};
    };
    using O = ShipOutcome;
    // `save` false asks for a check only: the outcomes are worked out and nothing is stored.
    struct Case {
        char const* name;
        std::vector<ShipOrder> orders;
        bool save;
        std::vector<ShipOutcome> outcomes;
    };
    // An outcome of Shipped says that this order by itself could be shipped, not that it was
    // saved: it is also returned next to a neighbour that stops the whole list, and by a mere
    // check. When a claim is named twice, the first mention keeps Shipped and the later one
    // becomes Repeated.
    Case const refused[] = {
        { "one already shipped", { { first, "SF1" }, { done, "SF2" } }, true, { O::Shipped, O::AlreadyShipped } },
        { "one held, not claimed", { { held->id, "SF1" }, { second, "SF2" } }, true, { O::NotFound, O::Shipped } },
        { "one unknown", { { first, "SF1" }, { 9999, "SF2" } }, true, { O::Shipped, O::NotFound } },
        { "one named twice", { { first, "SF1" }, { second, "SF2" }, { first, "SF3" } }, true,
            { O::Shipped, O::Shipped, O::Repeated } },
        { "all fine, only checked", { { first, "SF1" }, { second, "SF2" } }, false, { O::Shipped, O::Shipped } },
    };
    // The cases can share `first` and `second` only because none of them saves anything; one that
    // did would change the outcomes of those after it.
    for (auto const& c : refused) {
        auto outcomes = m_storage->ship_claims(c.orders, "运营甲", now + day, c.save, {});
        ASSERT_TRUE(outcomes.ok()) << c.name << ": " << outcomes.error().message;
        EXPECT_EQ(outcomes.value(), c.outcomes) << c.name;
        EXPECT_FALSE(shipped_of(first).shipped_at) << c.name << ": nothing was saved";
        EXPECT_FALSE(shipped_of(second).shipped_at) << c.name << ": nothing was saved";
    }

    // The same two claims as in the last case, now saved, each with its own note and both with the
    // operator's name and the same time.
    auto saved = m_storage->ship_claims({ { first, "顺丰 SF1" }, { second, "EMS 2" } }, "运营甲", now + day, true, {});
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value(), (std::vector<ShipOutcome> { O::Shipped, O::Shipped }));
    ClaimToShip one = shipped_of(first);
    EXPECT_EQ(one.shipped_at, now + day);
    EXPECT_EQ(one.ship_note, "顺丰 SF1");
    EXPECT_EQ(one.shipped_by, "运营甲");
    EXPECT_EQ(shipped_of(second).ship_note, "EMS 2");
    EXPECT_EQ(shipped_of(done).shipped_by, "") << "marked before who shipped was kept";
    EXPECT_EQ(shipped_of(done).ship_note, "earlier");
}

// The same events are counted by the days of Asia/Shanghai and then by those of UTC. The caller
// passes the bounds, so the storage itself needs no knowledge of time zones.
TEST_P(ConsoleStorage, NumbersPerDayFollowTheDaysOfTheZone)
{
    // Asia/Shanghai's days begin at 16:00 UTC: 2023-11-14, 15 and 16 there.
    UnixSeconds const shanghai[] = { 1'699'891'200, 1'699'977'600, 1'700'064'000, 1'700'150'400 };
    RecordId a = prize(0.5, 10, now + 9 * day);
    // 23:59:59 on the 14th in Shanghai, which is the 14th in UTC as `now` is.
    EXPECT_FALSE(m_storage->draw("u0", 0.9, 1'699'977'599).value());
    // A login one second before midnight in Shanghai, so it must not slip into the 15th.
    ASSERT_TRUE(m_storage->record_session("u9", SessionEvent::Login, "1", 1'699'977'599).ok());
    // The 15th: three draws, one win (claimed on the 16th); two logins and a logout.
    RecordId won = m_storage->draw("u1", 0.1, now).value()->id;
    EXPECT_FALSE(m_storage->draw("u2", 0.9, now).value());
    EXPECT_FALSE(m_storage->draw("u3", 0.7, 1'699'977'600).value()); // its first second
    ASSERT_TRUE(m_storage->record_session("u1", SessionEvent::Login, "1", now).ok());
    ASSERT_TRUE(m_storage->record_session("u2", SessionEvent::Login, "1", now).ok());
    // A logout on the same day, which must not raise the number of logins.
    ASSERT_TRUE(m_storage->record_session("u1", SessionEvent::Logout, "1", now).ok());
    // The 16th: the claim and one winning draw at its first second.
    ASSERT_EQ(
        m_storage->claim("u1", won, { .receiver = "r", .contact = "1", .address = "a", .postcode = "p" }, now + day)
            .value()
            .outcome,
        ClaimOutcome::Accepted);
    EXPECT_TRUE(m_storage->draw("u4", 0.2, 1'700'064'000).value());
    (void)a;

    auto numbers = m_storage->numbers_between(shanghai);
    // Three whole days lie between the four bounds.
    ASSERT_TRUE(numbers.ok()) << numbers.error().message;
    auto const& days = numbers.value();
    ASSERT_EQ(days.size(), 3u);
    auto row = [](DayNumbers const& d) { return std::vector<std::int64_t> { d.draws, d.wins, d.logins, d.claims }; };
    EXPECT_EQ(days[0].day, 1'699'891'200);
    // For the 14th only the losing draw at 23:59:59 and the login in that same second are left.
    EXPECT_EQ(row(days[0]), (std::vector<std::int64_t> { 1, 0, 1, 0 }));
    EXPECT_EQ(days[1].day, 1'699'977'600);
    // The draws are the two at `now` and the one on the day's first second. Two logins count, the
    // logout does not, and the claim belongs to the next day.
    EXPECT_EQ(row(days[1]), (std::vector<std::int64_t> { 3, 1, 2, 0 }));
    // The win at 1'700'064'000, the first second of the 16th, and the claim at 1'700'086'400 of
    // the prize won the day before.
    EXPECT_EQ(row(days[2]), (std::vector<std::int64_t> { 1, 1, 0, 1 }));
    // By UTC's days the draws on both sides of Shanghai's midnight share the 14th.
    UnixSeconds const utc[] = { 1'699'920'000, 1'700'006'400 };
    // From 1'699'920'000 to 1'700'006'400 there are the draw of 23:59:59 in Shanghai and the three
    // of its 15th, which makes four, and likewise 1 + 2 = 3 logins. The last win and the claim
    // come later.
    EXPECT_EQ(row(m_storage->numbers_between(utc).value()[0]), (std::vector<std::int64_t> { 4, 1, 3, 0 }));
    // A single bound encloses no interval, so the answer is an empty list and not an error.
    EXPECT_TRUE(m_storage->numbers_between(std::span(shanghai, 1)).value().empty());
}

// Edits and removals of catalogue items, and how baskets follow them: the catalogue counts the
// basket entries per item, and removing an item takes its entries along.
TEST_P(ConsoleStorage, CatalogueEditsAndBasketCounts)
{
    RecordId sky = m_storage->add_content({ .group = 2, .title = "星空" }).value();
    RecordId sea = m_storage->add_content({ .group = 2, .title = "大海" }).value();
    ASSERT_TRUE(m_storage->fill_from_group("u1", 2, now).ok());
    ASSERT_TRUE(m_storage->fill_from_group("u2", 2, now).ok());
    ASSERT_TRUE(m_storage->catch_random("u3", 0.0, now).ok()); // the first item by id: sky

    auto items = m_storage->catalogue_contents().value();
    ASSERT_EQ(items.size(), 2u);
    // Both fills put the two items of group 2 into a basket, and the third user caught the first
    // item alone: 3 and 2.
    EXPECT_EQ(items[0].baskets, 3);
    EXPECT_EQ(items[1].baskets, 2);

    EXPECT_TRUE(
        m_storage->save_content(sea, { .group = 4, .title = "海", .source = "s", .text = "t", .kind = 3 }, {}).value());
    auto sea_now = m_storage->catalogue_content(sea).value();
    ASSERT_TRUE(sea_now);
    EXPECT_EQ(sea_now->item.group, 4);
    EXPECT_EQ(sea_now->item.title, "海");
    EXPECT_EQ(sea_now->item.kind, 3);
    // An unknown id is an ordinary answer without a value, while a group outside 1 to 5 is an
    // error of the call. The next line checks the second kind, so the two must stay
    // distinguishable.
    EXPECT_FALSE(m_storage->save_content(9999, { .group = 1, .title = "x" }, {}).value());
    EXPECT_FALSE(m_storage->save_content(sea, { .group = 6, .title = "x" }, {}).ok());

    EXPECT_TRUE(m_storage->remove_content(sky, {}).value());
    // A second removal is no error either; it answers that there was nothing to remove.
    EXPECT_FALSE(m_storage->remove_content(sky, {}).value());
    // The third user had caught only the removed item and is left with an empty basket; the first
    // still has the other item of the group.
    EXPECT_EQ(m_storage->basket_contents("u3").value().size(), 0u);
    EXPECT_EQ(m_storage->basket_contents("u1").value().size(), 1u);
    EXPECT_FALSE(m_storage->catalogue_content(sky).value());
}

// Setting an operator again replaces the hash, an unknown name has none, and names are told apart
// by upper and lower case.
TEST_P(ConsoleStorage, OperatorsKeepOneHashEach)
{
    EXPECT_FALSE(m_storage->operator_password("ops").value());
    ASSERT_TRUE(m_storage->set_operator("ops", "$argon2id$one").ok());
    ASSERT_TRUE(m_storage->set_operator("ops", "$argon2id$two").ok());
    EXPECT_EQ(m_storage->operator_password("ops").value(), "$argon2id$two");
    EXPECT_FALSE(m_storage->operator_password("OPS").value());
}

// Failures are counted over one minute, for the account and for the address separately. The limit
// takes the time as an argument, so the test moves through the minute without waiting.
TEST_P(ConsoleStorage, SignInFailuresCountPerAccountAndPerAddressWithinAMinute)
{
    admin::SignInLimit limit(*m_storage);
    UnixSeconds t = 1'000'000;
    // Five attempts are let through, each asked about before its failure is recorded, at t to t +
    // 4. The sixth, at t + 5, is the first to be refused.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(limit.allows("ops", "10.0.0.1", t + i).value()) << i;
        ASSERT_TRUE(limit.failed("ops", "10.0.0.1", t + i).ok());
    }
    EXPECT_FALSE(limit.allows("ops", "10.0.0.1", t + 5).value());
    // The address is held for any account.
    EXPECT_FALSE(limit.allows("other", "10.0.0.1", t + 5).value());
    EXPECT_TRUE(limit.allows("other", "10.0.0.2", t + 5).value());
    // The account is slowed, not locked: an address without a failure is
    // checked, once; after its failure it waits like the others.
    EXPECT_TRUE(limit.allows("ops", "10.0.0.2", t + 5).value());
    // This sixth failure of the account is the first from its address, and it ends the one free
    // attempt that this address had.
    ASSERT_TRUE(limit.failed("ops", "10.0.0.2", t + 5).ok());
    EXPECT_FALSE(limit.allows("ops", "10.0.0.2", t + 6).value());
    EXPECT_TRUE(limit.allows("other", "10.0.0.2", t + 6).value()) << "one failure slows only the guessed account";
    // Another address with no failure of its own still gets its first attempt, so failures made
    // from elsewhere cannot shut the owner of the account out.
    EXPECT_TRUE(limit.allows("ops", "10.0.0.3", t + 6).value());
    // Failures at t … t + 5: at t + 60 five are under a minute old, at t + 61 four.
    EXPECT_FALSE(limit.allows("ops", "10.0.0.2", t + 60).value());
    // Of the six failures of the account, those at t and t + 1 have dropped out by now. Four are
    // left, under the limit of five, so even an address that has failed is let through again.
    EXPECT_TRUE(limit.allows("ops", "10.0.0.2", t + 61).value());

    // A good password clears the account, not the address.
    ASSERT_TRUE(limit.succeeded("ops").ok());
    // The clock is set back to t + 30, where all six failures would still be under a minute old.
    // The account passes only because its failures were cleared, while the five of the first
    // address still hold back any other account.
    EXPECT_TRUE(limit.allows("ops", "10.0.0.2", t + 30).value());
    EXPECT_FALSE(limit.allows("someone", "10.0.0.1", t + 30).value());
    // Account names are kept as bytes, whatever they are.
    std::string odd("\xFF\0x", 3);
    // The name holds a zero byte, kept by the explicit length of 3. Five failures from one address
    // and one from a second put the account over its limit and use up the free attempt of the
    // second address.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(limit.failed(odd, "10.0.0.7", t + 100).ok());
    ASSERT_TRUE(limit.failed(odd, "10.0.0.8", t + 100).ok());
    EXPECT_FALSE(limit.allows(odd, "10.0.0.8", t + 100).value());
    // This name differs from the other only after the zero byte. If names were cut there, both
    // would share one count and this attempt would be refused.
    EXPECT_TRUE(limit.allows(std::string("\xFF\0y", 3), "10.0.0.8", t + 100).value());
}

// Follows a session through its life: opened, used from two tables, given a notice, left idle and
// closed. A successful use restarts the idle time of 1800 seconds, so the times below build on
// each other.
TEST_P(ConsoleStorage, SessionsEndAfterTheIdleTimeAndAreStoredUnderTheirTokensHash)
{
    admin::SessionTable sessions(*m_storage, 1800);
    auto opened = sessions.open("运营", now);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto const& s = opened.value();
    EXPECT_EQ(s.token.size(), 64u);
    EXPECT_EQ(s.csrf.size(), 64u);
    EXPECT_NE(s.token, s.csrf);

    // Another table on the same storage (another server) knows it.
    admin::SessionTable elsewhere(*m_storage, 1800);
    // One second before the idle time would have run out. This use through the other table
    // restarts it for both, since the state is in the storage and not in the table.
    auto used = elsewhere.use(s.token, now + 1799).value();
    ASSERT_TRUE(used);
    EXPECT_EQ(used->account, "运营");
    EXPECT_EQ(used->csrf, s.csrf);
    // A notice is handed over once.
    ASSERT_TRUE(sessions.leave_notice(s.token, "已保存").ok());
    // Without the use at now + 1799 the session would have ended by now. Reading the notice also
    // removes it, so the use one second later finds none; that use, at now + 1801, is the last
    // successful one.
    EXPECT_EQ(sessions.use(s.token, now + 1800).value()->notice, "已保存");
    EXPECT_EQ(sessions.use(s.token, now + 1801).value()->notice, "");
    // The stored key is the hash: the token's hash is no token.
    EXPECT_FALSE(sessions.use(admin::token_hash(s.token), now + 1802).value());
    // Half an hour unused ends it for good.
    EXPECT_FALSE(sessions.use(s.token, now + 1801 + 1800).value());
    // The attempt one second earlier came exactly 1800 seconds after the last use and was refused.
    // Had it restarted the idle time all the same, this one would succeed.
    EXPECT_FALSE(sessions.use(s.token, now + 1801 + 1801).value());

    auto second = sessions.open("运营", now).value();
    // Closed while still well inside its idle time, so the refusal at now + 1 can only come from
    // the closing.
    ASSERT_TRUE(sessions.close(second.token).ok());
    EXPECT_FALSE(sessions.use(second.token, now + 1).value());
    // The published SHA-256 test value for "abc", in lower-case hex. Sessions are stored under
    // this hash, so changing the function would make every session already stored unreachable.
    EXPECT_EQ(admin::token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every insert into the audit trail fails from now on (or works again),
// whoever writes it: a trigger in the database itself.
void refuse_audit(Backend backend, TempDir const& dir, PgTestDatabase* pg, bool refuse)
{
    // PostgreSQL needs a function for the trigger to call, and dropping the trigger leaves that
    // function behind. One database can therefore go through refusing and allowing only once, as a
    // second CREATE FUNCTION would fail.
    if (backend == Backend::Postgres) {
        ASSERT_TRUE(pg);
        ASSERT_TRUE(pg->execute(refuse ? "CREATE FUNCTION refuse_audit() RETURNS trigger LANGUAGE plpgsql AS "
                                         "$$BEGIN RAISE EXCEPTION 'the audit trail is refused'; END$$; "
                                         "CREATE TRIGGER audit_refused BEFORE INSERT ON audit_log "
                                         "FOR EACH ROW EXECUTE FUNCTION refuse_audit()"
                                       : "DROP TRIGGER audit_refused ON audit_log"));
        return;
    }
    // Uses the database file of the fixture's storage while that storage is open. RAISE(ABORT)
    // undoes only the failing insert and leaves the surrounding transaction open, so it is up to
    // the storage to roll back the change that came with it.
    run_sql((dir.path() / "test.db").string(),
        refuse ? "CREATE TRIGGER audit_refused BEFORE INSERT ON audit_log "
                 "BEGIN SELECT RAISE(ABORT, 'the audit trail is refused'); END"
               : "DROP TRIGGER audit_refused");
}

// A user is listed after the first draw, win, basket entry or report, and stays listed when the
// entries are gone. Further activity of the same user does not add a second row.
TEST_P(ConsoleStorage, AUserWhoOnlyDrewIsListedAndAUserWhoseEntriesWentStays)
{
    prize(0.5, 1);
    ASSERT_FALSE(m_storage->draw("only-drew", 0.9, now).value()); // a roll past the odds wins nothing
    ASSERT_TRUE(m_storage->draw("winner", 0.1, now + 1).value());
    ASSERT_TRUE(m_storage->add_content({ .group = 2, .title = "t" }).ok());
    // This user's only basket entry is removed again right away, which leaves nothing but the
    // user.
    auto gone = m_storage->fill_from_group("left", 2, now + 2).value();
    ASSERT_TRUE(m_storage->remove_from_basket("left", gone.at(0).id).value());
    ASSERT_TRUE(m_storage->record_session("reporter", SessionEvent::Login, "1", now + 3).ok());
    ASSERT_TRUE(m_storage->catch_random("caught", 0.0, now + 4).value());

    auto found = [&](std::string_view needle) {
        std::vector<std::string> users;
        auto result = m_storage->find_users(needle, { .size = 100 });
        EXPECT_TRUE(result.ok());
        for (auto const& u : result.value().rows)
            users.push_back(u.user);
        return users;
    };
    using V = std::vector<std::string>;
    // All five users, one for each way of becoming known, in the order of their identifiers.
    EXPECT_EQ(found(""), (V { "caught", "left", "only-drew", "reporter", "winner" }));
    EXPECT_EQ(found("drew"), (V { "only-drew" }));
    // Pages count from 1. Page 2 with two rows holds the third and fourth of the five users, while
    // `total` counts all of them, not just the rows returned.
    auto second = m_storage->find_users("", { .page = 2, .size = 2 }).value();
    EXPECT_EQ(second.total, 5);
    EXPECT_EQ(second.page, 2);
    ASSERT_EQ(second.rows.size(), 2u);
    EXPECT_EQ(second.rows[0].user, "only-drew");
    // A losing draw leaves no entry of any kind, so every number of this user is zero although the
    // user is listed.
    EXPECT_EQ(second.rows[0].basket_entries, 0);
    EXPECT_EQ(second.rows[0].prizes, 0);
    EXPECT_EQ(second.rows[0].last_report, std::nullopt);
    EXPECT_EQ(second.rows[1].user, "reporter");
    EXPECT_EQ(second.rows[1].last_report, std::optional<UnixSeconds>(now + 3));
    // The last page holds the one user left over.
    auto last = m_storage->find_users("", { .page = 3, .size = 2 }).value().rows;
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].user, "winner");
    EXPECT_EQ(last[0].prizes, 1);
    auto first = m_storage->find_users("", { .page = 1, .size = 2 }).value().rows;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].basket_entries, 1);
    EXPECT_EQ(first[1].basket_entries, 0) << "its entry went, the user stays";

    EXPECT_TRUE(m_storage->user_known("only-drew").value());
    EXPECT_TRUE(m_storage->user_known("left").value());
    EXPECT_FALSE(m_storage->user_known("only").value()) << "the whole identifier, not a part";
    EXPECT_FALSE(m_storage->user_known("nobody").value());
    // More of the same users add no rows.
    ASSERT_TRUE(m_storage->draw("only-drew", 0.9, now + 900).ok());
    // Reports, fills and catches by users who first became known in another way; the total checked
    // below stays at 5.
    ASSERT_TRUE(m_storage->record_session("only-drew", SessionEvent::Login, "1", now + 901).ok());
    ASSERT_TRUE(m_storage->fill_from_group("reporter", 2, now + 902).ok());
    ASSERT_TRUE(m_storage->catch_random("caught", 0.0, now + 903).value());
    EXPECT_EQ(m_storage->find_users("", { .size = 100 }).value().total, 5);
}

// Every console change is run twice: first with the audit table refusing inserts, where it must
// fail and leave no trace, then with the table working, where it must succeed and add exactly one
// record.
TEST_P(ConsoleStorage, AChangeWhoseAuditRecordCannotBeWrittenIsNotMade)
{
    RecordId item = m_storage->add_content({ .group = 1, .title = "星空" }).value();
    RecordId won = prize(1.0, 5);
    // Odds of 0 keep this prize from being won, so that it can be removed below. The roll of 0.0
    // in claimed() lands on the other prize.
    RecordId unwon = prize(0.0, 5);
    RecordId claim = claimed(won, "u1", now);
    ASSERT_TRUE(m_storage->set_operator("甲", "$argon2id$old").ok());
    // An open session of the operator who is disabled in the last case; disabling must not end it
    // when the audit record fails.
    ASSERT_TRUE(
        m_storage->open_console_session("token", { .account = "甲", .csrf = "c", .last_used = now }, now, 60).ok());
    // A subject ending in "#" belongs to a new item, whose id the caller cannot know yet. The
    // storage appends the id, as the list of expected subjects further down shows.
    auto record = [](char const* subject) {
        return AuditRecord { .at = now, .account = "乙", .action = "test", .subject = subject, .after = "新" };
    };
    auto content_count = [&] { return m_storage->catalogue_contents().value().size(); };
    auto prize_count = [&] { return m_storage->catalogue_prizes().value().size(); };

    // Filled in by the changes that add something. The failing first pass leaves 0 here, the
    // second pass stores the real ids.
    RecordId added_content = 0;
    RecordId added_prize = 0;
    struct Case {
        char const* name;
        std::function<bool()> change; // true when the change answered success
        std::function<bool()> unchanged; // true while the change has not been made
    };
    // On the second pass the changes pile up, so the order matters: an item is edited before it is
    // removed. Each `unchanged` must hold in the state before its own change and stop holding
    // right after it.
    std::vector<Case> const cases = {
        { "a content item added",
            [&] {
                auto saved = m_storage->save_content(std::nullopt, { .group = 2, .title = "新" }, record("内容 #"));
                added_content = saved.ok() ? saved.value().value_or(0) : 0;
                return saved.ok();
            },
            [&] { return content_count() == 1; } },
        { "a content item edited",
            [&] { return m_storage->save_content(item, { .group = 2, .title = "改" }, record("内容")).ok(); },
            [&] { return m_storage->catalogue_content(item).value()->item.title == "星空"; } },
        { "a content item removed", [&] { return m_storage->remove_content(item, record("内容")).ok(); },
            [&] { return m_storage->catalogue_content(item).value().has_value(); } },
        { "a prize added",
            [&] {
                auto saved = m_storage->save_prize(
                    std::nullopt, { .stock = 1, .expires_at = now + day }, now, record("奖品 #"));
                added_prize = saved.ok() ? saved.value().id : 0;
                return saved.ok();
            },
            [&] { return prize_count() == 2; } },
        { "a prize edited",
            [&] {
                return m_storage->save_prize(unwon, { .stock = 9, .expires_at = now + day }, now, record("奖品")).ok();
            },
            [&] { return m_storage->stock_of(unwon).value() == 5; } },
        { "a prize removed", [&] { return m_storage->remove_prize(unwon, record("奖品")).ok(); },
            [&] { return m_storage->catalogue_prize(unwon).value().has_value(); } },
        { "a claim shipped",
            [&] {
                return m_storage->ship_claims({ { claim, "SF1" } }, "乙", now, true, { record("领奖") }).ok();
            },
            [&] { return !m_storage->claims_to_ship({}).value().at(0).shipped_at; } },
        { "an operator added",
            [&] { return m_storage->add_operator_account("丙", "$argon2id$new", record("运营人员 丙")).ok(); },
            [&] { return !m_storage->operator_account("丙").value(); } },
        { "a password changed",
            [&] { return m_storage->set_operator_password("甲", "$argon2id$new", false, record("运营人员 甲")).ok(); },
            [&] { return m_storage->operator_password("甲").value() == "$argon2id$old"; } },
        { "an operator disabled",
            [&] { return m_storage->set_operator_disabled("甲", true, record("运营人员 甲")).ok(); },
            [&] {
                // Disabling an account also ends its sessions, so both parts have to be intact: an
                // account still enabled but already signed out would mean that half of the change
                // was kept.
                return !m_storage->operator_account("甲").value()->disabled
                    && m_storage->use_console_session("token", now, 60).value().has_value();
            } },
    };

    refuse_audit(GetParam(), m_dir, m_pg.get(), true);
    for (auto const& c : cases) {
        EXPECT_FALSE(c.change()) << c.name << ": the audit record failed, so the change must fail";
        EXPECT_TRUE(c.unchanged()) << c.name << ": made without its audit record";
    }
    refuse_audit(GetParam(), m_dir, m_pg.get(), false);
    // Nothing reached the trail during the refusals, and the calls that prepared the test write no
    // records either.
    EXPECT_TRUE(m_storage->audit_records({}, 100).value().empty());

    // With the trail writable, each change is made with exactly its record.
    for (auto const& c : cases) {
        EXPECT_TRUE(c.change()) << c.name;
        EXPECT_FALSE(c.unchanged()) << c.name;
    }
    // The trail lists the newest record first, so it is read backwards to get the order in which
    // the cases ran.
    auto records = m_storage->audit_records({}, 100).value();
    std::vector<std::string> subjects;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        subjects.push_back(it->subject);
    EXPECT_EQ(subjects,
        (std::vector<std::string> { "内容 #" + std::to_string(added_content), "内容", "内容",
            "奖品 #" + std::to_string(added_prize), "奖品", "奖品", "领奖", "运营人员 丙", "运营人员 甲",
            "运营人员 甲" }));
    // The ids appended to the subjects are those of the new rows, higher than the ids of the rows
    // added before them.
    EXPECT_GT(added_content, item);
    EXPECT_GT(added_prize, unwon);
    EXPECT_EQ(records.at(0).account, "乙");
    // A change that changes nothing adds no record.
    EXPECT_FALSE(m_storage->remove_content(item, record("内容")).value());
    // Together with the lines around it, three calls that find nothing to do: an item already
    // removed, an id that does not exist and an operator name already taken. The trail stays at
    // the ten records of the cases.
    EXPECT_FALSE(m_storage->save_content(9999, { .group = 1, .title = "x" }, record("内容")).value());
    EXPECT_FALSE(m_storage->add_operator_account("丙", "h", record("运营人员 丙")).value());
    EXPECT_EQ(m_storage->audit_records({}, 100).value().size(), 10u);
}

// The `before` text of an audit record must describe the row as the change found it, not as the
// operator last saw it. Each case therefore slips another change in between the reading and the
// edit.
TEST_P(ConsoleStorage, AChangesRecordHoldsTheValuesItsOwnTransactionReplaced)
{
    NewContent const item { .group = 1, .title = "星空", .source = "天文台", .text = "正文", .kind = 1 };
    NewPrize const headphones { .description = "蓝牙耳机",
        .short_name = "耳机",
        .picture = "e.jpg",
        .delivery = DeliveryKind::Short,
        .stock = 5,
        .probability = 0.1,
        .expires_at = now + day };
    // Each case adds its own item and prize: the first is the only one a draw can win.
    // The record as the console hands it over: it names the change, the storage finds the values before.
    auto record = [](char const* action) { return AuditRecord { .at = now, .account = "甲", .action = action }; };
    // The other operator's name tells the change in between from the console's own; the checks at
    // the end of each case read the account of the newest record.
    auto other = [](char const* action) { return AuditRecord { .at = now, .account = "乙", .action = action }; };
    // The record of the last change.
    auto last = [&] { return m_storage->audit_records({}, 1).value().at(0); };

    struct Case {
        char const* name;
        std::function<void(RecordId content, RecordId prize)> meanwhile; // lands after the console read the item
        std::function<void(RecordId content, RecordId prize)> change; // the console's change
        char const* before;
    };
    // `before` must show the effect of `meanwhile`. In the first case the prize was shown with a
    // stock of 5, a draw took one, and the record has to say 4. Fields that the change in between
    // did not touch keep the values the item was created with.
    std::vector<Case> const cases = {
        { "a prize edited after a draw took one",
            [&](RecordId, RecordId p) {
                // A roll of 0.05 is below the 0.1 of the prize. This case has to come first, while
                // the prize it adds is the only one there.
                auto won = m_storage->draw("u1", 0.05, now);
                ASSERT_TRUE(won.ok() && won.value() && won.value()->prize_id == p);
            },
            [&](RecordId, RecordId p) {
                ASSERT_EQ(m_storage->save_prize(p, headphones, now, record("prize.edit")).value().outcome,
                    PrizeSaveOutcome::Saved);
            },
            "简称=耳机；描述=蓝牙耳机；领取方式=1；库存=4；中奖概率=0.1；截止=2023-11-15 22:13:20；图片=e.jpg" },
        { "a content item edited",
            [&](RecordId c, RecordId) {
                // Starts from the full item and alters one field, so the expected text differs
                // from the original in the title alone. The change that follows also gives a new
                // group and a new title, neither of which may show up in `before`.
                auto changed = item;
                changed.title = "银河";
                ASSERT_TRUE(m_storage->save_content(c, changed, other("content.edit")).value());
            },
            [&](RecordId c, RecordId) {
                ASSERT_TRUE(
                    m_storage->save_content(c, { .group = 2, .title = "月亮" }, record("content.edit")).value());
            },
            "分组=1；标题=银河；来源=天文台；类型=1；图片=；正文=正文" },
        { "a content item removed",
            [&](RecordId c, RecordId) {
                auto changed = item;
                changed.group = 3;
                changed.picture = "c.png";
                ASSERT_TRUE(m_storage->save_content(c, changed, other("content.edit")).value());
            },
            [&](RecordId c, RecordId) { ASSERT_TRUE(m_storage->remove_content(c, record("content.remove")).value()); },
            "分组=3；标题=星空；来源=天文台；类型=1；图片=c.png；正文=正文" },
        { "a prize edited",
            [&](RecordId, RecordId p) {
                // A paused prize has its state put in front of the other fields; a prize in the
                // draw has no such part, as the first case shows.
                auto changed = headphones;
                changed.paused = true;
                changed.probability = 0.02;
                ASSERT_EQ(m_storage->save_prize(p, changed, now, other("prize.edit")).value().outcome,
                    PrizeSaveOutcome::Saved);
            },
            [&](RecordId, RecordId p) {
                ASSERT_EQ(m_storage->save_prize(p, headphones, now, record("prize.edit")).value().outcome,
                    PrizeSaveOutcome::Saved);
            },
            "已暂停；简称=耳机；描述=蓝牙耳机；领取方式=1；库存=5；中奖概率=0.02；截止=2023-11-15 "
            "22:13:20；图片=e.jpg" },
        { "a prize removed",
            [&](RecordId, RecordId p) {
                auto changed = headphones;
                changed.description = "降噪耳机";
                changed.stock = 7;
                ASSERT_EQ(m_storage->save_prize(p, changed, now, other("prize.edit")).value().outcome,
                    PrizeSaveOutcome::Saved);
            },
            [&](RecordId, RecordId p) {
                // Nobody has won this prize, so it can be removed. Its record is then the only
                // place that still tells what it was.
                ASSERT_EQ(m_storage->remove_prize(p, record("prize.remove")).value(), PrizeRemoval::Removed);
            },
            "简称=耳机；描述=降噪耳机；领取方式=1；库存=7；中奖概率=0.1；截止=2023-11-15 22:13:20；图片=e.jpg" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordId content = m_storage->add_content(item).value();
        auto prize = m_storage->add_prize(headphones);
        ASSERT_TRUE(prize.ok());
        // The console shows the item as it is now, then another change lands before its own.
        ASSERT_TRUE(m_storage->catalogue_content(content).value());
        // Both reads are made before `meanwhile` runs, as a console does when it shows the form
        // before the edit is sent.
        ASSERT_TRUE(m_storage->catalogue_prize(prize.value()).value());
        c.meanwhile(content, prize.value());
        c.change(content, prize.value());
        // Makes sure that the newest record is that of the console's change and not the one left
        // by the other operator.
        EXPECT_EQ(last().account, "甲");
        EXPECT_EQ(last().before, c.before);
    }

    // Two operators disabling one account at once: the first records it, the
    // second finds it disabled and changes nothing.
    ASSERT_TRUE(m_storage->set_operator("丙", "$argon2id$x").ok());
    // Here the caller passes `before` and `after` itself, and the two calls differ only in the
    // name of the operator.
    auto disable = [&](char const* by) {
        return m_storage->set_operator_disabled("丙", true,
            { .at = now, .account = by, .action = "operator.disable", .before = "在用", .after = "已停用" });
    };
    // Compared by size, which works as long as the trail holds fewer than the 100 records asked
    // for.
    std::size_t records = m_storage->audit_records({}, 100).value().size();
    // Both calls answer true, because the account exists and is disabled afterwards in either
    // case. Only the first, which changed something, leaves a record, so the newest one still
    // carries its name.
    EXPECT_TRUE(disable("乙").value());
    EXPECT_TRUE(disable("甲").value());
    EXPECT_EQ(m_storage->audit_records({}, 100).value().size(), records + 1);
    EXPECT_EQ(last().account, "乙");
    EXPECT_TRUE(m_storage->operator_account("丙").value()->disabled);
    // An account that does not exist answers false, unlike one that was already disabled.
    EXPECT_FALSE(m_storage->set_operator_disabled("丁", true, other("operator.disable")).value());
}

// Pages and searches the catalogue. A page outside the range is moved to the nearest one that
// exists, and the characters of a search stand for themselves, even those that mean something in
// an SQL pattern.
TEST_P(ConsoleStorage, ListsArePagedWithTheirTotalAndSearchedForTheirLiteralBytes)
{
    // 45 items: "item 01" to "item 45", then four whose titles hold wildcards.
    for (int i = 1; i <= 45; ++i) {
        char title[16];
        // Two digits keep the titles apart for the search "item 4", which must find 40 to 45 and
        // not "item 04".
        std::snprintf(title, sizeof title, "item %02d", i);
        ASSERT_TRUE(m_storage->add_content({ .group = 1, .title = title }).ok());
    }
    // These get the ids 46 to 49 in the order given; the cases below name them by number.
    for (char const* title : { "100% 纯棉", "snail_case", "a\\b", "中" })
        ASSERT_TRUE(m_storage->add_content({ .group = 1, .title = title }).ok());
    // Hands back the total and the page through references, as the storage may answer with another
    // page than the one asked for.
    auto ids = [&](std::string_view search, PageWanted wanted, std::int64_t& total, int& page) {
        auto slice = m_storage->content_page(search, wanted);
        EXPECT_TRUE(slice.ok()) << slice.error().message;
        std::vector<RecordId> out;
        for (auto const& c : slice.value().rows)
            out.push_back(c.id);
        total = slice.value().total;
        page = slice.value().page;
        return out;
    };
    // Both ends are included. It stands for ids only because the items were the first to be added
    // and so count up from 1.
    auto range = [](RecordId first, RecordId last) {
        std::vector<RecordId> out;
        for (RecordId id = first; id <= last; ++id)
            out.push_back(id);
        return out;
    };
    // `page` is the page the storage says it returned, `wanted.page` the one asked for.
    struct Case {
        char const* search;
        PageWanted wanted;
        std::vector<RecordId> rows;
        std::int64_t total;
        int page;
    };
    // 49 items in pages of 20 make pages of 20, 20 and 9, so page 9 becomes page 3. "l_c" is found
    // inside "snail_case" only. The bytes of "中" are E4 B8 AD; written as hex digits they hold 4B,
    // the code of "K", across two bytes, and that must not count as a match. A size of 0 or less
    // becomes 1, and a search without hits is on page 1.
    Case const cases[] = {
        { "", { .page = 2, .size = 20 }, range(21, 40), 49, 2 },
        { "", { .page = 3, .size = 20 }, range(41, 49), 49, 3 },
        { "", { .page = 9, .size = 20 }, range(41, 49), 49, 3 }, // past the end: the last page
        { "ITEM", { .page = 3, .size = 20 }, range(41, 45), 45, 3 }, // letters in either case
        { "item 4", { .page = 1, .size = 20 }, range(40, 45), 6, 1 },
        { "%", { .page = 1, .size = 20 }, { 46 }, 1, 1 },
        { "_", { .page = 1, .size = 20 }, { 47 }, 1, 1 },
        { "l_c", { .page = 1, .size = 20 }, { 47 }, 1, 1 },
        { "\\", { .page = 1, .size = 20 }, { 48 }, 1, 1 },
        { "0%", { .page = 1, .size = 20 }, { 46 }, 1, 1 },
        { "K", { .page = 1, .size = 20 }, {}, 0, 1 }, // no letter hides inside the bytes of "中"
        { "中", { .page = 1, .size = 20 }, { 49 }, 1, 1 },
        { "nothing", { .page = 4, .size = 20 }, {}, 0, 1 },
        { "", { .page = 2, .size = 0 }, { 2 }, 49, 2 }, // a page holds one row at least
        { "", { .page = 0, .size = -5 }, { 1 }, 49, 1 },
    };
    for (auto const& c : cases) {
        // Starts at -1, which no answer can be, so a value that was never filled in shows up as a
        // failure.
        std::int64_t total = -1;
        int page = -1;
        EXPECT_EQ(ids(c.search, c.wanted, total, page), c.rows) << '"' << c.search << "\" page " << c.wanted.page;
        EXPECT_EQ(total, c.total) << '"' << c.search << '"';
        EXPECT_EQ(page, c.page) << '"' << c.search << '"';
    }
}

// The same rules for pages and literal searches, on the lists of claims, prizes, users and audit
// records, together with filters by state, user, account and action.
TEST_P(ConsoleStorage, ClaimsPrizesUsersAndTheAuditTrailAreSearchedAndPagedInTheDatabase)
{
    RecordId cup = m_storage
                       ->add_prize({ .description = "星星杯",
                           .short_name = "50%_杯",
                           .stock = 100,
                           .probability = 1.0,
                           .expires_at = now + day })
                       .value();
    std::vector<RecordId> claims;
    // Makes the users device-100 to device-124, one claim each and a second apart. With odds of
    // 1.0 and 100 in stock each of them wins this prize, so the claims get the ids 1 to 25.
    for (int i = 0; i < 25; ++i)
        claims.push_back(claimed(cup, "device-" + std::to_string(100 + i), now + i));
    ASSERT_EQ(
        m_storage->ship_claims({ { claims[0], "SF" }, { claims[1], "SF" } }, "甲", now, true, {}).value().size(), 2u);

    // The expected total is checked in here and the ids are returned, so each line below tests
    // both.
    auto claim_ids = [&](ClaimFilter const& filter, PageWanted wanted, std::int64_t expected_total) {
        auto slice = m_storage->claims_page(filter, wanted);
        EXPECT_TRUE(slice.ok()) << slice.error().message;
        EXPECT_EQ(slice.value().total, expected_total);
        std::vector<RecordId> out;
        for (auto const& c : slice.value().rows)
            out.push_back(c.id);
        return out;
    };
    // Two of the 25 are shipped, so the open ones are claims[2] to claims[24], 23 in all. The
    // second page of ten starts after the first ten of those, at claims[12], and ends with
    // claims[21].
    std::vector<RecordId> open_page_2(claims.begin() + 12, claims.begin() + 22);
    EXPECT_EQ(claim_ids({ .state = ShipState::Open }, { .page = 2, .size = 10 }, 23), open_page_2);
    EXPECT_EQ(claim_ids({ .state = ShipState::Shipped }, { .page = 1, .size = 10 }, 2),
        (std::vector<RecordId> { claims[0], claims[1] }));
    // Found in either case of the letters: device-120 to device-124 belong to claims[20] to
    // claims[24].
    EXPECT_EQ(claim_ids({ .search = "DEVICE-12" }, { .page = 1, .size = 10 }, 5),
        (std::vector<RecordId> { claims[20], claims[21], claims[22], claims[23], claims[24] }));
    // All 25 claims are for the one prize whose short name holds these two characters, so the
    // third page has the last five.
    EXPECT_EQ(claim_ids({ .search = "%_" }, { .page = 3, .size = 10 }, 25),
        std::vector<RecordId>(claims.begin() + 20, claims.end()))
        << "the prize's short name holds \"%_\"";
    // Searches for "_0". As a pattern the underscore would match any character, and "device-100"
    // or "50%" would be hits; taken literally it is found nowhere.
    EXPECT_EQ(claim_ids({ .search = "_" + std::to_string(0) }, { .page = 1, .size = 10 }, 0), std::vector<RecordId> {});
    // A claim's id, and the claims whose texts hold it: "24" is claim 24's id and in device-124.
    ASSERT_EQ(claims[23], 24);
    // Claim 24 belongs to device-123 and is found by its id; claim 25 belongs to device-124 and is
    // found by the user.
    EXPECT_EQ(claim_ids({ .search = "24" }, { .page = 1, .size = 10 }, 2), (std::vector<RecordId> { 24, 25 }));
    // The bytes of "收件人" spell "iKnK" when read from their second hex digit on; no search sees that.
    EXPECT_EQ(claim_ids({ .search = "k" }, { .page = 1, .size = 10 }, 0), std::vector<RecordId> {});
    // `user` selects by the identifier of the user and leaves the one claim of device-107.
    EXPECT_EQ(claim_ids({ .user = "device-107" }, { .page = 1, .size = 10 }, 1), (std::vector<RecordId> { claims[7] }));
    // device-100 to device-109 are ten claims, of which the first two are shipped. claims_to_ship
    // takes the same filter as the paged list and returns every match.
    EXPECT_EQ(m_storage->claims_to_ship({ .state = ShipState::Open, .search = "device-10" }).value().size(), 8u);

    auto prizes = m_storage->prize_page("%_", { .page = 1, .size = 20 });
    ASSERT_TRUE(prizes.ok()) << prizes.error().message;
    EXPECT_EQ(prizes.value().total, 1);
    EXPECT_EQ(prizes.value().rows.at(0).won, 25);
    // The same two characters the other way round are not in the name, although as a pattern they
    // would match any text that is not empty.
    EXPECT_EQ(m_storage->prize_page("_%", { .page = 1, .size = 20 }).value().total, 0);

    auto users = m_storage->find_users("device-1", { .page = 2, .size = 10 });
    ASSERT_TRUE(users.ok()) << users.error().message;
    EXPECT_EQ(users.value().total, 25);
    ASSERT_EQ(users.value().rows.size(), 10u);
    // The second ten of the 25 users who match, in the order of their identifiers.
    EXPECT_EQ(users.value().rows.front().user, "device-110");
    EXPECT_EQ(users.value().rows.back().user, "device-119");
    EXPECT_EQ(users.value().rows.front().prizes, 1);
    // 25 users in pages of ten make three pages, so page 7 is answered with page 3 and says so.
    EXPECT_EQ(m_storage->find_users("device-1", { .page = 7, .size = 10 }).value().page, 3);

    // Odd numbers are by one account and even ones by the other, and every third is a shipping.
    // Only number 7 has a percent sign after the 10, for the literal search below.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(m_storage
                        ->record_audit({ .at = now + i,
                            .account = i % 2 ? "甲" : "乙",
                            .action = i % 3 ? "prize.edit" : "claims.ship",
                            .subject = "奖品 #" + std::to_string(i),
                            .after = i == 7 ? "库存=10%" : "库存=10" })
                        .ok());
    }
    auto audit_subjects = [&](AuditFilter const& filter, PageWanted wanted, std::int64_t expected_total) {
        auto slice = m_storage->audit_page(filter, wanted);
        EXPECT_TRUE(slice.ok()) << slice.error().message;
        EXPECT_EQ(slice.value().total, expected_total);
        std::vector<std::string> out;
        for (auto const& r : slice.value().rows)
            out.push_back(r.subject);
        return out;
    };
    using S = std::vector<std::string>;
    // The newest record comes first. 30 records in pages of twelve leave six for page 3, the
    // oldest. The total also shows that the shipping above, given no record, wrote none.
    EXPECT_EQ(audit_subjects({}, { .page = 3, .size = 12 }, 30),
        (S { "奖品 #5", "奖品 #4", "奖品 #3", "奖品 #2", "奖品 #1", "奖品 #0" }));
    EXPECT_EQ(audit_subjects({ .search = "0%" }, { .page = 1, .size = 12 }, 1), (S { "奖品 #7" }));
    EXPECT_EQ(audit_subjects({ .search = "Z" }, { .page = 1, .size = 12 }, 0), S {}) << "\"奖品\" hides 0x5a, not 'Z'";
    // "#2" is in numbers 2 and 20 to 29. The account leaves the odd ones, 21, 23, 25, 27 and 29,
    // and the action drops 21 and 27, which divide by 3.
    EXPECT_EQ(
        audit_subjects({ .account = "甲", .action_prefix = "prize.", .search = "#2" }, { .page = 1, .size = 12 }, 3),
        (S { "奖品 #29", "奖品 #25", "奖品 #23" }));

    // A prize won and held, not claimed: the catalogue counts it as won, not as claimed.
    ASSERT_TRUE(m_storage->draw("device-900", 0.0, now).value().has_value());
    auto catalogue = m_storage->catalogue_prizes();
    ASSERT_TRUE(catalogue.ok()) << catalogue.error().message;
    ASSERT_EQ(catalogue.value().size(), 1u);
    // 25 claimed wins and the one just drawn.
    EXPECT_EQ(catalogue.value()[0].won, 26);
    EXPECT_EQ(catalogue.value()[0].claimed, 25);
}

// Runs every TEST_P of the fixture once for each backend in the list, with the backend in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ConsoleStorage, each_backend(), backend_test_name);

// Builds a database with the tables of schema version 1, among them a claimed prize, and opens it
// with the current code. The old rows must survive under their ids and everything the console does
// must work on them.
TEST(ConsoleStorageUpgrade, ADatabaseOfTheFirstSchemaGainsTheConsoleTables)
{
    TempDir dir;
    std::string file = (dir.path() / "old.db").string();
    // The user_version at the end of the script tells the storage which schema it has in front of
    // it. The check for fatal failures around the call stops the test if the old database could
    // not be built.
    ASSERT_NO_FATAL_FAILURE(run_sql(file, R"sql(
            CREATE TABLE content_items(id INTEGER PRIMARY KEY, grp INTEGER NOT NULL CHECK (grp BETWEEN 1 AND 5),
                title TEXT NOT NULL, source TEXT NOT NULL, body TEXT NOT NULL, kind INTEGER NOT NULL,
                picture TEXT NOT NULL);
            CREATE TABLE basket_entries(id INTEGER PRIMARY KEY, user TEXT NOT NULL,
                content_id INTEGER NOT NULL REFERENCES content_items(id) ON DELETE CASCADE,
                created_at INTEGER NOT NULL);
            CREATE TABLE prizes(id INTEGER PRIMARY KEY, description TEXT NOT NULL, picture TEXT NOT NULL,
                delivery_kind INTEGER NOT NULL, stock INTEGER NOT NULL CHECK (stock >= 0),
                probability REAL NOT NULL CHECK (probability >= 0 AND probability <= 1), expires_at INTEGER NOT NULL);
            CREATE TABLE prize_entries(id INTEGER PRIMARY KEY, user TEXT NOT NULL,
                prize_id INTEGER NOT NULL REFERENCES prizes(id), created_at INTEGER NOT NULL,
                expires_at INTEGER NOT NULL, redeemed INTEGER NOT NULL DEFAULT 0, redeemed_at INTEGER,
                receiver TEXT, email TEXT, contact TEXT, address TEXT, postcode TEXT);
            CREATE TABLE sessions(id INTEGER PRIMARY KEY, user TEXT NOT NULL,
                event TEXT NOT NULL CHECK (event IN ('login', 'logout')), app_type TEXT NOT NULL, at INTEGER NOT NULL);
            INSERT INTO prizes VALUES (1, '耳机', '', 2, 3, 0.5, 1800000000);
            INSERT INTO prize_entries VALUES (7, 'u', 1, 1700000000, 1800000000, 1, 1700000100,
                '王', 'w@x.cn', '139', '北京', '100000');
            PRAGMA user_version = 1;
        )sql"));
    // Opening is what runs the upgrade; there is no separate call for it.
    auto opened = SqliteStorage::open(file);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto& storage = *opened.value();
    auto claims = storage.claims_to_ship({}).value();
    ASSERT_EQ(claims.size(), 1u);
    // The claim keeps its id, 7, and its address, and counts as not yet shipped, since the old
    // tables had no place for a shipping.
    EXPECT_EQ(claims[0].id, 7);
    EXPECT_EQ(claims[0].details.address, "北京");
    EXPECT_FALSE(claims[0].shipped_at);
    EXPECT_EQ(storage.mark_shipped(7, "n", now).value(), ShipOutcome::Shipped);
    EXPECT_TRUE(storage.set_operator("ops", "h").ok());
    EXPECT_TRUE(storage.draw("u2", 0.0, now).value());
    UnixSeconds const today[] = { now / day * day, now / day * day + day };
    // Only the draw made after the upgrade is counted. The old win was created on this same day,
    // but the first schema kept no count of draws and the upgrade does not make one up from the
    // entries.
    EXPECT_EQ(storage.numbers_between(today).value()[0].draws, 1);
    EXPECT_TRUE(storage.mail_queue(10).value().empty()) << "a claim from before the mail queue gets no mail";
    // A second opening finds the schema current and changes nothing.
    opened.value().reset();
    // The first storage was closed before this. The note written after the upgrade is still there,
    // so opening the file again did not rebuild the tables.
    auto again = SqliteStorage::open(file);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again.value()->claims_to_ship({}).value()[0].ship_note, "n");
}

// Draw counts kept per UTC day are carried over into quarter-hours. The time within the day is not
// known, so the whole count goes into the quarter-hour that begins at midnight UTC, and draws made
// later add to it.
TEST(ConsoleStorageUpgrade, DrawsCountedPerDayMoveToTheQuarterHourOfTheirUtcMidnight)
{
    TempDir dir;
    std::string file = (dir.path() / "old.db").string();
    // Creates a database with the current schema, and the storage is closed again at the end of
    // this statement. The script then takes the draw tables back to the form of version 3, which
    // saves writing out the whole old schema.
    ASSERT_TRUE(SqliteStorage::open(file).ok());
    // The previous version counted draws per UTC day (days since 1970).
    ASSERT_NO_FATAL_FAILURE(run_sql(file, R"sql(
            DROP TABLE draw_buckets; DROP TABLE user_draws; DROP TABLE prize_draws;
            CREATE TABLE draw_counts(day INTEGER PRIMARY KEY, draws INTEGER NOT NULL, wins INTEGER NOT NULL);
            INSERT INTO draw_counts VALUES (19675, 40, 3), (19676, 7, 0);
            PRAGMA user_version = 3;
        )sql"));
    auto opened = SqliteStorage::open(file);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto& storage = *opened.value();
    auto row = [](DayNumbers const& d) { return std::vector<std::int64_t> { d.draws, d.wins }; };
    // UTC's days 19675 and 19676 keep their counts.
    UnixSeconds const utc[] = { 1'699'920'000, 1'700'006'400, 1'700'092'800 };
    auto days = storage.numbers_between(utc).value();
    // Day 19675 begins at 19675 × 86400 = 1'699'920'000, the first bound, and day 19676 at the
    // second.
    EXPECT_EQ(row(days[0]), (std::vector<std::int64_t> { 40, 3 }));
    EXPECT_EQ(row(days[1]), (std::vector<std::int64_t> { 7, 0 }));
    // Their UTC midnights are 08:00 in Shanghai, so each stays on its date there too.
    UnixSeconds const shanghai[] = { 1'699'891'200, 1'699'977'600, 1'700'064'000 };
    // The first day's count sits at 1'699'920'000, which is 28'800 seconds or eight hours after
    // the first of these bounds and well before the second.
    days = storage.numbers_between(shanghai).value();
    EXPECT_EQ(row(days[0]), (std::vector<std::int64_t> { 40, 3 }));
    EXPECT_EQ(row(days[1]), (std::vector<std::int64_t> { 7, 0 }));
    // The first quarter-hour holds them all; the next one none.
    UnixSeconds const first[] = { 1'699'920'000, 1'699'920'900, 1'699'921'800 };
    // These bounds are 900 seconds apart. A count spread over the day would leave something in the
    // second interval.
    days = storage.numbers_between(first).value();
    EXPECT_EQ(row(days[0]), (std::vector<std::int64_t> { 40, 3 }));
    EXPECT_EQ(row(days[1]), (std::vector<std::int64_t> { 0, 0 }));
    // New draws count on beside them.
    ASSERT_TRUE(
        storage.add_prize({ .description = "p", .stock = 1, .probability = 1.0, .expires_at = now + day }).ok());
    // One second past midnight UTC falls into the quarter-hour that holds the old count, so the
    // new draw and its win make 41 and 4.
    EXPECT_TRUE(storage.draw("u", 0.0, 1'699'920'001).value());
    EXPECT_EQ(row(storage.numbers_between(first).value()[0]), (std::vector<std::int64_t> { 41, 4 }));
}

// The table of users is filled during the upgrade from the entries, reports and draws already
// there, and kept up to date by the storage from then on.
TEST(ConsoleStorageUpgrade, TheUsersOfAnOlderDatabaseAreListedAndNewOnesJoinThem)
{
    TempDir dir;
    std::string file = (dir.path() / "old.db").string();
    // Starts from a database of the current schema, as the test above does. The script drops the
    // users table and the triggers that fill it, then inserts one user per source, so that each
    // source has a user found nowhere else except "report", who has both a session and a draw.
    ASSERT_TRUE(SqliteStorage::open(file).ok());
    // The previous version had no table of users: the list read them from the entries.
    ASSERT_NO_FATAL_FAILURE(run_sql(file, R"sql(
            DROP TRIGGER user_of_basket; DROP TRIGGER user_of_prize; DROP TRIGGER user_of_session;
            DROP TRIGGER user_of_draws; DROP TABLE users;
            INSERT INTO content_items VALUES (1, 1, 't', '', '', 1, '');
            INSERT INTO prizes(id, description, picture, delivery_kind, stock, probability, expires_at)
                VALUES (1, 'p', '', 1, 0, 0.5, 1800000000);
            INSERT INTO basket_entries VALUES (1, 'basket', 1, 1700000000);
            INSERT INTO prize_entries(id, user, prize_id, created_at, expires_at) VALUES (1, 'prize', 1, 1, 2);
            INSERT INTO sessions VALUES (1, 'report', 'login', '1', 1700000000);
            INSERT INTO user_draws VALUES ('drew', 1888888, 3, 0), ('report', 1888888, 1, 0);
            PRAGMA user_version = 4;
        )sql"));
    auto opened = SqliteStorage::open(file);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto& storage = *opened.value();
    auto users = [&] {
        std::vector<std::string> out;
        auto found = storage.find_users("", { .size = 100 });
        EXPECT_TRUE(found.ok());
        for (auto const& u : found.value().rows)
            out.push_back(u.user);
        return out;
    };
    // Four names from five rows: the user with a session and a draw is listed once.
    EXPECT_EQ(users(), (std::vector<std::string> { "basket", "drew", "prize", "report" }));
    ASSERT_TRUE(storage.record_session("new", SessionEvent::Login, "1", now).ok());
    // The prize has no stock, so this draw wins nothing and leaves no entry. The user is listed
    // all the same, which shows that the upgraded database records users from draws too.
    ASSERT_TRUE(storage.draw("drawn", 0.9, now).ok());
    EXPECT_EQ(users(), (std::vector<std::string> { "basket", "drawn", "drew", "new", "prize", "report" }));
}

} // namespace
} // namespace starpick::server::testing
