// The activity operations over real HTTP: the draw, the prize list, the claim
// and the prize delete.
#include "tests/server/server_harness.h"

#include <optional>

namespace starpick::server::testing {
namespace {

// The tests read a record by position: 0 is the entry's id, 1 is "1" for a held prize, 2 the
// description, 3 the prize's id, 4 the redeemed mark, 5 the picture address and 8 the delivery
// kind, "1" for short and "2" for full.
constexpr std::size_t prize_fields = 9;
constexpr UnixSeconds day = 24 * 60 * 60;

// Runs against each storage backend through the instantiation at the end. The helpers only build
// request targets and prizes, except win, which sends a draw. Time and the draw's random value
// come from m_clock and m_random, which the tests set themselves.
class ServerActivityOperations : public BackendServerTest {
protected:
    std::string draw(std::string_view user)
    {
        return "/officialadmin/activity/star!draw?userIdentifying=" + encode(user) + "&r=0.42";
    }
    std::string prize_list(std::string_view user)
    {
        return "/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=" + encode(user) + "&r=0.17";
    }
    // Without a user the parameter is left out altogether, which is a different request from one
    // with an empty identifier.
    std::string delete_prize(RecordId id, std::optional<std::string_view> user)
    {
        std::string target = content_op("delPrizeInfoById") + "?id=" + std::to_string(id);
        if (user)
            target += "&userIdentifying=" + encode(*user);
        return target + "&r=0.9";
    }

    // With just an id and a user set, the defaults make a complete claim for short delivery. In
    // address and postcode, nullopt leaves the parameter out, while an empty string sends it
    // empty; the refusal tests use both.
    struct Claim {
        std::string id;
        std::string user;
        std::string receiver { "张三" };
        std::string email { "zhang@example.com" };
        std::optional<std::string> address {};
        std::string contact { "138-0000-0000" };
        std::optional<std::string> postcode {};
    };
    // The claim address exactly as the app writes it, with the empty first parameter.
    static std::string claim(Claim const& c)
    {
        std::string target = "/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=" + c.id
            + "&sendPrize.userIdentifying=" + encode(c.user) + "&sendPrize.receiver=" + encode(c.receiver)
            + "&sendPrize.receiverEmail=" + encode(c.email);
        // Follows the field and not the prize's delivery kind, so a test can send an address for a
        // short prize or leave it out for a full one.
        if (c.address)
            target += "&sendPrize.address=" + encode(*c.address);
        target += "&sendPrize.contact=" + encode(c.contact);
        if (c.postcode)
            target += "&sendPrize.postcode=" + encode(*c.postcode);
        return target + "&r=0.33";
    }

    // At the default probability of 1.0 a draw wins as long as stock and expiry allow it. The
    // expiry is counted from the test clock at the time of the call, so advancing the clock later
    // brings it nearer.
    NewPrize prize(DeliveryKind delivery, std::int64_t stock, double probability = 1.0)
    {
        return NewPrize { .description = "一等奖",
            .picture = "p.jpg",
            .delivery = delivery,
            .stock = stock,
            .probability = probability,
            .expires_at = m_clock.now() + 30 * day };
    }

