// Both storage backends through the storage interface (the draw's odds, a
// batch of draws, the catalogue rules, the database across restarts, the
// demo seed), and what is the SQLite file's own (its modes and its schema
// version).
#include "tests/server/server_harness.h"

#include "server/demo_catalogue.h"
#include "server/pg_storage.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace starpick::server::testing {
namespace {

// These tests drive the storage code with fixed rolls and fixed times, so the outcome of a draw or
// a catch can be worked out beforehand. Those written with TEST_P run once per backend on a fresh
// database from the fixture, while the plain TEST ones open SQLite files in a temporary directory.
// Most follow one path: fill the catalogue, draw or catch, then read stock, entries and counts
// back to see that what was answered is also what was stored. Some close the storage and open the
// same database again, and there the first one has to be gone before the second is opened.
constexpr UnixSeconds test_now = 1'700'000'000;

// A failed open is recorded as a test failure and comes back as null, so a caller that goes on to
// use the storage has to assert on the pointer first.
std::unique_ptr<SqliteStorage> open_storage(std::filesystem::path const& file)
{
    auto storage = SqliteStorage::open(file.string());
    EXPECT_TRUE(storage.ok()) << storage.error().message;
    return storage.ok() ? std::move(storage.value()) : nullptr;
}

// One storage of the backend under test, on a database of its own.
class ServerStorage : public ::testing::TestWithParam<Backend> {
protected:
    // There are three ways out: a storage, null with a reason (the backend cannot be had here, so
    // the test is skipped), and null without one, which fails. After a skip or a failed assertion
    // here GoogleTest does not run the test body, so the bodies use m_storage unchecked.
    void SetUp() override
    {
        std::string why_not;
        m_storage = open_test_storage(GetParam(), m_dir, m_pg, why_not);
        if (!m_storage && !why_not.empty())
            GTEST_SKIP() << why_not;
        ASSERT_TRUE(m_storage);
    }

    // The same database opened again, as by a server that restarted.
    std::unique_ptr<Storage> reopen()
    {
        // The reason is dropped here, so callers assert on the pointer. It is the same m_dir and
        // m_pg as in SetUp that lead back to the same database.
        std::string why_not;
        return open_test_storage(GetParam(), m_dir, m_pg, why_not);
    }

    // The fields of a DrawOrder in the same order, so that a test can write its batch as a braced
    // list for either backend.
    struct Order {
        char const* user;
        double roll;
        UnixSeconds now;
    };
    // The backend's own batch of draws.
    std::vector<DrawOutcome> draw_batch(std::vector<Order> const& orders)
    {
        std::vector<DrawOrder> batch;
        for (auto const& o : orders)
            batch.push_back({ o.user, o.roll, o.now });
        // The batch is called on the concrete class, and static_cast checks nothing at run time:
        // the parameter has to name the backend that SetUp opened.
        if (GetParam() == Backend::Sqlite)
            return static_cast<SqliteStorage&>(*m_storage).draw_batch(batch);
        return static_cast<PgStorage&>(*m_storage).draw_batch(batch);
    }

