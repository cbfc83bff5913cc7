// What is the PostgreSQL backend's own: several instances on one database
// (draws, claims and deletes from all of them at once), the connection pool,
// a database that goes away or stops answering, the schema made once and
// versioned, bytes kept as they came, the copy of an SQLite database, and
// prize stock split over rows that several instances take at once.
#include "tests/server/server_harness.h"

#include "server/pg_copy.h"
#include "server/pg_storage.h"

#include <barrier>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace starpick::server::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Lies 80,000 seconds into UTC day 19675, which began at 1,699,920,000, and 800 seconds into a
// quarter hour. The few seconds that tests add to it therefore stay within the same day and the
// same quarter hour.
constexpr UnixSeconds test_now = 1'700'000'000;

// Gives each test a new database, so ids start at 1 and tests can name prize 1 outright. Without a
// cluster the test is skipped rather than failed, and its body does not run with a null m_db.
class ServerPgStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why_not;
        m_db = PgTestDatabase::create(why_not);
        if (!m_db)
            GTEST_SKIP() << why_not;
    }

    // A storage on the test's database (or through `url`), as one server instance opens it.
    std::unique_ptr<PgStorage> open(PgSettings settings = {})
    {
        // Tests that go through a relay set the URL themselves; for the others it is filled in
        // here.
        if (settings.url.empty())
            settings.url = m_db->url();
        auto storage = PgStorage::open(std::move(settings));
        // A failure is recorded without ending the test, because a fatal assertion cannot be used
        // in a function that returns a value. Callers therefore assert on the pointer before they
        // use it.
        EXPECT_TRUE(storage.ok()) << storage.error().message;
        return storage.ok() ? std::move(storage.value()) : nullptr;
    }

    // With the default probability of 1, a roll of 0.0 wins as long as stock is left. The expiry
    // lies 1000 seconds past test_now, so draws made around test_now find the prize still valid.
    static NewPrize prize(std::int64_t stock, double probability = 1.0)
    {
        return NewPrize { .description = "限量",
            .picture = "p.jpg",
            .delivery = DeliveryKind::Short,
            .stock = stock,
            .probability = probability,
            .expires_at = test_now + 1000 };
    }

    // A fixture member outlives the locals of the test body, so storages opened there are closed
    // before the database is dropped.
    std::unique_ptr<PgTestDatabase> m_db {};
};

// One content server on its own storage, as one instance of a cluster.
struct Instance {
    // Declared before the server so that it is destroyed after it: the server is bound to a
    // reference to this storage.
    std::unique_ptr<PgStorage> storage {};
    std::unique_ptr<ContentServer> server {};
};

// Twelve clients send 24 draws each, 288 in all, against a stock of 100 through four servers.
// Every roll wins while stock lasts, so the total must come to exactly 100: more would be
// overselling, fewer would be units lost between instances.
TEST_F(ServerPgStorage, InstancesSharingTheDatabaseNeverAwardMoreThanTheStock)
{
    // The clock and the random source are shared by all four servers and are declared ahead of
    // them, so they are destroyed after the servers that refer to them.
    ManualClock clock;
    FixedRandom random; // 0.0: every draw wins while the stock lasts
    constexpr int instance_count = 4;
    // One fewer than the worker threads of each server, so that workers can find the pool empty
    // and have to wait for a connection under load.
    constexpr int pool_limit = 3;
    std::vector<Instance> instances(instance_count);
    for (auto& instance : instances) {
        instance.storage = open({ .pool_size = pool_limit });
        ASSERT_TRUE(instance.storage);
        ServerOptions options;
        options.request_log = RequestLog::Off;
        options.worker_threads = 4;
        auto server = ContentServer::bind(*instance.storage, clock, random, std::move(options));
        ASSERT_TRUE(server.ok()) << server.error().message;
        instance.server = std::move(server.value());
        instance.server->run_in_background();
    }
    RecordId prize_id = instances[0].storage->add_prize(prize(100)).value();

    // Each client sends its draws to the instances in turn, as a load balancer would.
    constexpr int client_count = 12;
    constexpr int draws_each = 24;
    // Sized before the threads start and not resized afterwards. Each client writes to its own
    // slot only, so the slots need no lock, while the counters shared by all clients are atomic.
    std::vector<std::vector<std::string>> won(client_count);
    std::atomic<int> answered { 0 };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < client_count; ++c) {
        clients.emplace_back([&, c] {
            // Each thread has its own HTTP clients, one for each instance, and keeps their
            // connections open between draws.
            std::vector<std::unique_ptr<httplib::Client>> links;
            for (auto const& instance : instances) {
                links.push_back(std::make_unique<httplib::Client>("127.0.0.1", instance.server->port()));
                links.back()->set_keep_alive(true);
            }
            std::string target = "/officialadmin/activity/star!draw?userIdentifying=drawer-" + std::to_string(c);
            for (int i = 0; i < draws_each; ++i) {
                // Client 1 goes to instances 1, 2, 3, 0, 1 and so on. Over 24 draws that makes six
                // for each instance, and at any moment the clients are spread over different ones.
                auto res = links[static_cast<std::size_t>((c + i) % instance_count)]->Get(target);
                if (!res || res->status != 200) {
                    ++failures;
                    continue;
                }
                ++answered;
                auto reply = records_of(res->body);
                // A win is a single record of nine fields with "1" in the second; the first is the
                // entry's id, noted here to be compared with what the database holds. Other
                // replies with status 200 count as answered but not won.
                if (reply.size() == 1 && reply[0].size() == 9 && reply[0][1] == "1")
                    won[static_cast<std::size_t>(c)].push_back(reply[0][0]);
            }
        });
    }
    for (auto& client : clients)
        client.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(answered.load(), client_count * draws_each);
    // The prize was added through instance 0, its stock is read through instance 1 and the entries
    // through instance 2, so the checks also show that the instances see each other's writes.
    EXPECT_EQ(instances[1].storage->stock_of(prize_id).value(), 0);
    // Collects ids across all clients. Its size equals the number awarded only if no entry turned
    // up for two clients.
    std::set<std::string> entry_ids;
    std::size_t awarded = 0;
    for (int c = 0; c < client_count; ++c) {
        // Each award answered is the entry stored for the client that drew it.
        std::vector<std::string> held;
        auto entries = instances[2].storage->prizes_of("drawer-" + std::to_string(c));
        ASSERT_TRUE(entries.ok()) << entries.error().message;
        for (auto const& entry : entries.value()) {
            held.push_back(std::to_string(entry.id));
            entry_ids.insert(held.back());
        }
        // Compares order as well as content: the entries must be listed in the order in which this
        // client won them.
        EXPECT_EQ(held, won[static_cast<std::size_t>(c)]) << "client " << c;
        awarded += held.size();
    }
    EXPECT_EQ(awarded, 100u);
    EXPECT_EQ(entry_ids.size(), 100u);
}

