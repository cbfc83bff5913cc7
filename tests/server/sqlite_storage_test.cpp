// The SQLite backend through the storage interface: the draw's odds, the
// database across restarts, and the demo seed.
#include "tests/server/server_harness.h"

#include "server/demo_catalogue.h"

#include <sqlite3.h>

namespace starpick::server::testing {
namespace {

constexpr UnixSeconds k_now = 1'700'000'000;

std::unique_ptr<SqliteStorage> open_storage(std::filesystem::path const& file)
{
    auto storage = SqliteStorage::open(file.string());
    EXPECT_TRUE(storage.ok()) << storage.error();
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
        ASSERT_TRUE(won.ok()) << won.error();
        ASSERT_EQ(won.value().has_value(), c.prize.has_value()) << c.roll;
        if (c.prize) {
            EXPECT_EQ(won.value()->prize_id, *c.prize) << c.roll;
        }
    }
    EXPECT_EQ(storage->stock_of(a).value(), 98);
    EXPECT_EQ(storage->stock_of(b).value(), 98);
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
        storage->add_content({ .group = 4, .title = "kept" });
        storage->add_prize({ .description = "p", .stock = 3, .probability = 1.0, .expires_at = k_now + 100 });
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
    EXPECT_NE(storage.error().find("schema version 99"), std::string::npos) << storage.error();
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
