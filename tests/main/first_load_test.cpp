// The main screen's first load and refresh of the basket, through the test
// transport: the three branches, the slots and counters, failures and retries,
// and loads that overlap.

#include "tests/main/main_app.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

using test::all_part;
using test::MainApp;
using test::numbered_part;
using test::prizes_part;

// The ids of the filled slots, in order; "-" for a slot that is empty but
// comes before a filled one would mark a hole (there must be none).
std::vector<std::string> slot_ids(MainScreen const& screen)
{
    // A slot counts as filled when its clip shows frame 2, and other slots add nothing to the
    // list. The "?" marks a slot that shows frame 2 but has no record, so a mismatch between
    // picture and data fails the comparison instead of reading past an empty array.
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < BasketSlots::count; ++i) {
        if (screen.slots.slot(i)->current_frame() == 2)
            ids.push_back(screen.slots.arr(i).empty() ? "?" : screen.slots.arr(i)[0]);
    }
    return ids;
}

std::string text_of(sp::Container& parent, char const* name)
{
    // A missing field yields a marker text, so the caller's comparison fails with a readable
    // message rather than through a null pointer.
    auto* txt = parent.child_as<sp::TextField>(name);
    return txt ? txt->text() : "<no field>";
}

// The three replies are played in order: content list, prize list, then numbered content if the
// first two fill no slot. Content comes before prizes in the slots, whatever the ids are.
TEST(FirstLoad, FillsTheSlotsWithContentThenHeldPrizesOrAsksForNumberedContent)
{
    struct Case {
        char const* name;
        std::vector<std::string> all, prizes, numbered;
        std::vector<std::string> slots;
        char const* redeemed;
        bool asks_numbered;
    };
    // In the first row content 0 is dropped, prize 8 counts as redeemed, and prize 9 is neither
    // shown nor counted. Prize 11 is held because its last argument is empty, which leaves 3, 4, 7
    // and 11. In the third row nothing fills a slot, so both prizes only raise the redeemed count
    // to 2 and numbered content is asked for.
    Case const cases[] = {
        { "content and prizes", { MainApp::content("3"), MainApp::content("0"), MainApp::content("4") },
            { MainApp::prize("7"), MainApp::prize("8", "1", "1"), MainApp::prize("9", "0", "0"),
                MainApp::prize("11", "1", "") },
            {}, { "3", "4", "7", "11" }, "已兑换1个奖品", false },
        { "prizes only", {}, { MainApp::prize("7") }, {}, { "7" }, "已兑换0个奖品", false },
        { "only redeemed prizes", { MainApp::content("0") },
            { MainApp::prize("8", "1", "1"), MainApp::prize("10", "0", "1") },
            { MainApp::content("5"), MainApp::content("6") }, { "5", "6" }, "已兑换2个奖品", true },
        { "nothing anywhere", {}, {}, {}, {}, "已兑换0个奖品", true },
    };
    for (Case const& c : cases) {
        MainApp app;
        app.first_load(MainApp::reply(c.all), MainApp::reply(c.prizes), MainApp::reply(c.numbered));
        MainScreen* screen = app.screen();
        ASSERT_TRUE(screen) << c.name;
        EXPECT_EQ(slot_ids(*screen), c.slots) << c.name;
        // After a load totalNum equals the number of filled slots here, while dataNum is 0 because
        // nothing has been caught since.
        EXPECT_EQ(screen->totalNum, c.slots.size()) << c.name;
        EXPECT_EQ(screen->dataNum, 0u) << c.name;
        EXPECT_EQ(text_of(*screen->bagBtn, "txt"), std::to_string(c.slots.size())) << c.name;
        EXPECT_EQ(text_of(*screen->starsBtn, "txt"), c.redeemed) << c.name;
        auto numbered = app.sent(numbered_part);
        // The "all" request matches too: only other flags count.
        std::erase_if(numbered, [](std::string const& u) { return u.find("flag=all") != std::string::npos; });
        ASSERT_EQ(numbered.size(), c.asks_numbered ? 1u : 0u) << c.name;
        if (c.asks_numbered) {
            // "flag=" is five characters long, so this takes the single character after it. The
            // number differs between runs of the pick, so the test accepts the range 1 to 5 rather
            // than one value.
            std::string flag = numbered[0].substr(numbered[0].find("flag=") + 5, 1);
            EXPECT_TRUE(flag >= "1" && flag <= "5") << c.name << ": " << numbered[0];
        }
        // The wait is over: no tip, no dimming.
        EXPECT_EQ(app.host->tipContainer.num_children(), 0u) << c.name;
        EXPECT_FALSE(app.host->masker.visible) << c.name;
        EXPECT_EQ(app.host->masker.alpha, 0) << c.name;
    }
}

