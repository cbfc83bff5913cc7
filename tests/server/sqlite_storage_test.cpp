// The SQLite backend through the storage interface: the draw's odds, the
// database across restarts, and the demo seed.
#include "tests/server/server_harness.h"

#include "server/demo_catalogue.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace starpick::server::testing {
namespace {

constexpr UnixSeconds k_now = 1'700'000'000;

std::unique_ptr<SqliteStorage> open_storage(std::filesystem::path const& file)
{
    auto storage = SqliteStorage::open(file.string());
    EXPECT_TRUE(storage.ok()) << storage.error().message;
    return storage.ok() ? std::move(storage.value()) : nullptr;
}

TEST(ServerSqliteStorage, RollPicksThePrizeWhoseOddsWindowItFallsIn)
{
    TempDir dir;
    auto storage = open_storage(dir.path() / "odds.db");
    ASSERT_TRUE(storage);
    auto add = [&](double probability, std::int64_t stock) {
        return storage
            ->add_prize({ .description = "p", .stock = stock, .probability = probability, .expires_at = k_now + 100 })
            .value();
    };
    RecordId a = add(0.3, 100);
    RecordId gone = add(0.1, 0); // out of stock: its window closes and the later ones move up
    RecordId b = add(0.2, 100);
    (void)gone;

    struct Case {
        double roll;
        std::optional<RecordId> prize;
    };
    Case const cases[]
        = { { 0.0, a }, { 0.2999, a }, { 0.3, b }, { 0.4999, b }, { 0.5, std::nullopt }, { 0.99, std::nullopt } };
    for (auto const& c : cases) {
        auto won = storage->draw("u", c.roll, k_now);
        ASSERT_TRUE(won.ok()) << won.error().message;
        ASSERT_EQ(won.value().has_value(), c.prize.has_value()) << c.roll;
        if (c.prize) {
            EXPECT_EQ(won.value()->prize_id, *c.prize) << c.roll;
        }
    }
    EXPECT_EQ(storage->stock_of(a).value(), 98);
    EXPECT_EQ(storage->stock_of(b).value(), 98);
}

TEST(ServerSqliteStorage, ABatchOfDrawsKeepsTheStockRulesAndAnswersEachDrawItsOwn)
{
    TempDir dir;
    auto storage = open_storage(dir.path() / "batch.db");
    ASSERT_TRUE(storage);
    RecordId a = storage
                     ->add_prize({ .description = "A",
                         .picture = "a.jpg",
                         .delivery = DeliveryKind::Short,
                         .stock = 2,
                         .probability = 0.4,
                         .expires_at = k_now + 100 })
                     .value();
    RecordId b = storage
                     ->add_prize({ .description = "B",
                         .picture = "b.jpg",
                         .delivery = DeliveryKind::Full,
                         .stock = 5,
                         .probability = 0.4,
                         .expires_at = k_now + 50 })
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
        { "u0", 0.1, k_now, a },
        { "u1", 0.5, k_now, b },
        { "u2", 0.2, k_now + 1, a },
        { "u3", 0.1, k_now + 1, b },
        { "u4", 0.5, k_now + 1, std::nullopt },
        { "u5", 0.1, k_now + 50, std::nullopt },
        { "u6", 0.3, k_now + 2, b },
    };
    std::vector<DrawOrder> orders;
    for (auto const& c : cases)
        orders.push_back({ c.user, c.roll, c.now });
    auto outcomes = storage->draw_batch(orders);
    ASSERT_EQ(outcomes.size(), std::size(cases));

    std::set<RecordId> entry_ids;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(outcomes[i].ok()) << outcomes[i].error().message;
        auto const& won = outcomes[i].value();
        ASSERT_EQ(won.has_value(), c.prize.has_value());
        auto held = storage->prizes_of(c.user).value();
        if (!c.prize) {
            EXPECT_TRUE(held.empty());
            continue;
        }
        EXPECT_EQ(won->prize_id, *c.prize);
        EXPECT_EQ(won->text, *c.prize == a ? "A" : "B");
        EXPECT_EQ(won->picture, *c.prize == a ? "a.jpg" : "b.jpg");
        EXPECT_EQ(won->delivery, *c.prize == a ? DeliveryKind::Short : DeliveryKind::Full);
        EXPECT_EQ(won->expires_at, *c.prize == a ? k_now + 100 : k_now + 50);
        EXPECT_EQ(won->created_at, c.now);
        EXPECT_FALSE(won->redeemed);
        ASSERT_EQ(held.size(), 1u) << "the entry answered is the one stored for this user";
        EXPECT_EQ(held[0].id, won->id);
        EXPECT_EQ(held[0].prize_id, won->prize_id);
        EXPECT_EQ(held[0].created_at, c.now);
        entry_ids.insert(won->id);
    }
    EXPECT_EQ(entry_ids.size(), 5u);
    EXPECT_EQ(storage->stock_of(a).value(), 0);
    EXPECT_EQ(storage->stock_of(b).value(), 2);

    // The next batch sees the stock the last one left.
    std::vector<DrawOrder> more { { "u7", 0.0, k_now + 2 }, { "u8", 0.0, k_now + 2 }, { "u9", 0.0, k_now + 2 } };
    auto next = storage->draw_batch(more);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_TRUE(next[0].value().has_value());
    EXPECT_TRUE(next[1].value().has_value());
    EXPECT_FALSE(next[2].value().has_value());
    EXPECT_EQ(storage->stock_of(b).value(), 0);
}