// A prize's stock is spread over eight rows (shards) that batches take with
// SKIP LOCKED; these are the ways a shard can be out of reach.
class ServerPgStockShards : public ServerPgStorage {
protected:
    // `count` draws in one batch, each winning whatever is in stock (roll 0);
    // how many of them won.
    static int wins_of_batch(PgStorage& storage, int count, std::string_view user = "u")
    {
        // All orders share one user, roll and time, so the stock alone decides how many win.
        std::vector<DrawOrder> orders(static_cast<std::size_t>(count), DrawOrder { user, 0.0, test_now });
        int wins = 0;
        // An outcome can be an error, a draw that won nothing, or a win. Errors fail the test and
        // add nothing to the count, so they cannot pass for wins.
        for (auto const& outcome : storage.draw_batch(orders)) {
            EXPECT_TRUE(outcome.ok()) << outcome.error().message;
            wins += outcome.ok() && outcome.value().has_value() ? 1 : 0;
        }
        return wins;
    }

    // The stock of each of prize 1's shards, in shard order, as "2,2,1,...".
    std::string shards(PgConnection& db)
    {
        // Read over a connection outside the storage's pool, this shows what is committed and
        // nothing of a batch still under way. Prize 1 is the first one added to the test's
        // database.
        auto rows
            = db.run("test", { "test_shards", "SELECT stock FROM prize_stock WHERE prize_id = 1 ORDER BY shard" });
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        std::string out;
        for (int row = 0; rows.ok() && row < rows.value().size(); ++row)
            out += (row > 0 ? "," : "") + std::to_string(rows.value().integer(row, 0));
        return out;
    }

    // A bare connection next to the storage, for looking at tables directly or for playing an
    // instance that dies. As with open(), callers must check for null.
    std::unique_ptr<PgConnection> connect()
    {
        auto db = PgConnection::open({ .url = m_db->url() });
        EXPECT_TRUE(db.ok()) << db.error().message;
        return db.ok() ? std::move(db.value()) : nullptr;
    }
};

TEST_F(ServerPgStockShards, ABatchMovesOnFromADryShardAndTakesTheStockExactly)
{
    auto storage = open();
    auto db = connect();
    ASSERT_TRUE(storage && db);
    ASSERT_TRUE(storage->add_prize(prize(10)).ok());
    // Ten units over eight shards give one each, and the remaining two go to the first two shards.
    EXPECT_EQ(shards(*db), "2,2,1,1,1,1,1,1");
    // Twelve draws in one batch run through every shard, the first two of them twice.
    EXPECT_EQ(wins_of_batch(*storage, 12), 10);
    EXPECT_EQ(shards(*db), "0,0,0,0,0,0,0,0");
    EXPECT_EQ(storage->stock_of(1).value(), 0);
    // Entries 1 to 10 in turn: the batch ran once, none was rolled back and run again.
    auto entries = storage->prizes_of("u");
    ASSERT_TRUE(entries.ok()) << entries.error().message;
    std::vector<RecordId> ids;
    for (auto const& entry : entries.value())
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<RecordId> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    // A batch that finds every shard dry is still a success, with no winners, and not an error.
    EXPECT_EQ(wins_of_batch(*storage, 3), 0);
}