    // Draws once for `user` and answers the won prize record, failing the test when nothing was won.
    Record win(std::string_view user)
    {
        auto reply = records(draw(user));
        EXPECT_EQ(reply.size(), 1u);
        // The size checks come first, so the record is not indexed when it is missing or short;
        // EXPECT_EQ above records a failure but does not stop.
        if (reply.size() != 1 || reply[0].size() != prize_fields || reply[0][1] != "1") {
            ADD_FAILURE() << "the draw won nothing";
            // ASSERT macros need a function returning void, so the failure is added by hand. The
            // empty record has all nine positions, which keeps the callers' indexing in range.
            return Record(prize_fields);
        }
        return reply[0];
    }
};

TEST_P(ServerActivityOperations, DrawAwardsAHeldPrizeWhileStockLasts)
{
    RecordId prize_id = add_prize(prize(DeliveryKind::Short, 2));

    // The same user wins both times: holding one entry of a prize does not bar another.
    for (int i = 0; i < 2; ++i) {
        Record won = win("dev-1");
        EXPECT_NE(won[0], "0");
        EXPECT_EQ(won[1], "1");
        EXPECT_EQ(won[2], "一等奖");
        EXPECT_EQ(won[3], std::to_string(prize_id));
        EXPECT_EQ(won[4], "0");
        // The prize stores only the file name; the record carries a full address built on the host
        // that the test talks to.
        EXPECT_EQ(won[5], "http://" + m_host + "/pictures/p.jpg");
        EXPECT_FALSE(won[6].empty());
        EXPECT_FALSE(won[7].empty());
        EXPECT_EQ(won[8], "1");
    }

    // A draw without a win still answers one record with all nine fields, so a reader has to look
    // at field 1 and not at the number of records.
    auto none = records(draw("dev-1"));
    ASSERT_EQ(none.size(), 1u);
    ASSERT_EQ(none[0].size(), prize_fields);
    EXPECT_EQ(none[0][1], "0") << "an empty stock answers a record that is not a held prize";
    // Two wins took the stock from 2 to 0, and the third draw must not push it below.
    auto stock = m_storage->stock_of(prize_id);
    ASSERT_TRUE(stock.ok());
    EXPECT_EQ(stock.value(), 0);
}

TEST_P(ServerActivityOperations, DrawNeverAwardsAPrizeWithoutStockOrPastItsExpiry)
{
    RecordId empty = add_prize(prize(DeliveryKind::Full, 0));
    NewPrize expired = prize(DeliveryKind::Full, 10);
    // Expiry equal to the current time already counts as past, so this prize cannot be won
    // although it has stock.
    expired.expires_at = m_clock.now();
    RecordId past = add_prize(expired);

    // Both prizes have probability 1.0, so whatever the roll, only the missing stock and the
    // expiry can prevent a win. The repeats make 60 draws in all.
    for (double roll : { 0.0, 0.3, 0.999 }) {
        m_random.set(roll);
        for (int i = 0; i < 20; ++i) {
            auto reply = records(draw("dev-1"));
            ASSERT_EQ(reply.size(), 1u);
            EXPECT_EQ(reply[0][1], "0");
        }
    }
    EXPECT_TRUE(records(prize_list("dev-1")).empty());
    EXPECT_EQ(m_storage->stock_of(empty).value(), 0);
    // Still 10 after the 60 draws: a draw that awards nothing takes no stock.
    EXPECT_EQ(m_storage->stock_of(past).value(), 10);
}

TEST_P(ServerActivityOperations, PrizeListHoldsTheUsersHeldAndRedeemedPrizes)
{
    add_prize(prize(DeliveryKind::Short, 5));
    Record first = win("dev-1");
    Record second = win("dev-1");
    win("dev-2");
    // Makes sure the claim was accepted, since the refusals are plain words without `<data>`;
    // otherwise the failure would surface only at the redeemed mark below.
    EXPECT_NE(body_of(claim({ .id = first[0], .user = "dev-1" })).find("<data>"), std::string::npos);

    auto list = records(prize_list("dev-1"));
    ASSERT_EQ(list.size(), 2u);
    for (auto const& record : list)
        EXPECT_EQ(record.size(), prize_fields);
    // Pins the order as well: the entry won first is listed first, and claiming it does not move
    // it.
    EXPECT_EQ(list[0][0], first[0]);
    EXPECT_EQ(list[0][1], "1");
    EXPECT_EQ(list[0][4], "1") << "the claimed prize is listed as redeemed";
    // The unclaimed entry is listed with exactly the fields that the draw answered.
    EXPECT_EQ(list[1], second);
    EXPECT_EQ(records(prize_list("dev-2")).size(), 1u);
    EXPECT_TRUE(records(prize_list("dev-3")).empty());
}

TEST_P(ServerActivityOperations, ClaimStoresTheDetailsAndRedeemsOnce)
{
    add_prize(prize(DeliveryKind::Short, 5));
    Record won = win("dev-1");

    // The `+` in the e-mail matters because a raw `+` in a query is commonly decoded as a space;
    // the stored value is compared with the original below.
    Claim c { .id = won[0],
        .user = "dev-1",
        .receiver = "李四 (Li)",
        .email = "li.si+star@example.com",
        .contact = "139-1234-5678" };
    auto accepted = records(claim(c));
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0][0], won[0]);
    EXPECT_EQ(accepted[0][4], "1");