TEST(ServerSqliteStorage, CatalogueRulesAreChecked)
{
    TempDir dir;
    auto storage = open_storage(dir.path() / "rules.db");
    ASSERT_TRUE(storage);
    EXPECT_FALSE(storage->add_content({ .group = 0 }).ok());
    EXPECT_FALSE(storage->add_content({ .group = 6 }).ok());
    EXPECT_FALSE(storage->add_prize({ .stock = 1, .probability = 1.5 }).ok());
    EXPECT_FALSE(storage->add_prize({ .stock = -1, .probability = 0.5 }).ok());
    EXPECT_TRUE(storage->catalogue_empty().value());
}

TEST(ServerSqliteStorage, DataOutlivesARestartAndTheSchemaIsMadeOnce)
{
    TempDir dir;
    auto file = dir.path() / "keep.db";
    RecordId entry = 0;
    {
        auto storage = open_storage(file);
        ASSERT_TRUE(storage);
        ASSERT_TRUE(storage->add_content({ .group = 4, .title = "kept" }).ok());
        ASSERT_TRUE(
            storage->add_prize({ .description = "p", .stock = 3, .probability = 1.0, .expires_at = k_now + 100 }).ok());
        entry = storage->draw("u", 0.0, k_now).value()->id;
        ASSERT_EQ(storage->fill_from_group("u", 4, k_now).value().size(), 1u);
    }
    auto storage = open_storage(file);
    ASSERT_TRUE(storage);
    auto basket = storage->basket_contents("u");
    ASSERT_EQ(basket.value().size(), 1u);
    EXPECT_EQ(basket.value()[0].title, "kept");
    auto prizes = storage->prizes_of("u").value();
    ASSERT_EQ(prizes.size(), 1u);
    EXPECT_EQ(prizes[0].id, entry);
    EXPECT_EQ(storage->stock_of(prizes[0].prize_id).value(), 2);
}

TEST(ServerSqliteStorage, TheDatabaseAndItsLogFilesAreTheOwnersOnly)
{
    TempDir dir;
    auto mode_of = [](std::filesystem::path const& file) {
        struct stat info { };
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        return info.st_mode & 0777;
    };
    // A fresh database, and one an older run left readable by everyone.
    auto fresh = dir.path() / "fresh.db";
    auto old = dir.path() / "old.db";
    open_storage(old).reset();
    for (char const* suffix : { "", "-wal", "-shm" }) {
        std::ofstream(old.string() + suffix, std::ios::app).flush();
        ASSERT_EQ(::chmod((old.string() + suffix).c_str(), 0644), 0);
    }
    for (auto const& file : { fresh, old }) {
        SCOPED_TRACE(file.string());
        auto storage = open_storage(file);
        ASSERT_TRUE(storage);
        ASSERT_TRUE(storage->add_prize({ .description = "d", .stock = 1, .probability = 0.5 }).ok());
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
        EXPECT_EQ(mode_of(file.string() + "-shm"), 0600u);
    }
}

TEST(ServerSqliteStorage, RefusesADatabaseOfANewerSchema)
{
    TempDir dir;
    auto file = dir.path() / "newer.db";
    open_storage(file).reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto storage = SqliteStorage::open(file.string());
    ASSERT_FALSE(storage.ok());
    EXPECT_NE(storage.error().message.find("schema version 99"), std::string::npos) << storage.error().message;
}

TEST(ServerDemoCatalogue, FillsOnlyAnEmptyCatalogue)
{
    TempDir dir;
    auto storage = open_storage(dir.path() / "demo.db");
    ASSERT_TRUE(storage);
    ASSERT_EQ(seed_demo(*storage, k_now).value(), SeedOutcome::Seeded);
    ASSERT_EQ(seed_demo(*storage, k_now).value(), SeedOutcome::AlreadyFilled);

    std::size_t items = 0;
    for (int group = 1; group <= 5; ++group) {
        auto entries = storage->fill_from_group("demo", group, k_now).value();
        EXPECT_FALSE(entries.empty()) << "group " << group;
        for (auto const& entry : entries) {
            EXPECT_GT(entry.text.size(), 150u) << "several sentences, so the detail view scrolls";
            EXPECT_FALSE(entry.picture.empty());
        }
        items += entries.size();
    }
    EXPECT_EQ(items, 12u) << "a second seed added nothing";

    // The odds windows add up to between 25 % and 30 %; every prize is still claimable.
    EXPECT_TRUE(storage->draw("demo", 0.2499, k_now).value().has_value());
    EXPECT_FALSE(storage->draw("demo", 0.30, k_now).value().has_value());
    bool kinds[3] = {};
    for (double roll = 0.0; roll < 0.25; roll += 0.005) {
        auto won = storage->draw("demo", roll, k_now).value();
        ASSERT_TRUE(won);
        EXPECT_GT(won->expires_at, k_now + 100 * 24 * 3600);
        kinds[static_cast<int>(won->delivery)] = true;
    }
    EXPECT_TRUE(kinds[1] && kinds[2]) << "both delivery kinds are among the prizes";
}

} // namespace
} // namespace starpick::server::testing