    // Members are destroyed from the last to the first, so the storage closes before the database
    // and the directory beneath it go away. Keep m_storage below the other two.
    TempDir m_dir {};
    std::unique_ptr<PgTestDatabase> m_pg {};
    std::unique_ptr<Storage> m_storage {};
};

TEST_P(ServerStorage, RollPicksThePrizeWhoseOddsWindowItFallsIn)
{
    auto& storage = m_storage;
    auto add = [&](double probability, std::int64_t stock) {
        return storage
            ->add_prize(
                { .description = "p", .stock = stock, .probability = probability, .expires_at = test_now + 100 })
            .value();
    };
    // With the middle prize out of stock the windows are a = [0, 0.3) and b = [0.3, 0.5); from 0.5
    // on a roll loses. Had the empty prize kept its 0.1, b would begin at 0.4 and the roll 0.3
    // would win nothing.
    RecordId a = add(0.3, 100);
    RecordId gone = add(0.1, 0); // out of stock: its window closes and the later ones move up
    RecordId b = add(0.2, 100);
    (void)gone;

    struct Case {
        double roll;
        std::optional<RecordId> prize;
    };
    // The rolls sit on both sides of each edge. A window includes its lower bound and excludes its
    // upper one, so 0.3 is already b's and 0.5 is nobody's.
    Case const cases[]
        = { { 0.0, a }, { 0.2999, a }, { 0.3, b }, { 0.4999, b }, { 0.5, std::nullopt }, { 0.99, std::nullopt } };
    for (auto const& c : cases) {
        auto won = storage->draw("u", c.roll, test_now);
        ASSERT_TRUE(won.ok()) << won.error().message;
        // Both sides must agree on whether there is a win before the prize is read, since the next
        // step dereferences the answer.
        ASSERT_EQ(won.value().has_value(), c.prize.has_value()) << c.roll;
        if (c.prize) {
            EXPECT_EQ(won.value()->prize_id, *c.prize) << c.roll;
        }
    }
    // Two of the six rolls fell to each prize, so 100 became 98; the two losing rolls took
    // nothing.
    EXPECT_EQ(storage->stock_of(a).value(), 98);
    EXPECT_EQ(storage->stock_of(b).value(), 98);
}

TEST_P(ServerStorage, DrawsThatCannotWinAreCountedAndAPrizeChangeCountsAtOnce)
{
    // Integer division drops the time of day: 1,700,000,000 / 86400 is 19675, and times 86400 that
    // is 1,699,920,000, the start of the UTC day. The draws come 80,000 seconds into it, well
    // before the next boundary.
    constexpr UnixSeconds today = test_now / 86400 * 86400;
    // Two boundaries enclose one day, whose figures are element 0 of the answers below.
    UnixSeconds const day[] = { today, today + 86400 };
    NewPrize prize { .description = "p", .stock = 10, .probability = 0.3, .expires_at = test_now + 1000 };
    RecordId a = m_storage->add_prize(prize).value();
    auto draw = [&](double roll) {
        auto won = m_storage->draw("u", roll, test_now);
        EXPECT_TRUE(won.ok()) << won.error().message;
        return won.ok() && won.value().has_value();
    };
    EXPECT_TRUE(draw(0.1)); // a batch, which leaves the bound 0.3
    EXPECT_FALSE(draw(0.5));
    EXPECT_FALSE(draw(0.9));
    // The operator widens the prize's window: the next roll inside it wins.
    prize.probability = 0.8;
    // The save writes the whole prize, stock included, so the 9 left by the first win becomes 10
    // again. A bound of 0.3 remembered from before the save would turn the coming roll of 0.5 into
    // a loss.
    ASSERT_EQ(m_storage->save_prize(a, prize, test_now, {}).value().outcome, PrizeSaveOutcome::Saved);
    EXPECT_TRUE(draw(0.5));
    EXPECT_FALSE(draw(0.9));
    auto numbers = m_storage->numbers_between(day);
    ASSERT_TRUE(numbers.ok()) << numbers.error().message;
    // Five rolls so far: 0.1 and the second 0.5 won, the first 0.5 and both 0.9 lost. Losses have
    // to show up in these figures even while the storage is still open.
    EXPECT_EQ(numbers.value()[0].draws, 5);
    EXPECT_EQ(numbers.value()[0].wins, 2);
    EXPECT_EQ(m_storage->stock_of(a).value(), 9); // the save set it to 10 again

    // Losing draws counted in memory are written when the storage closes.
    EXPECT_FALSE(draw(0.95));
    EXPECT_FALSE(draw(0.85));
    // Closing has to come before reopen(), because it is what brings the last two losses into the
    // database; the total then goes from 5 to 7.
    m_storage.reset();
    auto again = reopen();
    ASSERT_TRUE(again);
    numbers = again->numbers_between(day);
    ASSERT_TRUE(numbers.ok()) << numbers.error().message;
    EXPECT_EQ(numbers.value()[0].draws, 7);
    EXPECT_EQ(numbers.value()[0].wins, 2);
    // So are the user's draws, every one of them, and the prize's chances:
    // each of the seven draws found it in stock.
    auto users = again->draws_of("u", day);
    ASSERT_TRUE(users.ok()) << users.error().message;
    EXPECT_EQ(users.value()[0].draws, 7);
    EXPECT_EQ(users.value()[0].wins, 2);
    auto prizes = again->prize_draws();
    ASSERT_TRUE(prizes.ok()) << prizes.error().message;
    ASSERT_EQ(prizes.value().size(), 1u);
    EXPECT_EQ(prizes.value()[0].prize_id, a);
    // The prize was changed halfway, yet its chances run on under the same id: three draws before
    // the save and four after it.
    EXPECT_EQ(prizes.value()[0].draws, 7);
}

TEST_P(ServerStorage, RandomCatchFollowsEveryChangeOfTheCatalogue)
{
    // An empty catalogue gives "-". A failed call gives it too, but is reported by the expectation
    // first, so the two are not confused.
    auto catch_title = [&](double roll) -> std::string {
        auto caught = m_storage->catch_random("u", roll, test_now);
        EXPECT_TRUE(caught.ok()) << caught.error().message;
        return caught.ok() && caught.value() ? caught.value()->title : "-";
    };
    auto add = [&](char const* title) { return m_storage->add_content({ .group = 2, .title = title }).value(); };
    EXPECT_EQ(catch_title(0.5), "-");
    RecordId a = add("A");
    add("B");
    // The roll is spread evenly over the items in the order they were added: 0.5 of two items is
    // position 1, which is B, and 0.99 of three is 2.97, so position 2, which is C.
    EXPECT_EQ(catch_title(0.5), "B");
    EXPECT_EQ(catch_title(0.0), "A");
    add("C");
    EXPECT_EQ(catch_title(0.99), "C");
    ASSERT_TRUE(m_storage->remove_content(a, {}).value());
    // With A gone, B and C move up to positions 0 and 1. A list or count kept from before the
    // removal would still answer A for 0.0.
    EXPECT_EQ(catch_title(0.0), "B");
    EXPECT_EQ(catch_title(0.5), "C");

    auto basket = m_storage->basket_contents("u");
    ASSERT_TRUE(basket.ok()) << basket.error().message;
    // The catches were B, A, C, B, C in that order. The basket lists them as they were made, and
    // an item caught twice has two entries.
    std::vector<std::string> titles;
    for (auto const& entry : basket.value()) {
        titles.push_back(entry.title);
        EXPECT_EQ(entry.group, 2);
        EXPECT_EQ(entry.created_at, test_now);
    }
    // A's entry went with it.
    EXPECT_EQ(titles, (std::vector<std::string> { "B", "C", "B", "C" }));
}

TEST_P(ServerStorage, CatchesThatArriveTogetherEachGetTheirOwnEntry)
{
    char const* const titles[] = { "A", "B", "C", "D" };
    for (char const* title : titles)
        ASSERT_TRUE(m_storage->add_content({ .group = 3, .title = title }).ok());
    constexpr int threads = 16;
    constexpr int catches = 10;
    // Each thread's catches, as answered: entry id and title.
    std::vector<std::vector<std::pair<RecordId, std::string>>> answered(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The outer
        // vector already has its 16 elements and each thread appends to its own, so no lock is
        // needed.
        running.emplace_back([&, t] {
            for (int k = 0; k < catches; ++k) {
                // Rolls 0, 0.25, 0.5 and 0.75 in turn pick A, B, C and D.
                double roll = static_cast<double>((t + k) % 4) / 4.0;
                auto caught = m_storage->catch_random("catcher-" + std::to_string(t), roll, test_now + k);
                // A catch that failed or found nothing is kept as id 0 with its reason. Position k
                // therefore still stands for catch k, and the mismatch is reported after the join.
                if (caught.ok() && caught.value())
                    answered[t].emplace_back(caught.value()->id, caught.value()->title);
                else
                    answered[t].emplace_back(0, caught.ok() ? "none" : caught.error().message);
            }
        });
    }
    // The answers are read without a lock below, which is sound only once the threads have ended.
    for (auto& thread : running)
        thread.join();
    std::set<RecordId> ids;
    for (int t = 0; t < threads; ++t) {
        auto basket = m_storage->basket_contents("catcher-" + std::to_string(t));
        ASSERT_TRUE(basket.ok()) << basket.error().message;
        // This must be fatal: the loop below indexes ten entries, and a shorter basket would be
        // read past its end.
        ASSERT_EQ(basket.value().size(), static_cast<std::size_t>(catches)) << "thread " << t;
        for (int k = 0; k < catches; ++k) {
            auto const& entry = basket.value()[static_cast<std::size_t>(k)];
            EXPECT_EQ(answered[t][k].first, entry.id) << "thread " << t << ", catch " << k;
            // Thread 3's catch 2 has (3 + 2) % 4 = 1, a roll of 0.25, which is position 1 of four:
            // B. An answer handed to the wrong thread would differ in its id or its title.
            EXPECT_EQ(answered[t][k].second, titles[(t + k) % 4]) << "thread " << t << ", catch " << k;
            EXPECT_EQ(entry.title, titles[(t + k) % 4]);
            EXPECT_EQ(entry.created_at, test_now + k);
            ids.insert(entry.id);
        }
    }
    // 16 threads with 10 catches each give 160 entries. A set drops duplicates, so a smaller size
    // means that two catches share an id.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(threads * catches));
}

TEST_P(ServerStorage, ABatchOfDrawsKeepsTheStockRulesAndAnswersEachDrawItsOwn)
{
    auto& storage = m_storage;
    // The two prizes differ in text, picture, delivery, stock and expiry, so an answer that mixes
    // up their details is noticed.
    RecordId a = storage
                     ->add_prize({ .description = "A",
                         .picture = "a.jpg",
                         .delivery = DeliveryKind::Short,
                         .stock = 2,
                         .probability = 0.4,
                         .expires_at = test_now + 100 })
                     .value();
    RecordId b = storage
                     ->add_prize({ .description = "B",
                         .picture = "b.jpg",
                         .delivery = DeliveryKind::Full,
                         .stock = 5,
                         .probability = 0.4,
                         .expires_at = test_now + 50 })
                     .value();

    struct Case {
        char const* user;
        double roll;
        UnixSeconds now;
        std::optional<RecordId> prize;
    };
    // A owns [0, 0.4) and B [0.4, 0.8) until A runs out at the third draw;
    // then B owns [0, 0.4), and past its expiry nothing is left.
    Case const cases[] = {
        { "u0", 0.1, test_now, a },
        { "u1", 0.5, test_now, b },
        { "u2", 0.2, test_now + 1, a },
        { "u3", 0.1, test_now + 1, b },
        { "u4", 0.5, test_now + 1, std::nullopt },
        { "u5", 0.1, test_now + 50, std::nullopt },
        { "u6", 0.3, test_now + 2, b },
    };
    std::vector<Order> orders;
    for (auto const& c : cases)
        orders.push_back({ c.user, c.roll, c.now });
    // Stock moves within the batch: A goes 2, 1, 0 with u0 and u2, so u3's 0.1 falls to B. u5's
    // time equals B's expiry, which already counts as expired, yet u6 with an earlier time wins B
    // again: each order is judged by its own time.
    auto outcomes = draw_batch(orders);
    ASSERT_EQ(outcomes.size(), std::size(cases));

    std::set<RecordId> entry_ids;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(outcomes[i].ok()) << outcomes[i].error().message;
        auto const& won = outcomes[i].value();
        ASSERT_EQ(won.has_value(), c.prize.has_value());
        // Each user has one order in the batch, so what is held here is the result of that order
        // alone.
        auto held = storage->prizes_of(c.user).value();
        if (!c.prize) {
            EXPECT_TRUE(held.empty());
            continue;
        }
        EXPECT_EQ(won->prize_id, *c.prize);
        EXPECT_EQ(won->text, *c.prize == a ? "A" : "B");
        EXPECT_EQ(won->picture, *c.prize == a ? "a.jpg" : "b.jpg");
        EXPECT_EQ(won->delivery, *c.prize == a ? DeliveryKind::Short : DeliveryKind::Full);
        EXPECT_EQ(won->expires_at, *c.prize == a ? test_now + 100 : test_now + 50);
        EXPECT_EQ(won->created_at, c.now);
        EXPECT_FALSE(won->redeemed);
        ASSERT_EQ(held.size(), 1u) << "the entry answered is the one stored for this user";
        EXPECT_EQ(held[0].id, won->id);
        EXPECT_EQ(held[0].prize_id, won->prize_id);
        EXPECT_EQ(held[0].created_at, c.now);
        entry_ids.insert(won->id);
    }
    // Five orders won, and their entries must have five different ids.
    EXPECT_EQ(entry_ids.size(), 5u);
    EXPECT_EQ(storage->stock_of(a).value(), 0);
    // B started with 5 and went to u1, u3 and u6.
    EXPECT_EQ(storage->stock_of(b).value(), 2);