// Frames carry the meaning here: the slot itself shows 2 when filled and 1 when empty, and its
// "kind" clip shows 1 for content and 2 for a prize.
TEST(FirstLoad, SlotsTellPrizesFromContentAndEmptySlotsHoldNothing)
{
    MainApp app;
    app.first_load(MainApp::reply({ MainApp::content("3") }), MainApp::reply({ MainApp::prize("7") }));
    MainScreen& screen = *app.screen();
    auto kind_frame = [&](std::size_t i) { return screen.slots.slot(i)->child_as<sp::Clip>("kind")->current_frame(); };
    EXPECT_EQ(kind_frame(0), 1);
    EXPECT_EQ(kind_frame(1), 2);
    // A prize record takes nine fields in its slot, the first of which is the id that slot_ids
    // reads.
    EXPECT_EQ(screen.slots.arr(1).size(), 9u);
    EXPECT_EQ(screen.slots.slot(2)->current_frame(), 1);
    EXPECT_TRUE(screen.slots.arr(2).empty());
    EXPECT_FALSE(screen.starsBtn->visible);
    EXPECT_EQ(screen.starsBtn->alpha, 0);
}

// There are 20 slots, so records 21 to 25 have no place to be shown but still count. Code that
// uses totalNum as a slot index would run past the end.
TEST(FirstLoad, TwentyFiveRecordsFillEverySlotAndCountAll)
{
    MainApp app;
    std::vector<std::string> records;
    for (int i = 1; i <= 25; ++i)
        records.push_back(MainApp::content(std::to_string(i)));
    app.first_load(MainApp::reply(records), MainApp::reply({}));
    MainScreen& screen = *app.screen();
    EXPECT_EQ(slot_ids(screen).size(), 20u);
    // Index 19 is the last slot and holds the twentieth record, so the list is cut at its end and
    // not at its start.
    EXPECT_EQ(screen.slots.arr(19)[0], "20");
    EXPECT_EQ(screen.totalNum, 25u);
    EXPECT_EQ(text_of(*screen.bagBtn, "txt"), "25");
}

// The content list has already arrived when the prize list fails. The retry must repeat only the
// prize request and still use the content read before, so slots 3 and 7 both appear at the end.
TEST(FirstLoad, AFailedStepShowsTheErrorTipAndItsRetryGoesOnFromThatStep)
{
    MainApp app;
    ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") })));
    ASSERT_TRUE(app.fail(prizes_part));
    MainScreen& screen = *app.screen();
    auto* error = dynamic_cast<sp::Container*>(app.tip("errorTip"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->source, "main/ErrorTip0");
    EXPECT_TRUE(app.host->masker.visible);
    // Nothing changed while the step failed.
    EXPECT_TRUE(slot_ids(screen).empty());
    EXPECT_EQ(screen.totalNum, 0u);

    auto* btn = error->child_by_name("btn");
    ASSERT_TRUE(btn);
    app.t.advance_ms(600); // the tip has grown
    app.tap(*btn);
    auto prize_requests = app.sent(prizes_part);
    // One failed request and one retry make two.
    ASSERT_EQ(prize_requests.size(), 2u);
    EXPECT_EQ(prize_requests[1], prize_requests[0]); // the same address, cache-buster included
    EXPECT_TRUE(app.tip("errorTip") == nullptr);
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ MainApp::prize("7") })));
    // Content 3 was never requested again, so its presence proves that the retry kept the result
    // of the earlier step.
    EXPECT_EQ(slot_ids(screen), (std::vector<std::string> { "3", "7" }));
    EXPECT_EQ(screen.totalNum, 2u);
    EXPECT_FALSE(app.host->masker.visible);
}