    auto details = m_storage->delivery_of(std::stoll(won[0]));
    // Two checks in one: ok() tells that the storage answered, the value inside that details exist
    // for this entry.
    ASSERT_TRUE(details.ok() && details.value());
    EXPECT_EQ(details.value()->receiver, c.receiver);
    EXPECT_EQ(details.value()->email, c.email);
    EXPECT_EQ(details.value()->contact, c.contact);

    // A retry whose first answer was lost: the same entry with the same
    // details is answered as the first time, and changes nothing.
    auto first_reply = body_of(claim(c));
    EXPECT_EQ(records(claim(c)), accepted) << first_reply;
    EXPECT_EQ(first_reply, body_of(claim(c)));

    // Any other claim of the redeemed entry is refused, whichever field differs.
    struct Change {
        char const* name;
        Claim claim;
    };
    // Each claim differs from the accepted one in a single field. The last two add what a short
    // prize does not need, and still count as different details.
    Change const changes[] = {
        { "another receiver",
            { .id = won[0], .user = "dev-1", .receiver = "王五", .email = c.email, .contact = c.contact } },
        { "another e-mail",
            { .id = won[0], .user = "dev-1", .receiver = c.receiver, .email = "w@example.com", .contact = c.contact } },
        { "another contact",
            { .id = won[0], .user = "dev-1", .receiver = c.receiver, .email = c.email, .contact = "139-1234-5679" } },
        { "an address added",
            { .id = won[0],
                .user = "dev-1",
                .receiver = c.receiver,
                .email = c.email,
                .address = "北京",
                .contact = c.contact } },
        { "a postcode added",
            { .id = won[0],
                .user = "dev-1",
                .receiver = c.receiver,
                .email = c.email,
                .contact = c.contact,
                .postcode = "100000" } },
    };
    for (auto const& change : changes)
        EXPECT_EQ(body_of(claim(change.claim)), claim_redeemed) << change.name;
    // The entry is redeemed, yet another user gets the not-found answer and not the redeemed one,
    // so ownership takes precedence over the entry's state.
    EXPECT_EQ(body_of(claim(
                  { .id = won[0], .user = "dev-2", .receiver = c.receiver, .email = c.email, .contact = c.contact })),
        claim_not_found)
        << "the same details from another user";
    EXPECT_EQ(m_storage->delivery_of(std::stoll(won[0])).value()->contact, c.contact)
        << "a refused retry changes nothing";
}