    // The next batch sees the stock the last one left.
    auto next = draw_batch({ { "u7", 0.0, test_now + 2 }, { "u8", 0.0, test_now + 2 }, { "u9", 0.0, test_now + 2 } });
    // B has 2 left and, with A out of stock, its window starts at 0: u7 and u8 take them and u9
    // finds nothing.
    ASSERT_EQ(next.size(), 3u);
    EXPECT_TRUE(next[0].value().has_value());
    EXPECT_TRUE(next[1].value().has_value());
    EXPECT_FALSE(next[2].value().has_value());
    EXPECT_EQ(storage->stock_of(b).value(), 0);
}

TEST_P(ServerStorage, CatalogueRulesAreChecked)
{
    auto& storage = m_storage;
    // Groups run from 1 to 5, so these two are the nearest values outside.
    EXPECT_FALSE(storage->add_content({ .group = 0 }).ok());
    EXPECT_FALSE(storage->add_content({ .group = 6 }).ok());
    EXPECT_FALSE(storage->add_prize({ .stock = 1, .probability = 1.5 }).ok());
    EXPECT_FALSE(storage->add_prize({ .stock = -1, .probability = 0.5 }).ok());
    // A refused add must leave no row behind, not merely report an error.
    EXPECT_TRUE(storage->catalogue_empty().value());
}