// Coming to the foreground normally starts a refresh. Before the first load has finished it must
// not, because the error tip and its retry are what carry the start of the screen forward.
TEST(FirstLoad, TheForegroundLeavesItsErrorTipWhoseRetryStillStartsTheScreen)
{
    MainApp app;
    ASSERT_TRUE(app.fail(all_part));
    auto* error = dynamic_cast<sp::Container*>(app.tip("errorTip"));
    ASSERT_TRUE(error);
    app.t.lifecycle.activate(); // back in the foreground before the screen has started
    app.t.advance_ms(600);
    EXPECT_EQ(app.sent(all_part).size(), 1u) << "the first load reads the basket; no refresh goes out";
    // Comparing pointers shows that the same tip is still there, not a new one put in its place.
    EXPECT_EQ(app.tip("errorTip"), error);
    EXPECT_TRUE(app.host->masker.visible);

    app.tap(*error->child_by_name("btn"));
    ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") })));
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({})));
    MainScreen& screen = *app.screen();
    EXPECT_EQ(slot_ids(screen), (std::vector<std::string> { "3" }));
    // A running autoTimer is the sign that the retried load went on to start the screen, beyond
    // filling the slots.
    ASSERT_TRUE(screen.autoTimer);
    EXPECT_TRUE(screen.autoTimer->running());
    EXPECT_FALSE(app.host->masker.visible);
    // Once started, the foreground refreshes as usual.
    app.t.lifecycle.activate();
    // The three requests are the failed first load, its retry and this refresh.
    EXPECT_EQ(app.sent(all_part).size(), 3u);
}

// Two quick taps may reach the button before it is gone, so the handler itself has to ignore the
// second one.
TEST(FirstLoad, TheRetryButtonTappedTwiceSendsOnce)
{
    MainApp app;
    ASSERT_TRUE(app.fail(all_part));
    auto* error = dynamic_cast<sp::Container*>(app.tip("errorTip"));
    ASSERT_TRUE(error);
    auto* btn = error->child_by_name("btn");
    app.t.advance_ms(600);
    // The first tap takes the tip away, so this shared pointer keeps the button alive for the
    // second emit.
    auto keep = btn->shared_from_this(); // the second tap reaches the same button
    app.tap(*btn);
    // Emitting on the button directly delivers the click even though the tip has been dismissed by
    // now.
    btn->on_click.emit(sp::PointerEvent {});
    // One failed request plus one retry; a second retry would make three.
    EXPECT_EQ(app.sent(all_part).size(), 2u);
}

// The fade takes 15 frames and follows 0.7 * (1 - (1 - n/15)^2). Each step of the load asks for
// the dimming again, and restarting the fade each time would make the screen flicker.
TEST(FirstLoad, TheDimmingFadesInOnlyWhenItWasHidden)
{
    MainApp app; // the first request has gone out with the screen's start
    sp::Container& masker = app.host->masker;
    EXPECT_TRUE(masker.visible);
    // One frame after the start, 1/15 of the way through the eased fade:
    // 0.7 * (1 - (14/15)^2).
    EXPECT_NEAR(masker.alpha, 0.0902222, 1e-5); // frame times are whole microseconds
    // This is frame 14 of 15, where the formula gives 0.7 * (1 - 1/225), about 0.6969. That is
    // still below the full value, which the next frame reaches.
    app.t.frames(13);
    EXPECT_LT(masker.alpha, 0.7);
    app.t.frames(1);
    EXPECT_DOUBLE_EQ(masker.alpha, 0.7);
    // The next step finds it visible and leaves it alone.
    ASSERT_TRUE(app.answer(all_part, MainApp::reply({})));
    EXPECT_DOUBLE_EQ(masker.alpha, 0.7);
    // A fade that had been restarted would show a lower alpha during these frames.
    app.t.frames(5);
    EXPECT_DOUBLE_EQ(masker.alpha, 0.7);
}