// Plays an instance that dies in mid-batch by opening a transaction by hand on a second
// connection. Other instances must neither wait for its locked rows nor give out its units, and
// those units must return once its transaction is gone.
TEST_F(ServerPgStockShards, ShardsHeldByAKilledInstanceAreSkippedAndComeBackWhole)
{
    // Far above the 15 seconds allowed below, so a batch that waited for the locks would show up
    // as too slow and not slip through on a short time-out.
    auto storage = open({ .statement_timeout = 30'000ms });
    auto dying = connect();
    auto db = connect();
    ASSERT_TRUE(storage && dying && db);
    // Sixteen units put exactly two in each shard, which makes the later counts easy to follow:
    // seven held shards are 14 units and the free one is 2.
    ASSERT_TRUE(storage->add_prize(prize(16)).ok());
    // An instance in the middle of a batch: seven shards locked and emptied, not committed.
    ASSERT_TRUE(dying
                    ->run_script("test",
                        "BEGIN; SELECT 1 FROM prize_stock WHERE shard < 7 FOR UPDATE; "
                        "UPDATE prize_stock SET stock = 0 WHERE shard < 7")
                    .ok());

    // The other instance draws from the one shard left, without waiting for
    // the locks (a wait would run into the time-out); the stock it cannot reach
    // is being taken, so those draws win nothing.
    auto started = SteadyClock::now();
    // Shard 7 is the only one not locked and its two units go here. The single draw that follows
    // finds it empty and skips the rest.
    EXPECT_EQ(wins_of_batch(*storage, 2), 2);
    EXPECT_EQ(wins_of_batch(*storage, 1), 0);
    EXPECT_LT(SteadyClock::now() - started, 15'000ms) << "no batch waited for the held shards";
    // A plain read does not wait for row locks and sees the last committed values, so the seven
    // held shards still count two each.
    EXPECT_EQ(storage->stock_of(1).value(), 14) << "the stock the dying batch took is not gone yet";
    EXPECT_EQ(shards(*db), "2,2,2,2,2,2,2,0");

    // Killed: its connection closes, its transaction is undone and every unit comes back.
    dying.reset();
    // The database ends the dead connection's transaction on its own time:
    // this waits for its locks, and only for them.
    ASSERT_TRUE(db->run("test", { "test_wait", "SELECT count(*) FROM (SELECT 1 FROM prize_stock FOR UPDATE) l" }).ok());
    // Asks for more than is left, so the 14 units given back are all taken. With the two won
    // earlier that makes the 16 entries checked at the end.
    EXPECT_EQ(wins_of_batch(*storage, 20), 14);
    EXPECT_EQ(storage->stock_of(1).value(), 0);
    EXPECT_EQ(storage->prizes_of("u").value().size(), 16u);
}

// Twelve threads make four draws each, so 48 draws compete for one unit in each round. Two winners
// would mean a unit sold twice, none would mean every contender stepped aside for another.
TEST_F(ServerPgStockShards, TheLastUnitRacedForByFourInstancesIsWonOnce)
{
    constexpr int instance_count = 4;
    constexpr int threads_each = 3;
    std::vector<std::unique_ptr<PgStorage>> instances;
    for (int i = 0; i < instance_count; ++i) {
        // As many connections as this instance has threads, so that all twelve can be inside the
        // database at once instead of queueing in a pool.
        instances.push_back(open({ .pool_size = threads_each }));
        ASSERT_TRUE(instances.back());
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Without an id this makes a new prize. The ones from earlier rounds are out of stock by
        // then, so each round again has a single unit to win.
        ASSERT_TRUE(instances[0]->save_prize(std::nullopt, prize(1), test_now, {}).ok());
        // Ids count up from 1 in a fresh database, so round 0 races for prize 1 and round 2 for
        // prize 3.
        RecordId prize_id = round + 1;
        // Holds every thread until all have started, since otherwise the first could take the unit
        // before the others exist.
        std::barrier start(instance_count * threads_each);
        std::atomic<int> won { 0 };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < instance_count * threads_each; ++t) {
            threads.emplace_back([&, t] {
                // Thread t uses instance t % 4, so threads 1, 5 and 9 share instance 1 and its
                // pool.
                auto& storage = *instances[static_cast<std::size_t>(t % instance_count)];
                std::string user = "racer-" + std::to_string(t);
                start.arrive_and_wait();
                for (int i = 0; i < 4; ++i) {
                    auto drawn = storage.draw(user, 0.0, test_now);
                    if (!drawn.ok())
                        ++failures;
                    else if (drawn.value() && drawn.value()->prize_id == prize_id)
                        ++won;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(won.load(), 1);
        EXPECT_EQ(instances[1]->stock_of(prize_id).value(), 0);
    }
}

// Saving a prize replaces its stock with a new total whatever the shards held before. The test
// raises it from 7 to 13 and then lowers it to 5, with a pause in between.
TEST_F(ServerPgStockShards, ConsoleSavesSetTheTotalAndAPausedPrizeIsNotDrawn)
{
    auto storage = open();
    auto db = connect();
    ASSERT_TRUE(storage && db);
    ASSERT_TRUE(storage->add_prize(prize(10)).ok());
    ASSERT_EQ(wins_of_batch(*storage, 3), 3);
    // The catalogue gives the sum over the shards: ten less the three just won.
    EXPECT_EQ(storage->catalogue_prize(1).value()->prize.stock, 7);

    NewPrize paused = prize(13);
    paused.paused = true;
    // The 13 replaces the 7 left and is not added to it. It is split afresh as one unit for each
    // of the eight shards and one more for the first five.
    ASSERT_EQ(storage->save_prize(1, paused, test_now, {}).value().outcome, PrizeSaveOutcome::Saved);
    EXPECT_EQ(shards(*db), "2,2,2,2,2,1,1,1");
    EXPECT_EQ(storage->catalogue_prizes().value().at(0).prize.stock, 13);
    EXPECT_EQ(wins_of_batch(*storage, 2), 0) << "paused";
    // No odds are counted for a paused prize even though 13 units are in stock; both a pause and
    // an empty stock bring the figure to zero.
    EXPECT_DOUBLE_EQ(storage->odds_in_stock(test_now).value(), 0.0);

    // This save carries no pause, so it resumes the prize and cuts the total to 5 in one step.
    ASSERT_EQ(storage->save_prize(1, prize(5), test_now, {}).value().outcome, PrizeSaveOutcome::Saved);
    EXPECT_DOUBLE_EQ(storage->odds_in_stock(test_now).value(), 1.0);
    // Five units cannot fill eight shards, so some are empty from the start. The batch must pass
    // over those and still find all five.
    EXPECT_EQ(wins_of_batch(*storage, 7), 5);
    EXPECT_EQ(storage->stock_of(1).value(), 0);
    EXPECT_DOUBLE_EQ(storage->odds_in_stock(test_now).value(), 0.0);
}

// Takes a current database back to schema version 3 by hand and opens it again, which has to move
// the stock into shards.
TEST_F(ServerPgStockShards, AnOlderDatabaseKeepsEachPrizesStockInItsShards)
{
    {
        // Opened and closed in a block of its own, so that the storage has let go of the database
        // before its tables are changed underneath it.
        auto storage = open();
        ASSERT_TRUE(storage);
        // One unit here against 13 in the column added below: the reopened storage can show 13
        // only if it took the stock from the old column.
        ASSERT_TRUE(storage->add_prize(prize(1)).ok());
    }
    // The previous version kept the stock in the prize's row.
    ASSERT_TRUE(m_db->execute("DROP TABLE prize_stock; "
                              "ALTER TABLE prizes ADD COLUMN stock bigint NOT NULL DEFAULT 13 CHECK (stock >= 0); "
                              "UPDATE schema_version SET version = 3"));
    auto storage = open();
    auto db = connect();
    ASSERT_TRUE(storage && db);
    // The move splits stock the way a save does: 13 is one for each shard plus one more for the
    // first five.
    EXPECT_EQ(shards(*db), "2,2,2,2,2,1,1,1");
    EXPECT_EQ(storage->stock_of(1).value(), 13);
    EXPECT_EQ(wins_of_batch(*storage, 15), 13);
}

// Takes the database back to version 4, where draws were counted by day, and opens it again. A
// day's total has no finer time to go by, so it lands in the first quarter hour of that day.
TEST_F(ServerPgStorage, DrawsCountedPerDayMoveToTheQuarterHourOfTheirUtcMidnight)
{
    {
        auto storage = open();
        ASSERT_TRUE(storage);
    }
    // The previous version counted draws per UTC day (days since 1970) in shards.
    ASSERT_TRUE(m_db->execute("DROP TABLE draw_buckets; DROP TABLE user_draws; DROP TABLE prize_draws; "
                              "CREATE TABLE draw_counts(day bigint NOT NULL, shard integer NOT NULL, "
                              "draws bigint NOT NULL, wins bigint NOT NULL, PRIMARY KEY (day, shard)); "
                              "INSERT INTO draw_counts VALUES (19675, 0, 30, 2), (19675, 5, 10, 1), (19676, 3, 7, 0); "
                              "UPDATE schema_version SET version = 4"));
    // Its batch function answered fewer columns, which a new one cannot simply replace.
    ASSERT_TRUE(m_db->execute("DROP FUNCTION draw_batch(bytea[], float8[], bigint[], bigint, integer); "
                              "CREATE FUNCTION draw_batch(users bytea[], rolls float8[], times bigint[], "
                              "earliest bigint, count_shard integer) RETURNS TABLE(n integer, entry bigint, "
                              "prize bigint, expiry bigint, prize_text text, prize_picture text, delivery integer, "
                              "bound float8) LANGUAGE plpgsql AS $$ BEGIN END $$"));
    auto storage = open();
    ASSERT_TRUE(storage);
    // Reduces a result to draws and wins, the two numbers the old table also held.
    auto row = [](DayNumbers const& d) { return std::vector<std::int64_t> { d.draws, d.wins }; };
    // Midnights of days 19675, 19676 and 19677, each the day number times 86,400. Three bounds
    // enclose two spans, so days[0] is the first day and days[1] the second.
    UnixSeconds const utc[] = { 1'699'920'000, 1'700'006'400, 1'700'092'800 };
    auto days = storage->numbers_between(utc).value();
    // The two old shards of day 19675 are added up: 30 + 10 draws and 2 + 1 wins.
    EXPECT_EQ(row(days[0]), (std::vector<std::int64_t> { 40, 3 }));
    EXPECT_EQ(row(days[1]), (std::vector<std::int64_t> { 7, 0 }));
    // Steps of 900 seconds from the first midnight. The whole day's 40 draws must be in the first
    // quarter hour and none in the second.
    UnixSeconds const first[] = { 1'699'920'000, 1'699'920'900, 1'699'921'800 };
    days = storage->numbers_between(first).value();
    EXPECT_EQ(row(days[0]), (std::vector<std::int64_t> { 40, 3 }));
    EXPECT_EQ(row(days[1]), (std::vector<std::int64_t> { 0, 0 }));
    ASSERT_TRUE(storage->add_prize(prize(1)).ok());
    // One second after midnight falls into the quarter hour that already holds the moved total, so
    // the new draw adds to it, giving 41 and 4, and does not start a count of its own.
    EXPECT_TRUE(storage->draw("u", 0.0, 1'699'920'001).value());
    EXPECT_EQ(row(storage->numbers_between(first).value()[0]), (std::vector<std::int64_t> { 41, 4 }));
}

TEST_F(ServerPgStorage, ClaimsAndDeletesOfOneEntryFromSeveralInstancesTakeEffectOnce)
{
    // Eight threads alternate between the two storages, so four connections each let all of them
    // work at once.
    auto a = open({ .pool_size = 4 });
    auto b = open({ .pool_size = 4 });
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->add_prize(prize(20)).ok());
    // Each claim brings details of its own, so that none is a retry of another.
    auto details = [](int t) { return DeliveryDetails { "张三", "z@example.com", "138" + std::to_string(t), "", "" }; };

    // Which side wins depends on timing, so the race is repeated; the checks below accept either
    // result but no mixture.
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // Four claims and four deletes of one entry at once, half on each instance.
        RecordId entry = a->draw("owner", 0.0, test_now).value()->id;
        // Releases the four claims and four deletes together, after the entry they fight over has
        // been drawn.
        std::barrier start(8);
        std::atomic<int> accepted { 0 };
        std::atomic<int> redeemed_replies { 0 };
        std::atomic<int> not_found { 0 };
        std::atomic<int> deleted { 0 };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // Even threads use a and odd ones b. Threads 0 to 3 claim and 4 to 7 delete, so
                // each instance runs two of either kind.
                PgStorage& storage = t % 2 == 0 ? *a : *b;
                start.arrive_and_wait();
                if (t < 4) {
                    auto result = storage.claim("owner", entry, details(t), test_now + 1);
                    if (!result.ok())
                        ++failures;
                    else if (result.value().outcome == ClaimOutcome::Accepted)
                        ++accepted;
                    else if (result.value().outcome == ClaimOutcome::AlreadyRedeemed)
                        ++redeemed_replies;
                    else if (result.value().outcome == ClaimOutcome::NotFound)
                        ++not_found;
                } else {
                    // A delete that removes nothing answers false without an error. That is the
                    // normal result for the losers and is not counted.
                    auto result = storage.delete_prize("owner", entry);
                    if (!result.ok())
                        ++failures;
                    else if (result.value())
                        ++deleted;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        // Either a claim came first: it alone is accepted, the other claims
        // find the entry redeemed and no delete takes it. Or a delete did: it
        // alone deletes and every claim finds nothing.
        EXPECT_EQ(accepted.load() + deleted.load(), 1);
        if (accepted.load() == 1) {
            // One of the four claims was accepted, so the other three must all learn that the
            // entry is redeemed; a NotFound among them would mean a delete got through as well.
            EXPECT_EQ(redeemed_replies.load(), 3);
            EXPECT_TRUE(a->delivery_of(entry).value().has_value());
        } else {
            // The delete came first, so none of the four claims may find the entry, and the other
            // instance must not list it either.
            EXPECT_EQ(not_found.load(), 4);
            auto held = b->prizes_of("owner");
            ASSERT_TRUE(held.ok());
            for (auto const& one : held.value())
                EXPECT_NE(one.id, entry);
        }
    }
}

TEST_F(ServerPgStorage, ADatabaseThatGoesAwayAnswers503AndServingResumesWhenItIsBack)
{
    // Time-outs far longer than the answers may take: a refused connection must
    // fail at once, not when a time-out runs out.
    constexpr auto time_out = 30'000ms;
    // Declared before the storage and the server, so the relay is still there while they close
    // their connections through it.
    TcpRelay relay(m_db->port());
    auto storage = open({ .url = m_db->url_through(relay.port()),
        .pool_size = 4,
        .connect_timeout = time_out,
        .statement_timeout = time_out });
    ASSERT_TRUE(storage);
    ASSERT_TRUE(storage->add_prize(prize(10)).ok());
    ManualClock clock;
    FixedRandom random;
    ServerOptions options;
    options.worker_threads = 4;
    auto bound = ContentServer::bind(*storage, clock, random, std::move(options));
    ASSERT_TRUE(bound.ok());
    auto& server = *bound.value();
    // Log lines arrive from server threads while the test runs, so the vector is guarded. The
    // handler is installed before the server starts, so that no line is missed.
    std::mutex log_mutex;
    std::vector<std::string> log;
    server.on_log = [&](std::string_view line) {
        std::lock_guard lock(log_mutex);
        log.emplace_back(line);
    };
    server.run_in_background();
    httplib::Client client("127.0.0.1", server.port());
    std::string const draw = "/officialadmin/activity/star!draw?userIdentifying=u";
    std::string const list = "/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=u";
    std::string const basket = std::string(content_prefix) + "getAdvInfoByFlag?flag=all&userIdentifying=u";

    // Succeeds before the outage, which proves the route through the relay and accounts for the
    // first of the two stored draws.
    ASSERT_EQ(client.Get(draw)->status, 200);
    relay.cut();
    // Mixes writes and reads. The draw comes again at the end to show that a repeated failure is
    // answered the same way as the first.
    for (auto const& target : { draw, list, basket, draw }) {
        SCOPED_TRACE(target);
        auto started = SteadyClock::now();
        auto res = client.Get(target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_EQ(res->body, "service unavailable\n");
        // The bound is 15 seconds against time-outs of 30, so an answer that came only when a
        // time-out ran out would fail here.
        EXPECT_LT(SteadyClock::now() - started, time_out / 2) << "a refused connection fails at once";
    }
    relay.restore();
    // No restart: the next requests open fresh connections.
    EXPECT_EQ(client.Get(draw)->status, 200);
    auto res = client.Get(list);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(records_of(res->body).size(), 2u) << "both answered draws are stored, none of the refused";
    // Ten less the draw before the cut and the one after it. The two draws answered with 503 must
    // not have taken a unit.
    EXPECT_EQ(storage->stock_of(1).value(), 8);

    // The server is still running and may log, so the lock is held while the lines are read.
    std::lock_guard lock(log_mutex);
    bool logged = false;
    for (auto const& line : log)
        logged = logged || (line.starts_with("storage failure: ") && line.find("database") != std::string::npos);
    // Whether a pooled connection breaks first ("database unavailable") or a new
    // one is refused ("database: cannot connect") depends on when the relay
    // closes it; either is the outage.
    std::string all;
    for (auto const& line : log)
        all += line + "\n";
    EXPECT_TRUE(logged) << "the outage is logged:\n" << all;
}

TEST_F(ServerPgStorage, ADatabaseThatStopsAnsweringIsGivenUpAtTheStatementTimeOut)
{
    // Time-outs longer than the default 2 s: giving up no sooner than them shows
    // the configured ones are kept; the stalled database never answers, so
    // giving up at all within a generous margin shows they are kept to.
    constexpr auto time_out = 3000ms;
    TcpRelay relay(m_db->port());
    auto storage = open({ .url = m_db->url_through(relay.port()),
        .pool_size = 2,
        .connect_timeout = time_out,
        .statement_timeout = time_out });
    ASSERT_TRUE(storage);
    // Besides giving the later draw something to win, this leaves an open connection in the pool,
    // which the first case below needs.
    ASSERT_TRUE(storage->add_prize(prize(10)).ok());

    relay.stall();
    struct Case {
        char const* name;
        std::function<sp::Result<void>()> run;
    };
    // The order matters. The first case sends its statement on the connection already open and
    // loses it to the time-out; the second then needs a new one, which the stalled relay accepts
    // but leaves without a reply.
    Case const cases[] = {
        { "a statement on an open connection",
            [&]() -> sp::Result<void> {
                // SP_TRY passes an error on to the caller. A value is dropped, since the cases
                // check only failure and timing.
                SP_TRY(storage->draw("u", 0.0, test_now));
                return {};
            } },
        { "a connection that never completes",
            [&]() -> sp::Result<void> {
                SP_TRY(storage->prizes_of("u"));
                return {};
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = SteadyClock::now();
        auto result = c.run();
        auto took = SteadyClock::now() - started;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, storage_unavailable) << result.error().message;
        // The wait for the socket is in whole milliseconds, so it may end a little early.
        EXPECT_GE(took, time_out - 50ms) << "the configured time-out, not the default";
        EXPECT_LT(took, time_out + 10s) << "no wait past the time-out";
    }
    relay.restore();
    // The relay closes the stalled connections when restored, so this draw has to get by on a new
    // one.
    auto drawn = storage->draw("u", 0.0, test_now);
    ASSERT_TRUE(drawn.ok()) << drawn.error().message;
    EXPECT_TRUE(drawn.value().has_value());
    // Only the last draw took a unit. The stalled one did not reach the database, because the
    // relay closes held connections without passing on what they had sent.
    EXPECT_EQ(storage->stock_of(1).value(), 9);
}

TEST_F(ServerPgStorage, ThePoolLendsAtMostItsSizeAndWaitsForAReturn)
{
    // The pool's wait for a free lease is bounded by the connect time-out, set short here so that
    // the failing case ends quickly.
    auto storage = open({ .pool_size = 2, .connect_timeout = 300ms });
    ASSERT_TRUE(storage);
    auto first = storage->pool().acquire();
    auto second = storage->pool().acquire();
    ASSERT_TRUE(first.ok() && second.ok());

    auto started = SteadyClock::now();
    // Both leases are still out, so this waits until the time-out and then fails with the error
    // used for an unreachable database, instead of opening a third connection.
    auto third = storage->pool().acquire();
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().code, storage_unavailable);
    // Allows 50 ms below the 300 configured, for waits that end slightly early.
    EXPECT_GE(SteadyClock::now() - started, 250ms);

    // A lease given back makes room for the next.
    std::thread giver([lease = std::move(first.value())]() mutable { auto done = std::move(lease); });
    // The pool is full until the other thread drops the lease moved into it, so this call either
    // waits for that return or finds it already done. It must succeed within the 300 ms in both
    // orders.
    auto fourth = storage->pool().acquire();
    giver.join();
    EXPECT_TRUE(fourth.ok()) << fourth.error().message;
}

TEST_F(ServerPgStorage, InstancesStartingTogetherMakeTheSchemaOnceAndANewerSchemaIsRefused)
{
    // Filled with placeholder errors before the threads start, so that each thread assigns to an
    // element of its own and the vector does not grow meanwhile.
    std::vector<sp::Result<std::unique_ptr<PgStorage>>> opened;
    opened.reserve(4);
    for (int i = 0; i < 4; ++i)
        opened.emplace_back(sp::Error { "not run" });
    std::barrier start(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // All four find the database without a schema at about the same time. Each open must
            // succeed, whichever of them gets to create the tables.
            opened[static_cast<std::size_t>(i)] = PgStorage::open({ .url = m_db->url() });
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (auto& one : opened)
        ASSERT_TRUE(one.ok()) << one.error().message;
    // A row to look for at the end: it must survive the refused start and the upgrade that follow.
    ASSERT_TRUE(opened[0].value()->add_content({ .group = 2, .title = "t" }).ok());
    // Closes all four storages before the version is changed behind their backs.
    opened.clear();

    ASSERT_TRUE(m_db->execute("UPDATE schema_version SET version = 99"));
    // A version above the known one must stop the start, and the message has to name the version
    // found.
    auto refused = PgStorage::open({ .url = m_db->url() });
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("schema version 99"), std::string::npos) << refused.error().message;
    // An older version over tables that already have their current form: the upgrade runs again
    // from there and must neither fail on them nor empty them.
    ASSERT_TRUE(m_db->execute("UPDATE schema_version SET version = 2"));
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->catalogue_empty().value()) << "the data survived every start";
}

TEST_F(ServerPgStorage, UsersAndDeliveryDetailsAreKeptByteForByte)
{
    auto storage = open();
    ASSERT_TRUE(storage);
    ASSERT_TRUE(storage->add_prize(prize(5)).ok());
    // Holds a byte that is not valid UTF-8, a NUL, and a quote followed by SQL. These would break
    // text columns, C strings and pasted statements in turn.
    constexpr char raw_user[] = "u\xff\x00'; DROP TABLE prizes; --";
    // The length is given because a string built from the pointer alone would end at the NUL; the
    // 1 taken off is the literal's own terminator.
    std::string const user(raw_user, sizeof raw_user - 1);
    // The user's first two bytes, which is what would be left if the name were cut at its NUL.
    std::string const near_user("u\xff", 2);
    // The receiver is five bytes: one complete three-byte character, a NUL, and the first byte of
    // a character that never follows.
    DeliveryDetails const details { std::string("\xe5\xbc\xa0\x00\xc3", 5), "e\x01", "c", "addr\xfe", "" };

    auto entry = storage->draw(user, 0.0, test_now).value();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(storage->prizes_of(near_user).value().empty()) << "a user is all of its bytes";
    ASSERT_EQ(storage->claim(user, entry->id, details, test_now).value().outcome, ClaimOutcome::Accepted);
    auto stored = storage->delivery_of(entry->id).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->receiver, details.receiver);
    EXPECT_EQ(stored->email, details.email);
    EXPECT_EQ(stored->address, details.address);
    // A retry is recognised by all the bytes of its details: the same ones are
    // accepted again, a receiver cut at its NUL byte is not the same claim.
    EXPECT_EQ(storage->claim(user, entry->id, details, test_now).value().outcome, ClaimOutcome::Accepted);
    DeliveryDetails cut = details;
    // Keeps the three bytes ahead of the NUL, so only the part behind it tells this claim from the
    // one accepted.
    cut.receiver.resize(3);
    EXPECT_EQ(storage->claim(user, entry->id, cut, test_now).value().outcome, ClaimOutcome::AlreadyRedeemed);
    // Starts with a NUL, so an app type cut there would come back empty and not as two bytes.
    ASSERT_TRUE(storage->record_session(user, SessionEvent::Login, std::string("\x00t", 2), test_now).ok());
    auto sessions = storage->sessions_of(user).value();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].app_type, std::string("\x00t", 2));
    // Five less the one draw, and proof that the DROP TABLE inside the user's name was stored as
    // data and not run.
    EXPECT_EQ(storage->stock_of(1).value(), 4) << "the prizes table is still there";
}

// Fills an SQLite database with a few rows of many kinds, copies it into an empty PostgreSQL one,
// and checks ids, times and counters there. Gaps, a user without entries and a mail awaiting its
// retry are included because a plain copy of visible rows could lose them.
TEST_F(ServerPgStorage, CopyFromSqliteKeepsEveryIdAndTheCountersGoOn)
{
    TempDir dir;
    auto file = (dir.path() / "old.db").string();
    RecordId kept_entry = 0;
    RecordId claimed = 0;
    {
        // The SQLite storage lives in this block only and is closed before the copy opens the
        // file.
        auto old = SqliteStorage::open(file);
        ASSERT_TRUE(old.ok()) << old.error().message;
        auto& s = *old.value();
        ASSERT_TRUE(s.add_content({ .group = 1, .title = "一", .picture = "a.jpg" }).ok());
        ASSERT_TRUE(s.add_content({ .group = 3, .title = "三" }).ok());
        ASSERT_TRUE(s.add_prize(prize(3)).ok());
        ASSERT_TRUE(s.add_prize({ .description = "full",
                                    .short_name = "满",
                                    .delivery = DeliveryKind::Full,
                                    .stock = 1,
                                    .probability = 0.0,
                                    .expires_at = test_now + 50 })
                        .ok());
        auto filled = s.fill_from_group("u", 1, test_now).value();
        ASSERT_TRUE(s.catch_random("u", 0.99, test_now + 1).ok());
        ASSERT_TRUE(s.remove_from_basket("u", filled[0].id).value()); // leaves a gap in the ids
        // The two draws take two of prize 1's three units. Prize 2 has probability 0, so neither
        // can go to it.
        claimed = s.draw("u", 0.0, test_now + 2).value()->id;
        kept_entry = s.draw("v", 0.0, test_now + 3).value()->id;
        ASSERT_EQ(s.claim("u", claimed, { "收件人", "r@example.com", "139", "", "" }, test_now + 4).value().outcome,
            ClaimOutcome::Accepted);
        ASSERT_TRUE(s.record_session("u", SessionEvent::Logout, "android", test_now + 5).ok());
        // A user whose only entry went stays a user.
        auto gone = s.fill_from_group("x", 3, test_now + 5).value();
        ASSERT_TRUE(s.remove_from_basket("x", gone.at(0).id).value());
        ASSERT_EQ(s.mark_shipped(claimed, "顺丰 SF1", test_now + 6).value(), ShipOutcome::Shipped);
        ASSERT_TRUE(s.set_operator("运营", "$argon2id$hash").ok());
        // The claim's mail failed once and waits for its next attempt.
        ASSERT_EQ(s.take_due_mail(test_now + 4, test_now + 304, 10).value().size(), 1u);
        // Sets the next attempt to test_now + 64, the time at which the copied mail must fall due
        // again.
        ASSERT_TRUE(s.mail_failed(claimed, test_now + 64, "无法连接邮件服务器", false).ok());
        ASSERT_TRUE(s.record_audit({ .at = test_now + 7,
                                       .account = "运营",
                                       .action = "claims.ship",
                                       .subject = "领奖 #1",
                                       .before = "未发货",
                                       .after = "已发货" })
                        .ok());
    }

    auto target = open();
    ASSERT_TRUE(target);
    auto counts = copy_sqlite_database(file, *target);
    ASSERT_TRUE(counts.ok()) << counts.error().message;
    EXPECT_EQ(counts.value().content_items, 2);
    EXPECT_EQ(counts.value().prizes, 2);
    // Both removed entries stay behind, which leaves the one that u caught.
    EXPECT_EQ(counts.value().basket_entries, 1);
    EXPECT_EQ(counts.value().prize_entries, 2);
    EXPECT_EQ(counts.value().sessions, 1);
    EXPECT_EQ(counts.value().operators, 1);
    // Both draws fall into the same quarter hour, two and three seconds after test_now, and so
    // share one bucket. They have a row each under user draws because u and v differ.
    EXPECT_EQ(counts.value().draw_buckets, 1);
    EXPECT_EQ(counts.value().user_draws, 2);
    EXPECT_EQ(counts.value().prize_draws, 1);
    // u, v and x: the last has no basket entry, prize or session left and is copied as a user all
    // the same.
    EXPECT_EQ(counts.value().users, 3);
    std::vector<std::string> users;
    auto listed = target->find_users("", {});
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    for (auto const& user : listed.value().rows)
        users.push_back(user.user);
    EXPECT_EQ(users, (std::vector<std::string> { "u", "v", "x" }));
    EXPECT_EQ(counts.value().mails, 1);
    EXPECT_EQ(counts.value().audit_records, 1);
    auto audit = target->audit_records({}, 10).value();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].at, test_now + 7);
    EXPECT_EQ(audit[0].account, "运营");
    EXPECT_EQ(audit[0].after, "已发货");

    auto basket = target->basket_contents("u").value();
    ASSERT_EQ(basket.size(), 1u);
    EXPECT_EQ(basket[0].id, 2) << "the entry after the removed one keeps its id";
    EXPECT_EQ(basket[0].title, "三");
    EXPECT_EQ(basket[0].created_at, test_now + 1);
    auto prizes = target->prizes_of("u").value();
    ASSERT_EQ(prizes.size(), 1u);
    EXPECT_EQ(prizes[0].id, claimed);
    EXPECT_TRUE(prizes[0].redeemed);
    EXPECT_EQ(prizes[0].created_at, test_now + 2);
    EXPECT_EQ(prizes[0].expires_at, test_now + 1000);
    EXPECT_EQ(target->delivery_of(claimed).value()->receiver, "收件人");
    EXPECT_FALSE(target->delivery_of(kept_entry).value()) << "an unclaimed entry has no details";
    // Three units less the two drawn: the copy takes over what is left and not the stock first
    // entered.
    EXPECT_EQ(target->stock_of(1).value(), 1);
    EXPECT_EQ(target->stock_of(2).value(), 1);
    EXPECT_EQ(target->catalogue_prize(2).value()->prize.short_name, "满");
    auto sessions = target->sessions_of("u").value();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].event, SessionEvent::Logout);
    EXPECT_EQ(sessions[0].at, test_now + 5);
    auto claims = target->claims_to_ship({}).value();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].shipped_at, test_now + 6);
    EXPECT_EQ(claims[0].ship_note, "顺丰 SF1");
    EXPECT_EQ(target->operator_password("运营").value(), "$argon2id$hash");
    // Integer division rounds down to midnight: 1,700,000,000 / 86,400 is 19,675, which gives
    // 1,699,920,000, and the second bound is one day later.
    UnixSeconds const today[] = { test_now / 86400 * 86400, test_now / 86400 * 86400 + 86400 };
    auto day = target->numbers_between(today).value()[0];
    EXPECT_EQ(day.draws, 2);
    EXPECT_EQ(day.wins, 2);
    auto of_u = target->draws_of("u", today).value()[0];
    EXPECT_EQ(of_u.draws, 1);
    EXPECT_EQ(of_u.wins, 1);
    auto chances = target->prize_draws().value();
    ASSERT_EQ(chances.size(), 1u);
    EXPECT_EQ(chances[0].prize_id, 1);
    // Both draws are counted for prize 1, and prize 2 has no row.
    EXPECT_EQ(chances[0].draws, 2);
    auto mails = target->mail_queue(10).value();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].entry_id, claimed);
    EXPECT_EQ(mails[0].queued_at, test_now + 4);
    EXPECT_EQ(mails[0].attempts, 1);
    EXPECT_EQ(mails[0].next_attempt_at, test_now + 64);
    EXPECT_EQ(mails[0].last_error, "无法连接邮件服务器");
    EXPECT_FALSE(mails[0].sent_at);
    // One second before the next attempt the mail must stay in the queue, and at that very second
    // it must be handed out, so the retry time was copied exactly.
    EXPECT_TRUE(target->take_due_mail(test_now + 63, test_now + 400, 10).value().empty());
    EXPECT_EQ(target->take_due_mail(test_now + 64, test_now + 400, 10).value().size(), 1u);

    // New rows continue after the highest id copied.
    EXPECT_EQ(target->add_content({ .group = 2 }).value(), 3);
    // Entries 1 and 2 were copied with their ids, so the next must be 3. A counter left at its
    // start would hand out 1 again and collide.
    EXPECT_EQ(target->draw("w", 0.0, test_now).value()->id, 3);
    // Takes the content item added just above. The highest basket id copied is 2, and the gap at 1
    // must not be filled.
    EXPECT_EQ(target->fill_from_group("w", 2, test_now).value()[0].id, 3);

    // The target now holds rows, so a second copy must be refused and not mixed into them.
    auto twice = copy_sqlite_database(file, *target);
    ASSERT_FALSE(twice.ok());
    EXPECT_NE(twice.error().message.find("must be empty"), std::string::npos) << twice.error().message;
}

} // namespace
} // namespace starpick::server::testing