TEST_P(ServerStorage, DataOutlivesARestartAndTheSchemaIsMadeOnce)
{
    RecordId entry = 0;
    {
        // Moving the storage into this block closes it at the closing brace, before reopen() below
        // opens the database a second time.
        auto storage = std::move(m_storage);
        ASSERT_TRUE(storage->add_content({ .group = 4, .title = "kept" }).ok());
        ASSERT_TRUE(
            storage->add_prize({ .description = "p", .stock = 3, .probability = 1.0, .expires_at = test_now + 100 })
                .ok());
        entry = storage->draw("u", 0.0, test_now).value()->id;
        ASSERT_EQ(storage->fill_from_group("u", 4, test_now).value().size(), 1u);
    }
    auto storage = reopen();
    ASSERT_TRUE(storage);
    auto basket = storage->basket_contents("u");
    ASSERT_EQ(basket.value().size(), 1u);
    EXPECT_EQ(basket.value()[0].title, "kept");
    auto prizes = storage->prizes_of("u").value();
    ASSERT_EQ(prizes.size(), 1u);
    // The same entry id and a stock of 2 out of 3 show that the rows themselves survived and that
    // opening did not create the tables anew.
    EXPECT_EQ(prizes[0].id, entry);
    EXPECT_EQ(storage->stock_of(prizes[0].prize_id).value(), 2);
}

