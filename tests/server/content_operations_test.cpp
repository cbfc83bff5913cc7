// The content operations over real HTTP: login reports, the content lists,
// content detail and content delete.
#include "tests/server/server_harness.h"

namespace starpick::server::testing {
namespace {

// Number of fields in one record of a reply. The tests read 0 as the id, 1 as the group, 2 as the
// title, 4 as the text and 7 as the picture address. The "not found" record of a detail request
// has the same length.
constexpr std::size_t content_fields = 8;

// The helpers only build request addresses; a test passes them to `records` or `body_of` to send
// the request and read the reply. Tests start with no content, so those that need some call
// `add_groups` first.
class ServerContentOperations : public BackendServerTest {
protected:
    // The flag goes into the query unencoded, so it must be URL-safe, while the user is encoded.
    // Requesting the list is not always a plain read: a group number or "random" also puts items
    // into the user's basket, and only "all" leaves it as it was.
    std::string list(std::string_view flag, std::string_view user)
    {
        return content_op("getAdvInfoByFlag") + "?flag=" + std::string(flag) + "&userIdentifying=" + encode(user)
            + "&r=0.5";
    }
    std::string detail(RecordId id, std::string_view user)
    {
        return content_op("getContentInfoById") + "?id=" + std::to_string(id) + "&userIdentifying=" + encode(user)
            + "&r=0.25";
    }
    std::string remove(RecordId id, std::string_view user)
    {
        return content_op("delAdvInfoById") + "?id=" + std::to_string(id) + "&userIdentifying=" + encode(user)
            + "&r=0.75";
    }
    // The order matters: the random catch test maps rolls to positions in this list. Group 2 has
    // one item without a picture and one with, so a single list request covers both cases.
    void add_groups()
    {
        add_content({ .group = 1, .title = "one-a", .text = "text one-a", .picture = "a.jpg" });
        add_content({ .group = 2, .title = "two-a", .text = "text two-a" });
        add_content({ .group = 2, .title = "two-b", .text = "text two-b", .picture = "b.png" });
        add_content({ .group = 5, .title = "five-a", .text = "text five-a" });
    }
};

TEST_P(ServerContentOperations, LoginAndLogoutAreRecordedWithTheirTime)
{
    // Time moves here only through `advance`, so the recorded times can be compared exactly, with
    // no tolerance.
    UnixSeconds login_time = m_clock.now();
    EXPECT_EQ(body_of(content_op("appLogin") + "?appType=1&userIdentifying=dev-1&r=0.1"), "1");
    m_clock.advance(90);
    EXPECT_EQ(body_of(content_op("appLogout") + "?appType=1&userIdentifying=dev-1&r=0.2"), "1");

    auto sessions = m_storage->sessions_of("dev-1");
    ASSERT_TRUE(sessions.ok()) << sessions.error().message;
    ASSERT_EQ(sessions.value().size(), 2u);
    EXPECT_EQ(sessions.value()[0].event, SessionEvent::Login);
    EXPECT_EQ(sessions.value()[0].at, login_time);
    EXPECT_EQ(sessions.value()[0].app_type, "1");
    EXPECT_EQ(sessions.value()[1].event, SessionEvent::Logout);
    EXPECT_EQ(sessions.value()[1].at, login_time + 90);
}

TEST_P(ServerContentOperations, GroupFlagFillsTheBasketOncePerItem)
{
    add_groups();
    auto first = records(list("2", "dev-1"));
    ASSERT_EQ(first.size(), 2u);
    for (auto const& record : first) {
        ASSERT_EQ(record.size(), content_fields);
        // Id 0 marks "not found" in a detail reply, so a real entry must never carry it.
        EXPECT_NE(record[0], "0");
        EXPECT_EQ(record[1], "2");
    }
    EXPECT_EQ(first[0][2], "two-a");
    EXPECT_EQ(first[0][4], "text two-a");
    // An item without a picture keeps the field but leaves it empty; one with a picture gets its
    // file name prefixed with "/pictures/".
    EXPECT_EQ(first[0][7], "");
    EXPECT_EQ(first[1][7], "/pictures/b.png");

    // Asking again neither adds the items a second time nor changes their ids.
    EXPECT_EQ(records(list("2", "dev-1")), first);
    EXPECT_EQ(records(list("all", "dev-1")), first);
    // Another group adds to the same basket.
    EXPECT_EQ(records(list("5", "dev-1")).size(), 1u);
    // Two entries from group 2 plus one from group 5.
    EXPECT_EQ(records(list("all", "dev-1")).size(), 3u);
}

TEST_P(ServerContentOperations, AllListsOnlyTheUsersOwnItems)
{
    add_groups();
    EXPECT_TRUE(records(list("all", "dev-1")).empty());
    // The replies are dropped; these requests are made for their effect of filling each user's
    // basket.
    records(list("1", "dev-1"));
    records(list("2", "dev-2"));

    auto mine = records(list("all", "dev-1"));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0][2], "one-a");
    EXPECT_EQ(mine[0][7], "/pictures/a.jpg");
    EXPECT_EQ(records(list("all", "dev-2")).size(), 2u);
    EXPECT_TRUE(records(list("all", "dev-3")).empty());
}