// Each of the three steps gets a reply that cannot be parsed. Dismissing the notice has to repeat
// just that step, and the load must then run to its normal end with the timer, the meteor and the
// bag button working.
TEST(FirstLoad, AReplyThatIsNoXmlIsTriedAgainWhenItsNoticeIsDismissedAndTheScreenThenStarts)
{
    // The hr element is never closed, which HTML allows and XML does not.
    constexpr char const* html = "<html><head><title>502 Bad Gateway</title></head><body><hr></body></html>";
    struct Case {
        char const* name;
        char const* failing; // the step whose reply is no XML
        std::vector<std::string> all, prizes; // the replies before it
        std::vector<std::string> slots;
    };
    // The all and prizes columns hold only replies to steps before the failing one, so an empty
    // list may simply be unused. The last row gives content 0 and a redeemed prize, which fill no
    // slot and so lead to the numbered step.
    Case const cases[] = {
        { "content list", all_part, {}, {}, { "3", "7" } },
        { "prize list", prizes_part, { MainApp::content("3") }, {}, { "3", "7" } },
        { "numbered content", "flag=", { MainApp::content("0") }, { MainApp::prize("8", "1", "1") }, { "5" } },
    };
    for (Case const& c : cases) {
        MainApp app;
        // As a std::string the name is compared by its characters; two char pointers would be
        // compared by address.
        std::string failing = c.failing;
        if (failing != all_part) {
            ASSERT_TRUE(app.answer(all_part, MainApp::reply(c.all))) << c.name;
            if (failing != prizes_part) {
                ASSERT_TRUE(app.answer(prizes_part, MainApp::reply(c.prizes))) << c.name;
            }
        }
        // The numbered step's address is the only open one matching "flag=".
        auto open = app.wait_for(failing);
        ASSERT_TRUE(open) << c.name;
        // The address is copied before the reply is sent, so that it can be compared with the
        // repeated request later.
        std::string failed_url = app.t.http.find(*open)->url;
        app.t.http.reply(*open, html);
        app.t.frames(1);
        auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
        ASSERT_TRUE(notice) << c.name;
        EXPECT_EQ(text_of(*notice, "txt0"), "服务端异常,请重启程序") << c.name;
        app.t.advance_ms(600);
        // Counting the requests of every kind means that a restart from the first step, or an
        // extra request beside the right one, also fails the test.
        std::size_t sent_before = app.t.http.urls().size();
        app.tap(*notice->child_by_name("knowBtn"));
        // The same step again, with the same address.
        ASSERT_EQ(app.t.http.urls().size(), sent_before + 1) << c.name;
        EXPECT_EQ(app.t.http.urls().back(), failed_url) << c.name;
        EXPECT_TRUE(app.host->masker.visible) << c.name;

        // Only the first row answers the content list here. In the second row content 3 came
        // before the failure and has to survive it, so that row goes straight on to the prize
        // reply.
        if (failing == all_part) {
            ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") }))) << c.name;
        }
        if (failing != "flag=") {
            ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ MainApp::prize("7") }))) << c.name;
        } else {
            ASSERT_TRUE(app.answer("flag=", MainApp::reply({ MainApp::content("5") }))) << c.name;
        }
        MainScreen& screen = *app.screen();
        EXPECT_EQ(slot_ids(screen), c.slots) << c.name;
        EXPECT_FALSE(app.host->masker.visible) << c.name;
        // The screen has started: the timer runs and the bag opens the basket.
        ASSERT_TRUE(screen.autoTimer) << c.name;
        EXPECT_TRUE(screen.autoTimer->running()) << c.name;
        EXPECT_EQ(screen.meteorContainer->num_children(), 1) << c.name;
        std::size_t refreshes = app.sent(all_part).size();
        // The click handler must be live by now: opening the basket sends one more content
        // request.
        screen.bagBtn->on_click.emit(sp::PointerEvent {});
        EXPECT_EQ(app.sent(all_part).size(), refreshes + 1) << c.name;
    }
}