TEST(ServerSqliteStorage, TheDatabaseAndItsLogFilesAreTheOwnersOnly)
{
    TempDir dir;
    auto mode_of = [](std::filesystem::path const& file) {
        struct stat info { };
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        // The mask leaves the permission bits and drops the file type that st_mode also carries.
        return info.st_mode & 0777;
    };
    // A fresh database, and one an older run left readable by everyone.
    auto fresh = dir.path() / "fresh.db";
    auto old = dir.path() / "old.db";
    open_storage(old).reset();
    // SQLite removes its log files when the last connection closes, so they are made here by hand.
    // Append mode creates a missing file and leaves the bytes of the existing database alone;
    // chmod then sets the mode regardless of the umask.
    for (char const* suffix : { "", "-wal", "-shm" }) {
        std::ofstream(old.string() + suffix, std::ios::app).flush();
        ASSERT_EQ(::chmod((old.string() + suffix).c_str(), 0644), 0);
    }
    for (auto const& file : { fresh, old }) {
        SCOPED_TRACE(file.string());
        auto storage = open_storage(file);
        ASSERT_TRUE(storage);
        // A write makes sure that the log and its index are in use before their modes are read.
        ASSERT_TRUE(storage->add_prize({ .description = "d", .stock = 1, .probability = 0.5 }).ok());
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
        EXPECT_EQ(mode_of(file.string() + "-shm"), 0600u);
    }
}

