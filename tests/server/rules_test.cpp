// The catalogue and claim rules both storage backends and the console share,
// as pure functions: what a claim answers and whether it is stored, which
// content items and prizes fit the catalogue, and the odds check of a save.
#include "server/catalogue_rules.h"
#include "server/claim_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace starpick::server {
namespace {

// The expiry cases are written relative to this fixed instant. The rules take the time as an
// argument, so the outcomes do not depend on the real clock.
constexpr UnixSeconds t0 = 1'700'000'000;

// Fills in all five fields, so a claim case can blank or change one field of a copy and its
// outcome can be put down to that field.
DeliveryDetails full_details()
{
    return { .receiver = "王五",
        .email = "w@example.cn",
        .contact = "13812345678",
        .address = "北京路 1 号",
        .postcode = "100001" };
}

// Together the rows fix the order of the checks: a missing entry first, then the redeemed state,
// then expiry, then completeness. Where two conditions hold at once, the earlier one decides the
// answer.
TEST(ClaimRules, AClaimIsAnsweredByTheEntrysStateAndTheDetails)
{
    // The expiry is exclusive: with expires_at at t0 + 100, a claim at t0 + 99 is accepted and one
    // at t0 + 100 is expired.
    PrizeEntry held { .id = 7, .prize_id = 3, .text = "杯子", .expires_at = t0 + 100, .delivery = DeliveryKind::Full };
    PrizeEntry held_short = held;
    held_short.delivery = DeliveryKind::Short;
    PrizeEntry redeemed = held;
    // Keeps the expiry of the held entry, so the rows at t0 + 100 show that a redeemed entry is
    // judged by its stored details and no longer by time.
    redeemed.redeemed = true;

    DeliveryDetails given = full_details();
    DeliveryDetails no_address = given;
    no_address.address.clear();
    DeliveryDetails no_postcode = given;
    no_postcode.postcode.clear();
    DeliveryDetails other_postcode = given;
    other_postcode.postcode = "100002";
    DeliveryDetails other_receiver = given;
    other_receiver.receiver = "赵六";
    DeliveryDetails contact_only { .receiver = "王五", .email = "w@example.cn", .contact = "13812345678" };

    struct Case {
        char const* name;
        std::optional<PrizeEntry> entry;
        // What an earlier claim left behind. A redeemed entry with nothing here has nothing to
        // match a retry against, so even full details are answered with AlreadyRedeemed.
        std::optional<DeliveryDetails> stored;
        DeliveryDetails details;
        UnixSeconds now;
        ClaimOutcome outcome;
        // True just for the first accepted claim of a held entry. An identical retry is also
        // Accepted but must not be stored again, so the outcome alone does not tell whether to
        // write.
        bool store;
    };
    Case const cases[] = {
        { "no entry of the caller's", std::nullopt, std::nullopt, given, t0, ClaimOutcome::NotFound, false },
        { "held, complete", held, std::nullopt, given, t0, ClaimOutcome::Accepted, true },
        { "held, the last second before expiry", held, std::nullopt, given, t0 + 99, ClaimOutcome::Accepted, true },
        { "held, at the very second it expires", held, std::nullopt, given, t0 + 100, ClaimOutcome::Expired, false },
        { "held, after it expired", held, std::nullopt, given, t0 + 101, ClaimOutcome::Expired, false },
        { "full delivery without an address", held, std::nullopt, no_address, t0, ClaimOutcome::Incomplete, false },
        { "full delivery without a postcode", held, std::nullopt, no_postcode, t0, ClaimOutcome::Incomplete, false },
        { "expired and incomplete: expired first", held, std::nullopt, no_address, t0 + 100, ClaimOutcome::Expired,
            false },
        { "short delivery needs no address", held_short, std::nullopt, contact_only, t0, ClaimOutcome::Accepted, true },
        { "redeemed, an identical retry", redeemed, given, given, t0, ClaimOutcome::Accepted, false },
        { "redeemed, another postcode", redeemed, given, other_postcode, t0, ClaimOutcome::AlreadyRedeemed, false },
        { "redeemed, another receiver", redeemed, given, other_receiver, t0, ClaimOutcome::AlreadyRedeemed, false },
        { "redeemed, no details kept", redeemed, std::nullopt, given, t0, ClaimOutcome::AlreadyRedeemed, false },
        { "redeemed, an identical retry after expiry", redeemed, given, given, t0 + 100, ClaimOutcome::Accepted,
            false },
        { "redeemed, a changed claim after expiry", redeemed, given, other_postcode, t0 + 100,
            ClaimOutcome::AlreadyRedeemed, false },
        { "redeemed, a changed claim that is incomplete", redeemed, given, no_address, t0,
            ClaimOutcome::AlreadyRedeemed, false },
    };
    for (auto const& c : cases) {
        ClaimDecision decision = decide_claim(c.entry, c.stored, c.details, c.now);
        EXPECT_EQ(decision.outcome, c.outcome) << c.name;
        EXPECT_EQ(decision.store, c.store) << c.name;
    }
}

// Pins both ends of the range with the nearest values outside it, 0 and 6, plus a negative group.
TEST(CatalogueRules, ContentFitsOnlyInTheGroupsOneToFive)
{
    struct Case {
        int group;
        // Compared as the exact text, offending number included, so rewording the message means
        // changing these rows too.
        std::optional<std::string> fault;
    };
    Case const cases[] = {
        { -1, "group -1 is not 1 to 5" },
        { 0, "group 0 is not 1 to 5" },
        { 1, std::nullopt },
        { 3, std::nullopt },
        { 5, std::nullopt },
        { 6, "group 6 is not 1 to 5" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(content_fault(NewContent { .group = c.group, .title = "t" }), c.fault) << c.group;
        // The yes/no rule and the rule that words the fault must agree: a group is allowed exactly
        // when no fault is told.
        EXPECT_EQ(content_group_allowed(c.group), !c.fault.has_value()) << c.group;
    }
}

// Both bounds of the odds are valid values, and so is a stock of zero; a prize nobody can win may
// still be saved.
TEST(CatalogueRules, APrizeNeedsOddsFromZeroToOneAndNoNegativeStock)
{
    struct Case {
        char const* name;
        // The NaN row matters because NaN compares false with both bounds: a check written as
        // "below 0 or above 1" would let it through.
        double probability;
        std::int64_t stock;
        std::optional<std::string> fault;
    };
    // Also expected where the stock is wrong as well, which fixes that the odds are checked before
    // the stock.
    constexpr char const* odds_fault = "win probability is not between 0 and 1";
    Case const cases[] = {
        { "zero odds, no stock", 0.0, 0, std::nullopt },
        { "certain, in stock", 1.0, 5, std::nullopt },
        { "just below zero", -0.0001, 1, odds_fault },
        { "just above one", 1.0000001, 1, odds_fault },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 1, odds_fault },
        { "negative stock", 0.5, -1, "stock is negative" },
        { "both wrong: the odds are told", 2.0, -1, odds_fault },
    };
    for (auto const& c : cases)
        EXPECT_EQ(prize_fault(NewPrize { .description = "d", .stock = c.stock, .probability = c.probability }), c.fault)
            << c.name;
}

TEST(CatalogueRules, OnlyAPrizeThatCanBeDrawnAddsItsOdds)
{
    struct Case {
        char const* name;
        NewPrize prize;
        // The expected sum when the prize joins others that already total 0.5. The values 0.25,
        // 0.5 and 0.75 are exact in binary, so comparing doubles for equality holds here.
        double odds;
    };
    Case const cases[] = {
        { "in stock, open, running", { .stock = 1, .probability = 0.25, .expires_at = t0 + 1 }, 0.75 },
        { "no stock", { .stock = 0, .probability = 0.25, .expires_at = t0 + 1 }, 0.5 },
        { "expires at the very second", { .stock = 1, .probability = 0.25, .expires_at = t0 }, 0.5 },
        { "expired", { .stock = 1, .probability = 0.25, .expires_at = t0 - 1 }, 0.5 },
        { "paused", { .stock = 1, .probability = 0.25, .expires_at = t0 + 1, .paused = true }, 0.5 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(odds_with(0.5, c.prize, t0), c.odds) << c.name;
        // A sum of 0.75 marks the drawable row, so this ties both functions to one condition. A
        // new drawable row with other odds than 0.25 would need a different test here.
        EXPECT_EQ(drawable_at(c.prize, t0), c.odds == 0.75) << c.name;
    }
}

TEST(CatalogueRules, OddsMayPassOneOnlyByARoundingStep)
{
    // 0.34 + 0.56 + 0.1 is 1.0000000000000002 in doubles, one rounding step past 1.
    NewPrize third { .stock = 1, .probability = 0.1, .expires_at = t0 + 1 };
    double odds = odds_with(0.34 + 0.56, third, t0);
    // Checks the premise: if the sum did not really pass 1, the next expectation would prove
    // nothing about the tolerance.
    EXPECT_GT(odds, 1.0);
    EXPECT_FALSE(odds_over_one(odds));

    struct Case {
        double odds;
        bool over;
    };
    // The rows bracket the tolerance: an excess of 0.0000000009 is still let through and
    // 0.0000000011 is too much, so the limit lies about one billionth above 1.
    Case const cases[] = {
        { 0.0, false },
        { 1.0, false },
        { 1.0000000009, false },
        { 1.0000000011, true },
        { 1.01, true },
        { 1.2, true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(odds_over_one(c.odds), c.over) << c.odds;
}

} // namespace
} // namespace starpick::server