TEST_P(ServerContentOperations, RandomCatchPutsTheItemAtTheRollIntoTheBasket)
{
    // This has to run before `add_groups`, while there is nothing to catch.
    EXPECT_TRUE(records(list("random", "dev-1")).empty()) << "an empty pool catches nothing";

    add_groups();
    struct Case {
        double roll;
        char const* title;
    };
    // With four items, the roll times four, rounded down, is the position: 0.26 gives 1.04, so the
    // second item, and 0.999 gives 3.996, so the last.
    Case const cases[] = { { 0.0, "one-a" }, { 0.26, "two-a" }, { 0.5, "two-b" }, { 0.999, "five-a" } };
    for (auto const& c : cases) {
        m_random.set(c.roll);
        auto caught = records(list("random", "dev-1"));
        ASSERT_EQ(caught.size(), 1u) << c.roll;
        ASSERT_EQ(caught[0].size(), content_fields);
        EXPECT_EQ(caught[0][2], c.title) << c.roll;
    }
    // The same item can be caught again: each catch is an entry of its own.
    m_random.set(0.0);
    auto again = records(list("random", "dev-1"));
    ASSERT_EQ(again.size(), 1u);
    // Four catches in the loop plus the repeated one; merging duplicates would leave four.
    EXPECT_EQ(records(list("all", "dev-1")).size(), 5u);
    EXPECT_TRUE(records(list("all", "dev-2")).empty());
}

TEST_P(ServerContentOperations, DetailAnswersTheItemOnlyToItsOwner)
{
    add_groups();
    auto basket = records(list("2", "dev-1"));
    ASSERT_EQ(basket.size(), 2u);
    // The id comes from the basket entry in the reply, since detail and delete address a user's
    // entry.
    RecordId id = std::stoll(basket[1][0]);

    auto item = records(detail(id, "dev-1"));
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(item[0], basket[1]);

    struct Case {
        char const* name;
        RecordId id;
        char const* user;
    };
    Case const gone[] = {
        { "another user's item", id, "dev-2" },
        { "an unknown id", id + 100, "dev-1" },
        { "id 0", 0, "dev-1" },
    };
    // All three cases get the same answer, one full-length record with id 0, so a reply does not
    // reveal that another user's entry exists.
    for (auto const& c : gone) {
        auto reply = records(detail(c.id, c.user));
        ASSERT_EQ(reply.size(), 1u) << c.name;
        EXPECT_EQ(reply[0].size(), content_fields) << c.name;
        EXPECT_EQ(reply[0][0], "0") << c.name;
    }
}

TEST_P(ServerContentOperations, DeleteRemovesOnlyTheOwnersItem)
{
    add_groups();
    auto basket = records(list("2", "dev-1"));
    ASSERT_EQ(basket.size(), 2u);
    RecordId id = std::stoll(basket[0][0]);

    EXPECT_EQ(body_of(remove(id, "dev-2")), "0");
    // The "0" reply alone would not prove that the entry survived, so the owner's basket is
    // counted too.
    EXPECT_EQ(records(list("all", "dev-1")).size(), 2u);

    EXPECT_EQ(body_of(remove(id, "dev-1")), "1");
    auto left = records(list("all", "dev-1"));
    ASSERT_EQ(left.size(), 1u);
    // Comparing the whole record shows that the remaining entry also kept its id.
    EXPECT_EQ(left[0], basket[1]);
    EXPECT_EQ(records(detail(id, "dev-1"))[0][0], "0");
    EXPECT_EQ(body_of(remove(id, "dev-1")), "0") << "a second delete finds nothing";
}

// Runs every test above once for each storage backend; a `TEST_P` body does not run without an
// instantiation.
INSTANTIATE_TEST_SUITE_P(Backends, ServerContentOperations, each_backend(), backend_test_name);

} // namespace
} // namespace starpick::server::testing