TEST(ServerSqliteStorage, TheLogIsCopiedEachTimeItGrewTwoThousandPagesSinceTheLastCopySawIt)
{
    // Each step: a commit leaving the log `pages` long (and whether a copy is
    // then due), or a copy that saw it `pages` long.
    struct Step {
        enum { Commit, Copy } kind;
        int pages;
        bool due;
    };
    Step const steps[] = {
        { Step::Commit, 1, false },
        { Step::Commit, 1999, false },
        { Step::Commit, 2000, true },
        { Step::Commit, 2003, true }, // asked again until a copy is told
        { Step::Copy, 2003, false },
        // The copy took all it saw, but commits went on meanwhile: the log
        // did not start over, and the next copy is due 2000 pages on.
        { Step::Commit, 2010, false },
        { Step::Commit, 4002, false },
        { Step::Commit, 4003, true },
        { Step::Copy, 4050, false },
        { Step::Commit, 6049, false },
        { Step::Commit, 6050, true },
        { Step::Copy, 6050, false },
        // The log started over: counted from nothing again.
        { Step::Commit, 4, false },
        { Step::Commit, 1999, false },
        { Step::Commit, 2000, true },
    };
    // One pace object goes through the steps in order, so each answer depends on those before it.
    // After the copy at 2003 a commit to 4002 is 1999 pages on and not due, while 4003 is. The
    // commit to 4 is below the 6050 last copied, which shows that the log started over.
    LogCopyPace pace;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        auto const& step = steps[i];
        // A copy reports a length and gets no answer, so its `due` is not looked at.
        if (step.kind == Step::Copy) {
            pace.copied(step.pages);
            continue;
        }
        EXPECT_EQ(pace.committed(step.pages), step.due) << "step " << i << ", a commit to " << step.pages << " pages";
    }
}

TEST(ServerSqliteStorage, TheLogIsCopiedBackIntoTheDatabaseWhileDrawsGoOn)
{
    // Draws that each win and commit grow the write-ahead log past 2000
    // pages; the database file itself stays as it was until a checkpoint
    // copies the log's pages back into it.
    TempDir dir;
    auto file = dir.path() / "log.db";
    auto storage = open_storage(file);
    ASSERT_TRUE(storage);
    // The stock exceeds the limit of 20,000 draws and the window covers all rolls, so no draw
    // below can lose. A losing draw may be counted in memory only and would not grow the log.
    ASSERT_TRUE(
        storage->add_prize({ .description = "d", .stock = 1'000'000, .probability = 1.0, .expires_at = test_now + 1 })
            .ok());
    // Taken after the prize is stored, so that growth seen later comes from the draws.
    auto const start_size = std::filesystem::file_size(file);
    auto const wal = file.string() + "-wal";
    int draws = 0;
    // A page in the log takes 4096 bytes plus a 24-byte frame header, so the loop runs to
    // 8,240,000 bytes. The limit on draws ends it if the log never gets that long.
    while (std::filesystem::file_size(wal) < 2000 * (4096 + 24) && draws < 20'000) {
        ASSERT_TRUE(storage->draw("u", 0.5, test_now).value().has_value());
        ++draws;
    }
    ASSERT_LT(draws, 20'000);
    // The storage is not called during the wait, so a copy still outstanding has to finish without
    // another write to prompt it. Polling ends at the first growth, or after five seconds at the
    // latest.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::file_size(file) == start_size && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(std::filesystem::file_size(file), start_size) << start_size << " bytes after " << draws << " draws";
}

TEST(ServerSqliteStorage, DrawsAndCatchesOfOneBatchEachGetTheirOwnOutcome)
{
    TempDir dir;
    auto storage = open_storage(dir.path() / "mixed.db");
    ASSERT_TRUE(storage);
    RecordId prize
        = storage->add_prize({ .description = "P", .stock = 5, .probability = 0.3, .expires_at = test_now + 100 })
              .value();
    for (char const* title : { "A", "B", "C" })
        ASSERT_TRUE(storage->add_content({ .group = 1, .title = title }).ok());
    using Kind = SqliteStorage::WriteOrder::Kind;
    SqliteStorage::WriteOrder const orders[] = {
        { Kind::Draw, "d1", 0.1, test_now },
        { Kind::Catch, "c1", 0.0, test_now + 1 },
        { Kind::Draw, "d2", 0.9, test_now + 2 },
        { Kind::Catch, "c2", 0.99, test_now + 3 },
        { Kind::Catch, "c3", 0.5, test_now + 4 },
        { Kind::Draw, "d3", 0.29, test_now + 5 },
    };
    // The prize owns [0, 0.3), so d1 and d3 win and d2 loses. The catches choose among three
    // items: 0.0 gives A, 0.99 gives 2.97 and so C, 0.5 gives 1.5 and so B. Answers grouped by
    // kind instead of by order would come out in the wrong places.
    auto outcomes = storage->write_batch(orders);
    ASSERT_EQ(outcomes.size(), 6u);
    for (auto const& outcome : outcomes)
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    // Each order's own: prizes to the draws that won, items to the catches.
    char const* const expected[] = { "P", "A", "-", "C", "B", "P" };
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        auto const& written = outcomes[i].value();
        std::string got = written.prize ? written.prize->text : written.content ? written.content->title : "-";
        EXPECT_EQ(got, expected[i]) << "order " << i;
        // An order yields a prize or an item, never both; a losing draw yields neither.
        EXPECT_FALSE(written.prize && written.content) << "order " << i;
    }
    EXPECT_EQ(outcomes[0].value().prize->created_at, test_now);
    EXPECT_EQ(outcomes[5].value().prize->created_at, test_now + 5);
    EXPECT_EQ(outcomes[3].value().content->created_at, test_now + 3);
    EXPECT_EQ(storage->stock_of(prize).value(), 3);
    // The entries answered are the ones stored.
    for (auto [user, at] : { std::pair { "c1", 1 }, std::pair { "c2", 3 }, std::pair { "c3", 4 } }) {
        // `at` is the order's place in the batch, which is also the place of its outcome.
        auto basket = storage->basket_contents(user).value();
        ASSERT_EQ(basket.size(), 1u) << user;
        EXPECT_EQ(basket[0].id, outcomes[static_cast<std::size_t>(at)].value().content->id) << user;
    }
    auto won = storage->prizes_of("d3").value();
    ASSERT_EQ(won.size(), 1u);
    EXPECT_EQ(won[0].id, outcomes[5].value().prize->id);
    EXPECT_TRUE(storage->prizes_of("d2").value().empty());
}