TEST_P(ServerActivityOperations, ClaimIsRefusedForOtherUsersUnknownIdsAndMissingAddresses)
{
    add_prize(prize(DeliveryKind::Full, 5));
    Record won = win("dev-1");

    struct Case {
        char const* name;
        Claim claim;
        std::string_view reply;
    };
    // The cases share one unclaimed entry, so a refusal that redeemed it would also disturb the
    // cases after it. The first two carry complete details, which leaves the user or the id as the
    // sole reason to refuse. A missing address and an empty postcode both count as incomplete.
    Case const cases[] = {
        { "another user's prize", { .id = won[0], .user = "dev-2", .address = "北京", .postcode = "100000" },
            claim_not_found },
        { "an unknown id", { .id = "999", .user = "dev-1", .address = "北京", .postcode = "100000" }, claim_not_found },
        { "a full claim without address", { .id = won[0], .user = "dev-1" }, claim_incomplete },
        { "a full claim with an empty postcode", { .id = won[0], .user = "dev-1", .address = "北京", .postcode = "" },
            claim_incomplete },
    };
    for (auto const& c : cases)
        EXPECT_EQ(body_of(claim(c.claim)), c.reply) << c.name;
    EXPECT_EQ(records(prize_list("dev-1"))[0][4], "0") << "a refused claim redeems nothing";

    // The same entry is still open to its owner after the refusals, once both address and postcode
    // are filled in.
    auto accepted
        = records(claim({ .id = won[0], .user = "dev-1", .address = "北京市朝阳区星光路1号", .postcode = "100020" }));
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0][8], "2");
    EXPECT_EQ(m_storage->delivery_of(std::stoll(won[0])).value()->address, "北京市朝阳区星光路1号");
}

TEST_P(ServerActivityOperations, ClaimOfAnExpiredPrizeAnswersExactlyPrizeOverdue)
{
    NewPrize soon = prize(DeliveryKind::Short, 1);
    // Won while still valid; the clock then moves by the same 60 seconds, to exactly the expiry,
    // and that moment already counts as overdue, as it does for the draw.
    soon.expires_at = m_clock.now() + 60;
    add_prize(soon);
    Record won = win("dev-1");

    m_clock.advance(60);
    auto res = get(claim({ .id = won[0], .user = "dev-1" }));
    ASSERT_TRUE(res);
    // The refusal comes with status 200, so a client can tell it from success only by the body.
    EXPECT_EQ(res->status, 200);
    // Spelled out instead of using a server constant, so that changing the server's word fails
    // here.
    EXPECT_EQ(res->body, "prize_overdue");
    EXPECT_EQ(records(prize_list("dev-1"))[0][4], "0");
    EXPECT_FALSE(m_storage->delivery_of(std::stoll(won[0])).value()) << "no details are stored for an expired prize";
}

TEST_P(ServerActivityOperations, PrizeDeleteNeedsTheOwner)
{
    add_prize(prize(DeliveryKind::Short, 5));
    // Two separate entries of the same prize: one stays held, the other is claimed below, so the
    // cases can compare both states for one owner.
    RecordId held = std::stoll(win("dev-1")[0]);
    RecordId redeemed = std::stoll(win("dev-1")[0]);
    // The reply is not checked here, but a failed claim would show: the redeemed case below would
    // then answer "1".
    records(claim({ .id = std::to_string(redeemed), .user = "dev-1" }));

    struct Case {
        char const* name;
        RecordId id;
        std::optional<std::string_view> user;
        char const* reply;
    };
    // The order matters: the refused deletes of the held entry come before the owner's, which
    // succeeds once and answers "0" when repeated because the entry is gone.
    Case const cases[] = {
        { "no user named", held, std::nullopt, "0" },
        { "another user", held, "dev-2", "0" },
        { "a redeemed prize keeps its delivery details", redeemed, "dev-1", "0" },
        { "an unknown id", 12345, "dev-1", "0" },
        { "the owner", held, "dev-1", "1" },
        { "the owner again", held, "dev-1", "0" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(body_of(delete_prize(c.id, c.user)), c.reply) << c.name;

    // Confirms the replies against the list: the held entry is gone and the redeemed one remains.
    auto list = records(prize_list("dev-1"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0][0], std::to_string(redeemed));
}

// The TEST_P bodies run only through this instantiation, once for each backend, with
// backend_test_name supplying the readable suffix.
INSTANTIATE_TEST_SUITE_P(Backends, ServerActivityOperations, each_backend(), backend_test_name);

} // namespace
} // namespace starpick::server::testing