// Values set by hand stand for catches made since the load. The refresh replaces both counters
// with what the server lists: content 5 and prize 7 make a total of 2, prize 8 goes to the
// redeemed count, and dataNum returns to 0.
TEST(Refresh, ReloadsTheSlotsAndCountersAndDropsPendingCatches)
{
    MainApp app;
    app.first_load(MainApp::reply({ MainApp::content("3") }), MainApp::reply({}));
    MainScreen& screen = *app.screen();
    screen.dataNum = 2;
    screen.totalNum = 4;
    // No call to getInfosXML is made here, because the path from the lifecycle event to the
    // refresh is under test as well.
    app.t.lifecycle.activate(); // back in the foreground: the Host refreshes
    ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("5") })));
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ MainApp::prize("8", "1", "1"), MainApp::prize("7") })));
    EXPECT_EQ(slot_ids(screen), (std::vector<std::string> { "5", "7" }));
    EXPECT_EQ(screen.totalNum, 2u);
    EXPECT_EQ(screen.dataNum, 0u);
    EXPECT_EQ(text_of(*screen.starsBtn, "txt"), "已兑换1个奖品");
    EXPECT_EQ(text_of(*screen.bagBtn, "txt"), "2");
    EXPECT_FALSE(app.host->masker.visible);
    EXPECT_EQ(app.host->tipContainer.num_children(), 0u);
    // A refresh never asks for numbered content, even for an empty basket.
    EXPECT_EQ(app.sent("flag=1").size() + app.sent("flag=2").size() + app.sent("flag=3").size()
            + app.sent("flag=4").size() + app.sent("flag=5").size(),
        0u);
}

// Each load must keep its own content list until its prize list arrives. With shared storage the
// older load, ending last, would show 4, 5 and 7 instead of its own 3 and 7.
TEST(Refresh, OverlappingLoadsNeverMixAndTheOneEndingLastWins)
{
    for (bool older_ends_last : { true, false }) {
        MainApp app;
        app.first_load(MainApp::reply({}), MainApp::reply({ MainApp::prize("1") }));
        MainScreen& screen = *app.screen();
        screen.getInfosXML(screen.contentListUrl("all"), 0);
        // The first content request is answered before the second load begins, so just one is open
        // at a time and the reply goes to the intended load.
        ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") })));
        screen.getInfosXML(screen.contentListUrl("all"), 0);
        ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("4"), MainApp::content("5") })));
        // Both loads now wait for their prize lists. The requests come in sending order, older
        // first, and are answered by id so that the test can choose which ends last.
        auto open = app.t.http.open_matching(prizes_part);
        ASSERT_EQ(open.size(), 2u);
        sp::RequestId older = open[0], newer = open[1];
        sp::RequestId first = older_ends_last ? newer : older;
        sp::RequestId last = older_ends_last ? older : newer;
        // Prize 7 belongs to the older load and 8 to the newer one, whichever is answered first,
        // so the final slots tell which load wrote them.
        app.t.http.reply(first, MainApp::reply({ first == older ? MainApp::prize("7") : MainApp::prize("8") }));
        // A frame between the replies lets the first load finish before the last one gets its
        // answer.
        app.t.frames(1);
        app.t.http.reply(last, MainApp::reply({ last == older ? MainApp::prize("7") : MainApp::prize("8") }));
        app.t.frames(1);
        auto expected
            = older_ends_last ? std::vector<std::string> { "3", "7" } : std::vector<std::string> { "4", "5", "8" };
        EXPECT_EQ(slot_ids(screen), expected) << older_ends_last;
        EXPECT_EQ(screen.totalNum, expected.size()) << older_ends_last;
    }
}

// After the screen has started, an unreadable list must leave the basket as it was: slot 3 stays
// while the notice is up. Dismissing it starts the refresh again from the content list.
TEST(Refresh, AListReplyThatIsNoXmlShowsTheServerNoticeWhoseDismissalRefreshes)
{
    constexpr char const* html = "<html><head><title>502 Bad Gateway</title></head><body><hr></body></html>";
    MainApp app;
    app.first_load(MainApp::reply({ MainApp::content("3") }), MainApp::reply({}));
    MainScreen& screen = *app.screen();
    screen.getInfosXML(screen.contentListUrl("all"), 0);
    ASSERT_TRUE(app.answer(all_part, html));
    auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(text_of(*notice, "txt0"), "服务端异常,请重启程序");
    EXPECT_TRUE(app.host->masker.visible);
    EXPECT_EQ(slot_ids(screen), (std::vector<std::string> { "3" }));

    app.t.advance_ms(600);
    // Taking the count just before the tap shows that the new request comes from the dismissal and
    // not from the notice appearing.
    std::size_t before = app.sent(all_part).size();
    app.tap(*notice->child_by_name("knowBtn"));
    EXPECT_EQ(app.sent(all_part).size(), before + 1);
    EXPECT_TRUE(app.tip("knowTip") == nullptr);
}

} // namespace
} // namespace starpick