TEST(ServerSqliteStorage, RefusesADatabaseOfANewerSchema)
{
    TempDir dir;
    auto file = dir.path() / "newer.db";
    // The file is first made a proper database and closed, so that the version number is the one
    // thing wrong with it.
    open_storage(file).reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // Opened directly, since open_storage() would record the expected refusal as a test failure.
    auto storage = SqliteStorage::open(file.string());
    ASSERT_FALSE(storage.ok());
    EXPECT_NE(storage.error().message.find("schema version 99"), std::string::npos) << storage.error().message;
}

TEST_P(ServerStorage, DemoCatalogueFillsOnlyAnEmptyCatalogue)
{
    auto& storage = m_storage;
    ASSERT_EQ(seed_demo(*storage, test_now).value(), SeedOutcome::Seeded);
    ASSERT_EQ(seed_demo(*storage, test_now).value(), SeedOutcome::AlreadyFilled);

    std::size_t items = 0;
    for (int group = 1; group <= 5; ++group) {
        // Filling from a group returns one entry per item in it, so the sizes added over the five
        // groups count the catalogue's items.
        auto entries = storage->fill_from_group("demo", group, test_now).value();
        EXPECT_FALSE(entries.empty()) << "group " << group;
        for (auto const& entry : entries) {
            EXPECT_GT(entry.text.size(), 150u) << "several sentences, so the detail view scrolls";
            EXPECT_FALSE(entry.picture.empty());
        }
        items += entries.size();
    }
    EXPECT_EQ(items, 12u) << "a second seed added nothing";

    // The odds windows add up to between 25 % and 30 %; every prize is still claimable.
    EXPECT_TRUE(storage->draw("demo", 0.2499, test_now).value().has_value());
    EXPECT_FALSE(storage->draw("demo", 0.30, test_now).value().has_value());
    // Indexed by the delivery kind's number; slots 1 and 2 are the ones that have to be reached.
    bool kinds[3] = {};
    // About fifty evenly spaced rolls, so a window at least 0.005 wide is hit. The stocks must
    // outlast them: a prize that ran out would close its window and could pull the total below
    // 0.25.
    for (double roll = 0.0; roll < 0.25; roll += 0.005) {
        auto won = storage->draw("demo", roll, test_now).value();
        ASSERT_TRUE(won);
        EXPECT_GT(won->expires_at, test_now + 100 * 24 * 3600);
        kinds[static_cast<int>(won->delivery)] = true;
    }
    EXPECT_TRUE(kinds[1] && kinds[2]) << "both delivery kinds are among the prizes";
}

// Without this line the TEST_P bodies would not run at all; each of them is run for each value of
// each_backend().
INSTANTIATE_TEST_SUITE_P(Backends, ServerStorage, each_backend(), backend_test_name);

} // namespace
} // namespace starpick::server::testing
