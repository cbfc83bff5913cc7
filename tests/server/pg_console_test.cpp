// The PostgreSQL backend's console reads and changes against another
// instance's transaction caught in the middle: a page's total and rows from
// one snapshot, and a change's audit "before" as the row it replaced.
#include "tests/server/server_harness.h"

#include "server/pg_pool.h"
#include "server/pg_storage.h"

#include <chrono>
#include <functional>
#include <thread>

namespace starpick::server::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Runs PgStorage against a real PostgreSQL database while a second connection holds a transaction
// open. In the tests about locks, that connection takes a lock, a thread starts the storage call,
// and a third connection polls until the call is seen waiting. COMMIT then releases the call, and
// the results are checked after the thread is joined. This order forces the overlap that a race
// would give by chance. One further test takes the schema back to an earlier version and reopens
// the storage to check the list of users.
constexpr UnixSeconds test_now = 1'700'000'000;

// Counts the sessions that wait for a lock. The filter on the database name keeps sessions of
// other databases on the same server out of the count.
constexpr PgStatement count_waiting { "test_waiting",
    "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'" };

class ServerPgConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why_not;
        // Without a database to test on, create gives null and a reason, and the test is skipped
        // rather than failed.
        m_db = PgTestDatabase::create(why_not);
        if (!m_db)
            GTEST_SKIP() << why_not;
        // Long enough to wait for the other transaction to end.
        auto storage = PgStorage::open({ .url = m_db->url(), .statement_timeout = 30'000ms });
        ASSERT_TRUE(storage.ok()) << storage.error().message;
        m_storage = std::move(storage.value());
        m_other = connect();
        m_watcher = connect();
        // connect reports its own failure but still returns, so the null pointers have to be
        // caught here before a test uses them.
        ASSERT_TRUE(m_other && m_watcher);
    }

    // Returns null on failure. It uses EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    std::unique_ptr<PgConnection> connect()
    {
        auto db = PgConnection::open({ .url = m_db->url() });
        EXPECT_TRUE(db.ok()) << db.error().message;
        return db.ok() ? std::move(db.value()) : nullptr;
    }

    // Runs `sql` on the other instance's connection, inside its open transaction.
    void other(char const* sql)
    {
        // A script may hold several statements, and a BEGIN in it stays open on this connection
        // until a later call sends COMMIT.
        auto done = m_other->run_script("other", sql);
        // A fatal assertion leaves this helper, not the test that called it.
        ASSERT_TRUE(done.ok()) << done.error().message;
    }

    // Waits (bounded) until a statement of this database waits for a lock.
    bool wait_for_lock_wait()
    {
        // The limit of 20 s is below the storage's statement time-out of 30 s, so a blocked
        // statement is still waiting when the polling gives up.
        auto until = SteadyClock::now() + 20s;
        while (SteadyClock::now() < until) {
            auto rows = m_watcher->run("watch", count_waiting);
            // A failed query gives the same answer as running out of time: no wait was seen.
            if (!rows.ok())
                return false;
            // The count does not tell which session waits, so a test should have just one
            // statement that can block at this point.
            if (rows.value().integer(0, 0) > 0)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Declared first and so destroyed last: the storage and both connections are gone before the
    // database object is.
    std::unique_ptr<PgTestDatabase> m_db {};
    std::unique_ptr<PgStorage> m_storage {};
    std::unique_ptr<PgConnection> m_other {}; // another instance's transaction
    std::unique_ptr<PgConnection> m_watcher {};
};

TEST_F(ServerPgConsole, APagesTotalAndRowsAreReadFromOneSnapshot)
{
    for (char const* title : { "一", "二", "三" })
        ASSERT_TRUE(m_storage->add_content({ .group = 1, .title = title }).ok());
    // The page's rows read the baskets' table, its count does not: with that
    // table locked, the page stops between its count and its rows.
    other("BEGIN; LOCK TABLE basket_entries IN ACCESS EXCLUSIVE MODE");
    // Starts as a failure, so a read that stores nothing is reported. The thread writes it, and
    // the test reads it after the join.
    sp::Result<ListSlice<CatalogueContent>> page = sp::failure("test", "not read");
    // The read blocks on the locked table, so it needs its own thread: this one has to stay free
    // to add the item and commit.
    std::thread reader([&] { page = m_storage->content_page("", { .size = 50 }); });
    // Kept in a variable and asserted after the join. A fatal assertion here would leave the test
    // with the thread still joinable, which ends the whole program.
    bool waited = wait_for_lock_wait();
    // An item added between the count and the rows.
    auto added = m_storage->add_content({ .group = 1, .title = "四" });
    other("COMMIT");
    reader.join();
    ASSERT_TRUE(waited);
    ASSERT_TRUE(added.ok());
    ASSERT_TRUE(page.ok()) << page.error().message;
    // Four items exist by now, but the count ran before the fourth. A total of 3 beside four rows
    // would mean that the two reads used different snapshots.
    EXPECT_EQ(page.value().total, 3);
    ASSERT_EQ(page.value().rows.size(), 3u);
    EXPECT_EQ(page.value().rows[2].item.title, "三");
    // The next page sees it.
    EXPECT_EQ(m_storage->content_page("", { .size = 50 }).value().total, 4);
}

TEST_F(ServerPgConsole, AChangeWaitsForAnotherInstancesChangeOfTheRowAndRecordsItsValuesAsBefore)
{
    struct Case {
        char const* name;
        char const* meanwhile; // another instance's change, not yet committed
        // Runs on the console thread, where it blocks on the row that the other transaction has
        // changed.
        std::function<bool()> change; // this instance's change; true when made
        char const* before;
    };
    // The record leaves the earlier values unset; the storage has to fill them in from the row it
    // replaces.
    auto record = [](char const* action) { return AuditRecord { .at = test_now, .account = "甲", .action = action }; };
    // The cases run in order on the same item and prize, and each starts from what the one before
    // left. The first saves the title 月亮, so the second expects that title beside the other
    // instance's group 4. Likewise the prize edit leaves stock 2, which the removal then records.
    std::vector<Case> const cases = {
        { "a content item edited", "BEGIN; UPDATE content_items SET title = '银河' WHERE id = 1",
            [&] {
                return m_storage->save_content(1, { .group = 2, .title = "月亮" }, record("content.edit"))
                    .value()
                    .has_value();
            },
            "分组=1；标题=银河；来源=；类型=1；图片=；正文=" },
        { "a content item removed", "BEGIN; UPDATE content_items SET grp = 4 WHERE id = 1",
            [&] { return m_storage->remove_content(1, record("content.remove")).value(); },
            "分组=4；标题=月亮；来源=；类型=1；图片=；正文=" },
        { "a prize edited",
            "BEGIN; UPDATE prizes SET short_name = '降噪' WHERE id = 1; UPDATE prize_stock SET stock = 0 WHERE "
            "prize_id = 1",
            [&] {
                return m_storage
                           ->save_prize(1, { .description = "耳机", .stock = 2, .expires_at = test_now + 86400 },
                               test_now, record("prize.edit"))
                           .value()
                           .outcome
                    == PrizeSaveOutcome::Saved;
            },
            "简称=降噪；描述=耳机；领取方式=1；库存=0；中奖概率=0.5；截止=2023-11-15 22:13:20；图片=" },
        { "a prize removed", "BEGIN; UPDATE prizes SET description = '头戴耳机' WHERE id = 1",
            [&] { return m_storage->remove_prize(1, record("prize.remove")).value() == PrizeRemoval::Removed; },
            "简称=；描述=头戴耳机；领取方式=2；库存=2；中奖概率=0；截止=2023-11-15 22:13:20；图片=" },
    };
    // The SQL in the cases names the rows by id 1, so both inserts are checked to have received
    // it.
    ASSERT_EQ(m_storage->add_content({ .group = 1, .title = "星空", .kind = 1 }).value(), 1);
    // The expiry is one day after test_now, 1700086400, which the audit text shows as 2023-11-15
    // 22:13:20 in UTC.
    ASSERT_EQ(m_storage
                  ->add_prize({ .description = "耳机",
                      .delivery = DeliveryKind::Short,
                      .stock = 3,
                      .probability = 0.5,
                      .expires_at = test_now + 86400 })
                  .value(),
        1);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        other(c.meanwhile);
        // Written by the console thread and read after the join, so the two threads do not touch
        // it at once.
        bool changed = false;
        std::thread console([&] { changed = c.change(); });
        bool waited = wait_for_lock_wait();
        other("COMMIT");
        console.join();
        EXPECT_TRUE(waited) << "the change read the row without waiting for the other one";
        EXPECT_TRUE(changed);
        // Asks for a single record, which has to be the one this case has just written.
        auto last = m_storage->audit_records({}, 1).value();
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0].before, c.before);
    }
}

