// The draw and its random-content fallback over scripted replies, the full
// basket, and the odds of the rounded random pick.

#include "tests/main/game_app.h"

#include <gtest/gtest.h>

#include <map>

namespace starpick {
namespace {

using test::draw_part;
using test::GameApp;
using test::GameOptions;
using test::random_part;

// Each row plays one whole draw in a fresh app and checks the state after the request, after the
// draw reply and after the fallback reply. The flag isSending must hold at 1 across both requests
// and return to 0 on each listed ending, failures included.
TEST(Draw, RepliesMoveTheCountersAndTheFallbackKeepsTheDrawInFlightUntilItEnds)
{
    enum class Answer { Reply, Fail };
    // A row with fallbacks at 0 skips the second stage, so its fallback and fallback_body are only
    // fillers. The caught value is the expected growth of both totalNum and dataNum.
    struct Case {
        char const* name;
        Answer draw;
        std::string draw_body;
        std::size_t fallbacks; // random-content requests the draw reply sends
        Answer fallback;
        std::string fallback_body;
        std::uint32_t caught;
    };
    // The html element is never closed, so an XML parser has to reject this text.
    std::string const not_xml = "<html><body>502</body>";
    // Held prizes count one each and need no fallback, while a prize that is redeemed or not won
    // sends one. A reply with no data element, an unreadable one or a failed request ends the draw
    // at once. Fallback content of id 0 counts as nothing, so totalNum stays at 3.
    Case const cases[] = {
        { "held prize", Answer::Reply, GameApp::reply({ GameApp::prize("7") }), 0, Answer::Reply, "", 1 },
        { "two held prizes", Answer::Reply, GameApp::reply({ GameApp::prize("7"), GameApp::prize("8") }), 0,
            Answer::Reply, "", 2 },
        { "no prize, content back", Answer::Reply, GameApp::reply({ GameApp::prize("7", "0", "0") }), 1, Answer::Reply,
            GameApp::reply({ GameApp::content("5") }), 1 },
        { "redeemed prize, content back", Answer::Reply, GameApp::reply({ GameApp::prize("7", "1", "1") }), 1,
            Answer::Reply, GameApp::reply({ GameApp::content("5") }), 1 },
        { "no prize, content of id 0", Answer::Reply, GameApp::reply({ GameApp::prize("7", "0", "0") }), 1,
            Answer::Reply, GameApp::reply({ GameApp::content("0") }), 0 },
        { "no prize, empty fallback", Answer::Reply, GameApp::reply({ GameApp::prize("7", "0", "0") }), 1,
            Answer::Reply, GameApp::reply({}), 0 },
        { "no prize, fallback not XML", Answer::Reply, GameApp::reply({ GameApp::prize("7", "0", "0") }), 1,
            Answer::Reply, not_xml, 0 },
        { "no prize, fallback fails", Answer::Reply, GameApp::reply({ GameApp::prize("7", "0", "0") }), 1, Answer::Fail,
            "", 0 },
        { "no data element", Answer::Reply, GameApp::reply({}), 0, Answer::Reply, "", 0 },
        { "draw not XML", Answer::Reply, not_xml, 0, Answer::Reply, "", 0 },
        { "draw fails", Answer::Fail, "", 0, Answer::Reply, "", 0 },
    };
    for (Case const& c : cases) {
        GameApp app(GameOptions { .records = 3 });
        MainScreen& s = app.main();
        s.stopModeAction(); // no mascot to take the catches
        s.RequestData();
        EXPECT_EQ(s.isSending, 1u) << c.name;
        ASSERT_EQ(app.count(draw_part), 1u) << c.name;
        EXPECT_EQ(app.host->tipContainer.num_children(), 0) << c.name;
        EXPECT_FALSE(app.host->masker.visible) << c.name;
        if (c.draw == Answer::Reply)
            ASSERT_TRUE(app.answer(draw_part, c.draw_body)) << c.name;
        else
            ASSERT_TRUE(app.fail(draw_part)) << c.name;
        EXPECT_EQ(app.count(random_part), c.fallbacks) << c.name;
        if (c.fallbacks > 0) {
            EXPECT_EQ(s.isSending, 1u) << c.name;
            EXPECT_EQ(s.totalNum, 3u) << c.name;
            // Letting frames pass with the fallback unanswered shows that only its ending clears
            // isSending, not the passing of time.
            app.t.frames(5);
            EXPECT_EQ(s.isSending, 1u) << c.name;
            if (c.fallback == Answer::Reply)
                ASSERT_TRUE(app.answer(random_part, c.fallback_body)) << c.name;
            else
                ASSERT_TRUE(app.fail(random_part)) << c.name;
        }
        EXPECT_EQ(s.isSending, 0u) << c.name;
        // The three loaded records are the base: the row with two held prizes ends at totalNum 3 +
        // 2 = 5 and dataNum 2.
        EXPECT_EQ(s.totalNum, 3u + c.caught) << c.name;
        EXPECT_EQ(s.dataNum, c.caught) << c.name;
        // Nothing is shown when a catch is counted: the bag keeps its number.
        EXPECT_EQ(GameApp::text_of(*s.bagBtn, "txt"), "3") << c.name;
        EXPECT_EQ(app.host->tipContainer.num_children(), 0) << c.name;
        // The count includes requests already answered, so a second fallback sent after the first
        // one ended would show up here.
        EXPECT_EQ(app.count(random_part), c.fallbacks) << c.name;
    }
}

TEST(Draw, TheDrawAndTheFallbackAskForTheirOperationsWithTheDeviceIdentifier)
{
    GameApp app;
    MainScreen& s = app.main();
    s.stopModeAction();
    s.RequestData();
    auto draws = app.sent(draw_part);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("userIdentifying=" + app.host->imei), std::string::npos) << draws[0];
    // The match stops at the decimal point, which leaves the digits after it free to differ
    // between requests.
    EXPECT_NE(draws[0].find("&r=0."), std::string::npos) << draws[0];
    ASSERT_TRUE(app.answer(draw_part, GameApp::reply({ GameApp::prize("7", "0", "0") })));
    auto fallbacks = app.sent(random_part);
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_NE(fallbacks[0].find("getAdvInfoByFlag?flag=random&userIdentifying=" + app.host->imei), std::string::npos)
        << fallbacks[0];
}

// The limit is tested on both sides: a total of 19 still sends the draw, while 20 and 25 send
// nothing, leave isSending at 0 and show the toast.
TEST(Draw, NineteenRecordsStillDrawAndTwentyShowTheToast)
{
    struct Case {
        std::uint32_t total;
        bool draws;
    };
    for (Case c : { Case { 19, true }, Case { 20, false }, Case { 25, false } }) {
        GameApp app;
        MainScreen& s = app.main();
        s.stopModeAction();
        // Setting the counter directly reaches the limit without loading that many records.
        s.totalNum = c.total;
        s.RequestData();
        EXPECT_EQ(app.count(draw_part), c.draws ? 1u : 0u) << c.total;
        EXPECT_EQ(s.isSending, c.draws ? 1u : 0u) << c.total;
        auto* toast = dynamic_cast<sp::Container*>(app.tip("autoTip"));
        // The toast must appear exactly when no draw goes out, so a missing toast and an unwanted
        // one both stop the test.
        ASSERT_EQ(toast != nullptr, !c.draws) << c.total;
        if (toast) {
            EXPECT_EQ(GameApp::text_of(*toast, "txt"), "星采满了,去清清吧!");
        }
    }
}

TEST(RoundedPick, TakesTheIndexNearestToUTimesNMinusOne)
{
    struct Case {
        double u;
        std::size_t n, index;
    };
    // The rows sit on both sides of the rounding borders. With n = 7 the first border is 0.5 / 6,
    // about 0.08333, hence 0.0833 and 0.0834. With n = 1 the product is 0 for whatever u.
    Case const cases[]
        = { { 0, 3, 0 }, { 0.2499, 3, 0 }, { 0.25, 3, 1 }, { 0.7499, 3, 1 }, { 0.75, 3, 2 }, { 0.9999, 3, 2 },
              { 0.4999, 2, 0 }, { 0.5, 2, 1 }, { 0.9, 1, 0 }, { 0.0833, 7, 0 }, { 0.0834, 7, 1 }, { 0.9999, 7, 6 } };
    for (Case c : cases)
        EXPECT_EQ(rounded_pick(c.u, c.n), c.index) << c.u << " of " << c.n;
}

// Rounding gives the first and last index only half an interval each. Three choices therefore come
// at 1/4, 1/2 and 1/4.
TEST(RoundedPick, OverTenThousandSeededPicksTheOuterChoicesComeHalfAsOften)
{
    // A fixed seed makes the counts repeat from run to run, so the tolerances cannot fail by
    // chance now and then.
    GameApp app(GameOptions { .seed = 20261224 });
    MainScreen& s = app.main();
    constexpr int picks = 10000;
    // Tolerances: about five standard deviations of the binomial counts.
    std::map<std::string, int> idle;
    for (int i = 0; i < picks; ++i)
        ++idle[s.randomIdleCode()];
    // The size is checked before the lookups below, because operator[] on a map would add a
    // missing code with a count of 0.
    EXPECT_EQ(idle.size(), 3u);
    EXPECT_NEAR(idle["121"], 5000, 250);
    EXPECT_NEAR(idle["111"], 2500, 220);
    EXPECT_NEAR(idle["131"], 2500, 220);

    // Group 0 holds seven phrases: 1/12 for the first and last, 1/6 for the others.
    std::map<std::string, int> said;
    for (int i = 0; i < picks; ++i)
        ++said[s.phrase(0)];
    ASSERT_EQ(said.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        // 10000 / 12 is about 833 and 10000 / 6 about 1667. Their standard deviations are about 28
        // and 37, and five of them give roughly 140 and 190.
        int expected = (i == 0 || i == 6) ? 833 : 1667;
        int tolerance = (i == 0 || i == 6) ? 140 : 190;
        EXPECT_NEAR(said[s.txtArr[0][i]], expected, tolerance) << i;
    }
    // A group of one phrase always gives it.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(s.phrase(3), "主人，篮子快满啦！");
}

TEST(Phrases, TheTableHoldsItsEighteenPhrasesInOrder)
{
    GameApp app;
    MainScreen& s = app.main();
    // The sizes add up to 18. The picks above rely on group 0 holding seven phrases and group 3 a
    // single one.
    std::array<std::size_t, 5> sizes { 7, 5, 4, 1, 1 };
    for (std::size_t g = 0; g < 5; ++g)
        EXPECT_EQ(s.txtArr[g].size(), sizes[g]) << g;
    EXPECT_EQ(s.txtArr[0][0], "哟西~~! 星仔出马,一个顶俩!");
    // The leading tab is part of the phrase and must be kept.
    EXPECT_EQ(s.txtArr[0][3], "\t尖叫声~~,在哪里？？");
    EXPECT_EQ(s.txtArr[0][6], "以身相许吧，我很期待哦！");
    EXPECT_EQ(s.txtArr[1][4], "因为你的宿命，影响我的好运！");
    EXPECT_EQ(s.txtArr[2][3], "我不是亮星星，请叫我百变星君！");
    EXPECT_EQ(s.txtArr[4][0], "主人，不要太贪心，篮子满啦！");
}

} // namespace
} // namespace starpick