TEST_F(ServerPgConsole, TheUsersOfAnOlderDatabaseAreListedAndAStoppedInstancesWinnersAtTheNextStart)
{
    // The page of 100 is larger than any list in this test, so the sizes compared below are those
    // of the full list.
    auto users = [&] {
        std::vector<std::string> out;
        auto found = m_storage->find_users("", { .size = 100 });
        EXPECT_TRUE(found.ok());
        for (auto const& u : found.value().rows)
            out.push_back(u.user);
        return out;
    };
    // The old storage is destroyed before the new one opens, as when an instance stops and starts
    // again.
    auto reopen = [&] {
        m_storage.reset();
        auto storage = PgStorage::open({ .url = m_db->url() });
        ASSERT_TRUE(storage.ok()) << storage.error().message;
        m_storage = std::move(storage.value());
    };
    // The previous version had no table of users: the list read them from the entries.
    ASSERT_TRUE(m_db->execute(
        "DROP TABLE users; DROP TABLE users_through; DROP FUNCTION add_users() CASCADE; "
        "INSERT INTO content_items(id, grp, title, source, body, kind, picture) VALUES (1, 1, 't', '', '', 1, ''); "
        "INSERT INTO prizes(id, description, picture, delivery_kind, probability, expires_at) "
        "VALUES (1, 'p', '', 1, 0.5, to_timestamp(1800000000)); "
        "INSERT INTO basket_entries(user_id, content_id, created_at) VALUES ('basket', 1, now()); "
        "INSERT INTO prize_entries(user_id, prize_id, created_at, expires_at) VALUES ('prize', 1, now(), now()); "
        "INSERT INTO sessions(user_id, event, app_type, at) VALUES ('report', 'login', '1', now()); "
        "INSERT INTO user_draws VALUES ('drew', 1888888, 3, 0), ('report', 1888888, 1, 0); "
        "UPDATE schema_version SET version = 5"));
    // With the version set back to 5, opening has to rebuild the users from the baskets, prizes,
    // sessions and draws. The user named report is in two of those tables and must still be listed
    // once.
    reopen();
    EXPECT_EQ(users(), (std::vector<std::string> { "basket", "drew", "prize", "report" }));
    // A session, a filled basket and a draw each have to list a new user straight away, without a
    // reopening.
    ASSERT_TRUE(m_storage->record_session("new", SessionEvent::Login, "1", test_now).ok());
    ASSERT_TRUE(m_storage->fill_from_group("filled", 1, test_now).ok());
    ASSERT_TRUE(m_storage->draw("drawn", 0.9, test_now).ok());
    EXPECT_EQ(users(), (std::vector<std::string> { "basket", "drawn", "drew", "filled", "new", "prize", "report" }));

    // A win whose counts a stopped instance never wrote.
    ASSERT_TRUE(m_db->execute("INSERT INTO prize_entries(user_id, prize_id, created_at, expires_at) "
                              "VALUES ('lost-count', 1, now(), now())"));
    // The row was inserted past the storage, so the list still has its seven users until the next
    // start.
    EXPECT_EQ(users().size(), 7u);
    reopen();
    // The list is sorted by name: basket, drawn, drew and filled come first, which puts this user
    // at index 4.
    EXPECT_EQ(users().at(4), "lost-count");
    EXPECT_TRUE(m_storage->user_known("lost-count").value());
    // The step run again changes nothing.
    ASSERT_TRUE(m_db->execute("UPDATE schema_version SET version = 5"));
    reopen();
    // The seven users and the late winner make eight; a step that added users again would give
    // more.
    EXPECT_EQ(users().size(), 8u);
}

TEST_F(ServerPgConsole, AnInstanceStartingWhileAnotherMakesTheSchemaWaitsPastItsStatementTimeOut)
{
    // Another instance migrating a large database holds the schema's lock.
    other("BEGIN; SELECT pg_advisory_xact_lock(7243591)");
    sp::Result<std::unique_ptr<PgStorage>> opened = sp::failure("test", "not opened");
    std::thread starting([&] { opened = PgStorage::open({ .url = m_db->url(), .statement_timeout = 50ms }); });
    // A wait for an advisory lock is counted like one for a table or row. If the start took no
    // such lock, this would run out of time and give false.
    bool waited = wait_for_lock_wait();
    // The pause begins once the wait has been seen, so the full 300 ms are spent waiting for the
    // lock.
    std::this_thread::sleep_for(300ms); // six of its statement time-outs
    other("COMMIT");
    starting.join();
    EXPECT_TRUE(waited);
    // Success shows that the 50 ms limit did not cut the wait short.
    ASSERT_TRUE(opened.ok()) << opened.error().message;
}

} // namespace
} // namespace starpick::server::testing
