// The basket on the test runtime: slot taps and the two detail replies, the
// detail views with their pictures, scrolling and discard, and the claim form
// typed into through the runtime's text input, with its request and replies.

#include "tests/main/main_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace starpick {
namespace {

using test::all_part;
using test::MainApp;
using test::prizes_part;

// Parts of request addresses: sent() and answer() pick requests by such a part, so each must be
// distinctive enough to match one kind of request.
constexpr char const* detail_part = "getContentInfoById?id=";
constexpr char const* claim_part = "sendPrize!saveReceiveInfo";
constexpr char const* gone = "没有内容或者已过期了！";

// Opened as binary so that no byte of the PNG is changed on the way. If the file cannot be opened
// the result is an empty string, and the picture test fails later, at its check for a shown
// picture.
std::string picture_bytes()
{
    std::ifstream in(std::string(STARPICK_TEST_DATA) + "/picture-360x180.png", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A prize record with its own text, picture and delivery kind.
std::string prize_with(std::string const& id, std::string const& text, std::string const& picture,
    std::string const& deliveryKind, std::string const& status = "1")
{
    // Nine fields, one more than content_with() writes. The number of fields decides that a record
    // opens as a prize, so adding or dropping an element here would change what the tests
    // exercise.
    return "<data><id>" + id + "</id><status>" + status + "</status><text>" + text + "</text><p>4</p><redeemed>0"
        + "</redeemed><picture>" + picture + "</picture><e/><c/><deliveryKind>" + deliveryKind
        + "</deliveryKind></data>";
}

// A content detail record of eight fields.
std::string content_with(std::string const& id, std::string const& text, std::string const& path)
{
    return "<data><id>" + id + "</id><g>1</g><t>星空</t><s>夜空</s><text>" + text
        + "</text><c>2026</c><k>1</k><picturePath>" + path + "</picturePath></data>";
}

// The basket open on the panel: first load and the bag's refresh answered
// with content 3 and the prizes given.
struct Basket : MainApp {
    // The default basket puts content 3 in slot 0 and prize 7 in slot 1, and the tests tap those
    // slots by number.
    explicit Basket(std::vector<std::string> prizes = { prize_with("7", "奖品", "0", "2") },
        std::vector<std::string> all = { content("3") }, sp::test::TestRuntimeOptions options = {})
        : MainApp(std::move(options))
    {
        // The lists are answered twice, once for the first load and once for the refresh that the
        // bag's tap starts. The content list is answered first because the prize list is asked for
        // after it. The 15 frames are 500 ms, enough for the panel to reach full size before a
        // test taps a slot.
        first_load(reply(all), reply(prizes));
        s = screen();
        tap(*s->bagBtn);
        answer(all_part, reply(all));
        answer(prizes_part, reply(prizes));
        t.frames(15);
    }
    // Null when no view of that name is open, which the tests use to see that a view has closed.
    sp::Container* view(char const* name) const { return s->subMainContainer->child_as<sp::Container>(name); }
    void type(std::string const& text)
    {
        // Input is queued, so a frame has to run before a test can see its effect on the focused
        // field.
        t.rt().queue_input({ sp::InputEvent::Kind::Text, {}, text });
        t.frames(1);
    }
    void backspace()
    {
        t.rt().queue_input({ sp::InputEvent::Kind::Backspace, {}, {} });
        t.frames(1);
    }
    // Counts requests of every kind, so an unchanged number proves that nothing at all was sent.
    std::size_t requests() const { return t.http.requests().size(); }
    MainScreen* s { nullptr };
};

// Rows 0 to 4 are name, phone, mail, postcode and address, and row 5 is the message line. The
// result is null if the row is missing or is not a text field.
sp::TextField* form_field(sp::Container& form, int row)
{
    return dynamic_cast<sp::TextField*>(form.find("allMc/m" + std::to_string(row) + "/t"));
}

std::string message_of(sp::Container& form) { return form_field(form, 5)->text(); }

// --- Slot taps and detail replies ---------------------------------------------------

TEST(Slots, AnEmptySlotSendsNothingAndAFilledOneAsksByItsKind)
{
    Basket app;
    std::size_t before = app.requests();
    // Slots 0 and 1 are filled, so slot 5 is empty. Two frames follow, so that a request or tip
    // coming a little late would still be noticed.
    app.tap(*app.s->slots.slot(5));
    app.t.frames(2);
    EXPECT_EQ(app.requests(), before);
    EXPECT_EQ(app.tip("errorTip"), nullptr);

    app.tap(*app.s->slots.slot(0)); // content 3
    // A content item asks for its own detail record by id, while a prize is looked up in a newly
    // fetched prize list, as the next tests show.
    ASSERT_EQ(app.requests(), before + 1);
    EXPECT_NE(app.t.http.last()->url.find("getContentInfoById?id=3&userIdentifying="), std::string::npos);
    EXPECT_TRUE(app.host->masker.visible);
}

// The kind follows from the record's field count, not from the list it arrived in. The tap
// therefore fetches the prize list, sends no content detail request, and opens the prize view
// "detailed0".
TEST(Slots, NineFieldsOpenAsAPrizeWhateverListTheyCameFrom)
{
    // A nine-field record in the content list.
    Basket app({}, { prize_with("12", "来自内容列表", "", "1") });
    app.tap(*app.s->slots.slot(0));
    EXPECT_EQ(app.s->currentId, "12");
    EXPECT_TRUE(app.sent(detail_part).empty());
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ prize_with("12", "来自内容列表", "", "1") })));
    EXPECT_NE(app.view("detailed0"), nullptr);
}

TEST(PrizeDetail, TwoRecordsWithTheSameIdShowTheFirstAndThePanelCloses)
{
    // Content 3 takes slot 0, so the prize is in slot 1.
    Basket app({ prize_with("7", "奖品", "0", "2") });
    app.tap(*app.s->slots.slot(1));
    // The reply starts with another prize and then holds id 7 twice. The search has to skip id 5
    // and stop at the first 7, which the text in the view proves.
    ASSERT_TRUE(app.answer(prizes_part,
        MainApp::reply({ prize_with("5", "别的", "0", "2"), prize_with("7", "第一条", "0", "2"),
            prize_with("7", "第二条", "0", "2") })));
    sp::Container* view = app.view("detailed0");
    ASSERT_TRUE(view);
    EXPECT_EQ(dynamic_cast<sp::TextField*>(view->find("infoMc/txt0"))->text(), "第一条");
    // The wait is over; the view grows from the centre, the panel shrinks away in 0.2 s.
    EXPECT_EQ(app.host->tipContainer.num_children(), 0u);
    EXPECT_FALSE(app.host->masker.visible);
    // No frame has run since the reply, so these are the starting values of the growth: the centre
    // of the 720 x 1280 screen, almost no size and fully transparent.
    EXPECT_DOUBLE_EQ(view->x, 360);
    EXPECT_DOUBLE_EQ(view->y, 640);
    EXPECT_DOUBLE_EQ(view->scale_x, 0.01);
    EXPECT_DOUBLE_EQ(view->alpha, 0);
    EXPECT_FALSE(view->child_by_name("bar")->visible);
    // A picture field of "0" loads nothing.
    EXPECT_EQ(dynamic_cast<sp::Container*>(view->find("infoMc/picContainer"))->num_children(), 0u);
    // Six frames are 200 ms, the time the panel takes to shrink; nine more make 500 ms, when the
    // view has its full size.
    app.t.frames(6);
    EXPECT_DOUBLE_EQ(app.s->starsBtn->scale_x, 0.01);
    EXPECT_FALSE(app.s->starsBtn->visible);
    app.t.frames(9);
    EXPECT_DOUBLE_EQ(view->scale_x, 1);
    EXPECT_DOUBLE_EQ(view->alpha, 1);
    EXPECT_TRUE(view->child_by_name("bg")->visible);
    EXPECT_DOUBLE_EQ(view->child_by_name("bg")->alpha, 1);
}

// The slot's record can be out of date by the time it is tapped. A prize that has left the fetched
// list and one whose status is no longer 1 end the same way: a notice and no detail view.
TEST(PrizeDetail, APrizeGoneSinceTheRefreshShowsTheNoticeAndItsDismissalRefreshes)
{
    struct Case {
        char const* name;
        std::string list;
    };
    Case const cases[] = {
        { "left the list", MainApp::reply({ prize_with("5", "别的", "0", "2") }) },
        { "status no longer 1", MainApp::reply({ prize_with("7", "奖品", "0", "2", "0") }) },
    };
    for (Case const& c : cases) {
        Basket app({ prize_with("7", "奖品", "0", "2") });
        app.tap(*app.s->slots.slot(1));
        ASSERT_TRUE(app.answer(prizes_part, c.list)) << c.name;
        auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
        ASSERT_TRUE(notice) << c.name;
        EXPECT_EQ(notice->child_as<sp::TextField>("txt0")->text(), gone) << c.name;
        EXPECT_TRUE(app.host->masker.visible) << c.name;
        EXPECT_EQ(app.view("detailed0"), nullptr) << c.name;
        // Lets the notice finish growing, so that the tap lands on its button.
        app.t.frames(15);
        std::size_t refreshes = app.sent(all_part).size();
        app.tap(*notice->child_by_name("knowBtn"));
        ASSERT_EQ(app.sent(all_part).size(), refreshes + 1) << c.name;
        app.answer(all_part, MainApp::reply({ MainApp::content("3") }));
        app.answer(prizes_part, MainApp::reply({}));
        // The refreshed lists hold content 3 and no prize, so slot 1 is back on frame 1, the empty
        // slot, and the total is 1.
        EXPECT_EQ(app.s->slots.slot(1)->current_frame(), 1) << c.name;
        EXPECT_EQ(app.s->totalNum, 1u) << c.name;
    }
}

TEST(ContentDetail, AnItemGoneShowsTheNoticeAndAFoundOneOpensWithoutSound)
{
    {
        Basket app;
        app.tap(*app.s->slots.slot(0));
        // The second record carries the id that was asked for, and still the notice shows: the
        // first record, with id 0, decides.
        ASSERT_TRUE(
            app.answer(detail_part, MainApp::reply({ content_with("0", "x", ""), content_with("3", "y", "") })));
        auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->child_as<sp::TextField>("txt0")->text(), gone);
    }
    Basket app;
    // Forgets the sounds of opening the basket, so the list checked below holds just what the
    // detail view plays. A prize plays a fanfare at this point, a content item nothing.
    app.t.sound.played.clear();
    app.tap(*app.s->slots.slot(0));
    ASSERT_TRUE(app.answer(detail_part, MainApp::reply({ content_with("3", "正文", "") })));
    sp::Container* view = app.view("detailed1");
    ASSERT_TRUE(view);
    auto* txt0 = dynamic_cast<sp::TextField*>(view->find("infoMc/txt0"));
    EXPECT_EQ(txt0->text(), "正文");
    // Centred on the view, at the top of the content: no picture path.
    EXPECT_DOUBLE_EQ(txt0->x, -320);
    EXPECT_DOUBLE_EQ(txt0->y, 0);
    EXPECT_TRUE(app.t.sound.played.empty());
    EXPECT_FALSE(app.host->masker.visible);
}

// --- Pictures ------------------------------------------------------------------

TEST(Pictures, TheLoaderShowsAtHalfTheScreenThenThePictureFillsTheWidthAndTheTextFollows)
{
    Basket app;
    app.tap(*app.s->slots.slot(0));
    ASSERT_TRUE(app.answer(detail_part, MainApp::reply({ content_with("3", "正文", "/pic/c.png") })));
    sp::Container* view = app.view("detailed1");
    ASSERT_TRUE(view);
    auto* box = dynamic_cast<sp::Container*>(view->find("infoMc/picContainer"));
    // The loader appears in the picture's place once a frame has run; until then the box cannot be
    // checked.
    app.t.frames(1);
    ASSERT_EQ(box->num_children(), 1u);
    EXPECT_EQ(box->child_at(0)->source, "loader1-720-1280");
    EXPECT_DOUBLE_EQ(box->child_at(0)->y, 640);

    // The record gives only the path "/pic/c.png"; the request goes to the content server's
    // address with that path added.
    auto picture = app.t.http.open_matching("http://content.test/pic/c.png");
    ASSERT_EQ(picture.size(), 1u);
    app.t.http.reply(picture.front(), picture_bytes());
    app.t.frames(1);
    ASSERT_EQ(box->num_children(), 1u);
    auto* shown = dynamic_cast<sp::Picture*>(box->child_at(0));
    ASSERT_TRUE(shown);
    // 360 x 180 at the screen's 720: twice the size, centred.
    EXPECT_DOUBLE_EQ(shown->scale_x, 2);
    EXPECT_DOUBLE_EQ(shown->scale_y, 2);
    EXPECT_DOUBLE_EQ(shown->x, -360);
    // The picture is 180 high and drawn at twice its size, so it ends at 360; the text starts 50
    // below that, at 410. Without a picture the text starts at 0.
    EXPECT_DOUBLE_EQ(view->find("infoMc/txt0")->y, 410);
}

TEST(Pictures, APrizePictureLoadsFromItsAddressAndAFailureLeavesTheLoader)
{
    Basket app({ prize_with("7", "奖品", "http://pic.test/p.png", "2") });
    app.host->statusArr[1] = 0; // sound off: the prize's fanfare plays all the same
    app.t.sound.played.clear();
    app.tap(*app.s->slots.slot(1));
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ prize_with("7", "奖品", "http://pic.test/p.png", "2") })));
    EXPECT_EQ(app.t.sound.played, std::vector<std::string> { "winning.mp3" });
    // The field holds a full address here, and it is requested as it stands, without the content
    // server in front.
    auto picture = app.t.http.open_matching("http://pic.test/p.png");
    ASSERT_EQ(picture.size(), 1u);
    // The loader has to be in place before the request fails, since the test is about it staying
    // there and about no error tip being shown.
    app.t.frames(1);
    app.t.http.fail(picture.front());
    app.t.frames(1);
    sp::Container* view = app.view("detailed0");
    auto* box = dynamic_cast<sp::Container*>(view->find("infoMc/picContainer"));
    ASSERT_EQ(box->num_children(), 1u);
    EXPECT_EQ(box->child_at(0)->source, "loader1-720-1280");
    EXPECT_EQ(app.tip("errorTip"), nullptr);
}

// --- Scrolling -------------------------------------------------------------------

TEST(Scrolling, ContentAsTallAsItsWindowStaysAndOnePixelTallerScrollsByOne)
{
    struct Case {
        double extra;
        double top_after_drag;
    };
    // The window of the 720 profile: from y -520 (120 below the top), 960 high.
    Case const cases[] = { { 0, -520 }, { 1, -521 } };
    for (Case const& c : cases) {
        Basket app;
        app.tap(*app.s->slots.slot(0));
        // Text and picture path are empty, so the shape added below sets the height of the
        // content.
        ASSERT_TRUE(app.answer(detail_part, MainApp::reply({ content_with("3", "", "") })));
        // The view must have reached full scale; while it grows, a drag on the screen would not
        // match the same distance inside the view.
        app.t.frames(15);
        sp::Container* view = app.view("detailed1");
        auto* infoMc = view->child_as<sp::Container>("infoMc");
        ASSERT_DOUBLE_EQ(view->child_by_name("masker")->height(), 960);
        ASSERT_DOUBLE_EQ(infoMc->y, -520);
        auto tall = std::make_shared<sp::Shape>();
        // Starts at the top of the content and is as tall as the window plus the extra. With 0
        // extra there is nothing to scroll; with 1 the content may move from -520 to -521.
        tall->fill_rect({ -300, 0, 600, 960 + c.extra }, sp::Color::hex(0xFFFFFF));
        infoMc->add_child(tall);
        // Drags up by 300, far more than either case allows, so the position afterwards is the
        // limit itself and not the length of the drag.
        app.t.press(360, 600);
        app.t.move(360, 500);
        app.t.move(360, 300);
        app.t.release(360, 300);
        EXPECT_DOUBLE_EQ(infoMc->y, c.top_after_drag) << c.extra;
        EXPECT_DOUBLE_EQ(infoMc->x, 0) << c.extra;
        // Down again: never past the window's top.
        app.t.press(360, 300);
        app.t.move(360, 900);
        app.t.release(360, 900);
        EXPECT_DOUBLE_EQ(infoMc->y, -520) << c.extra;
    }
}

// --- Discarding -------------------------------------------------------------------

TEST(Discard, TheViewShrinksAwayThePanelReturnsAndTheDeleteGoesOut)
{
    Basket app({ prize_with("7", "奖品", "0", "2") });
    app.tap(*app.s->slots.slot(1));
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ prize_with("7", "奖品", "0", "2") })));
    app.t.frames(15);
    sp::Container* view = app.view("detailed0");
    app.tap(*view->child_by_name("btn0"));
    auto* ask = dynamic_cast<sp::Container*>(app.tip("confirmTip"));
    ASSERT_TRUE(ask);
    // The question takes its tap once it has grown to full size.
    app.t.frames(15); // the question has grown
    app.tap(*ask->child_by_name("okBtn"));
    auto deletes = app.sent("delPrizeInfoById");
    ASSERT_EQ(deletes.size(), 1u);
    // The address is compared up to "&r="; what follows is left out of the comparison.
    EXPECT_EQ(deletes[0].substr(0, deletes[0].find("&r=")),
        "http://content.test/officialadmin/contentInterface/contentOperation!delPrizeInfoById?id=7&userIdentifying="
            + app.host->imei);
    // The delete waits with the loading tip and the dimming.
    EXPECT_EQ(app.host->tipContainer.num_children(), 1u);
    EXPECT_TRUE(app.host->masker.visible);
    // Two steps in a row: after 200 ms the view is gone while the panel is still at 0.01, and
    // after another 200 ms the panel is back at full size. Neither waits for the reply to the
    // delete.
    app.t.frames(6);
    EXPECT_EQ(app.view("detailed0"), nullptr);
    EXPECT_DOUBLE_EQ(app.s->starsBtn->scale_x, 0.01);
    app.t.frames(6);
    EXPECT_DOUBLE_EQ(app.s->starsBtn->scale_x, 1);
    EXPECT_TRUE(app.s->starsBtn->visible);
}

TEST(Discard, GivingUpAPrizeAsksFirstCancelReturnsToTheViewAndOnlyTheConfirmationDeletes)
{
    Basket app({ prize_with("7", "奖品", "0", "2") });
    app.tap(*app.s->slots.slot(1));
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ prize_with("7", "奖品", "0", "2") })));
    app.t.frames(15);
    sp::Container* view = app.view("detailed0");
    auto* btn0 = view->child_by_name("btn0");
    app.tap(*btn0);
    auto* ask = dynamic_cast<sp::Container*>(app.tip("confirmTip"));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->source, "main/ConfirmTip0");
    EXPECT_EQ(ask->child_as<sp::TextField>("txt0")->text(), "确定放弃这个奖品吗？");
    EXPECT_TRUE(app.sent("delPrizeInfoById").empty());
    app.t.frames(15);
    EXPECT_TRUE(app.host->masker.visible);
    EXPECT_DOUBLE_EQ(app.host->masker.alpha, 0.7);
    EXPECT_DOUBLE_EQ(app.host->tipContainer.scale_x, 1);
    // The view under the question takes no tap.
    app.tap(*view->child_by_name("btn1"));
    EXPECT_EQ(app.view("importation"), nullptr);

    app.tap(*ask->child_by_name("cancelBtn"));
    EXPECT_EQ(app.tip("confirmTip"), nullptr);
    EXPECT_FALSE(app.host->masker.visible);
    // The same object as before the question, at full scale: cancelling keeps the view open and
    // does not build a new one.
    EXPECT_EQ(app.view("detailed0"), view);
    EXPECT_DOUBLE_EQ(view->scale_x, 1);
    EXPECT_TRUE(app.sent("delPrizeInfoById").empty());

    // Asked again, and confirmed: one delete, and the view shrinks away.
    app.tap(*btn0);
    ask = dynamic_cast<sp::Container*>(app.tip("confirmTip"));
    ASSERT_TRUE(ask);
    app.t.frames(15);
    app.tap(*ask->child_by_name("okBtn"));
    // One delete in the whole test, so neither the first question nor its cancelling sent one.
    EXPECT_EQ(app.sent("delPrizeInfoById").size(), 1u);
    EXPECT_EQ(app.tip("confirmTip"), nullptr);
    EXPECT_TRUE(app.host->masker.visible);
    app.t.frames(6);
    EXPECT_EQ(app.view("detailed0"), nullptr);
}

// --- The foreground refresh behind a dialog that waits for the user -------------------

TEST(ForegroundRefresh, WaitsBehindTheGiveUpQuestionFollowsACancelAndGivesWayToTheDeletesRefresh)
{
    // Both ways out of the question start from the same state, each with a new basket.
    for (bool confirm : { false, true }) {
        char const* name = confirm ? "confirmed" : "cancelled";
        Basket app({ prize_with("7", "奖品", "0", "2") });
        app.tap(*app.s->slots.slot(1));
        ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ prize_with("7", "奖品", "0", "2") }))) << name;
        app.t.frames(15);
        sp::Container* view = app.view("detailed0");
        app.tap(*view->child_by_name("btn0"));
        auto* ask = dynamic_cast<sp::Container*>(app.tip("confirmTip"));
        ASSERT_TRUE(ask) << name;
        app.t.frames(15);
        // Counted before the app returns to the foreground, so a refresh sent too early or twice
        // shows up in the comparisons below.
        std::size_t refreshes = app.sent(all_part).size();

        app.t.lifecycle.activate(); // back in the foreground while the question shows
        app.t.frames(1);
        EXPECT_EQ(app.sent(all_part).size(), refreshes) << name << ": the refresh waits";
        EXPECT_EQ(app.tip("confirmTip"), ask) << name;
        EXPECT_EQ(app.host->tipContainer.num_children(), 1u) << name;
        EXPECT_TRUE(app.host->masker.visible) << name;

        if (!confirm) {
            app.tap(*ask->child_by_name("cancelBtn"));
            // The held refresh goes out with the cancelling tap itself; no other event is needed
            // to release it.
            ASSERT_EQ(app.sent(all_part).size(), refreshes + 1) << name << ": the refresh follows";
            ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") }))) << name;
            // The prize is still in the refreshed list, and the detail view stays open through the
            // refresh as the same object.
            ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({ prize_with("7", "奖品", "0", "2") }))) << name;
            EXPECT_EQ(app.view("detailed0"), view) << name;
            EXPECT_EQ(app.host->tipContainer.num_children(), 0u) << name;
            EXPECT_FALSE(app.host->masker.visible) << name;
            // The view still asks before it gives the prize up.
            app.tap(*view->child_by_name("btn0"));
            EXPECT_NE(app.tip("confirmTip"), nullptr) << name;
        } else {
            app.tap(*ask->child_by_name("okBtn"));
            EXPECT_EQ(app.sent("delPrizeInfoById").size(), 1u) << name;
            EXPECT_EQ(app.sent(all_part).size(), refreshes) << name << ": the delete's refresh stands in";
            // A done delete starts a refresh of its own. The held one is dropped in its favour, so
            // the count rises by one and not by two.
            ASSERT_TRUE(app.answer("delPrizeInfoById", "1")) << name;
            EXPECT_EQ(app.sent(all_part).size(), refreshes + 1) << name << ": one refresh, not two";
        }
    }
}

TEST(ForegroundRefresh, WaitsBehindANoticeWhoseDismissalRefreshesOnce)
{
    // "foreground": the app comes back while the notice shows; "on its way":
    // the refresh went out before the notice came and its reply comes after.
    for (bool on_its_way : { false, true }) {
        char const* name = on_its_way ? "on its way" : "foreground";
        Basket app;
        app.tap(*app.s->slots.slot(0));
        // Sent while the detail reply is still outstanding, so this refresh is already under way
        // when the notice appears.
        if (on_its_way)
            app.t.lifecycle.activate();
        ASSERT_TRUE(app.answer(detail_part, MainApp::reply({}))) << name;
        auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
        ASSERT_TRUE(notice) << name;
        EXPECT_EQ(notice->child_as<sp::TextField>("txt0")->text(), "没有内容或者已过期了！") << name;
        // Counted after the notice is up, so in the "on its way" case the refresh already sent is
        // included and only newer requests raise the number.
        std::size_t refreshes = app.sent(all_part).size();
        std::size_t prize_lists = app.sent(prizes_part).size();
        if (on_its_way)
            ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") }))) << name;
        else
            app.t.lifecycle.activate();
        app.t.frames(15);
        EXPECT_EQ(app.tip("knowTip"), notice) << name;
        EXPECT_EQ(app.host->tipContainer.num_children(), 1u) << name;
        EXPECT_TRUE(app.host->masker.visible) << name;
        EXPECT_EQ(app.sent(prizes_part).size(), prize_lists) << name << ": the refresh went no further";
        EXPECT_EQ(app.sent(all_part).size(), refreshes) << name << ": nothing new went out";

        // Dismissal starts a refresh from the beginning, with the content list. It covers both the
        // held refresh and the one that was stopped halfway, so exactly one goes out.
        app.tap(*notice->child_by_name("knowBtn"));
        EXPECT_EQ(app.sent(all_part).size(), refreshes + 1) << name << ": one refresh";
        ASSERT_TRUE(app.answer(all_part, MainApp::reply({}))) << name;
        ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({}))) << name;
        EXPECT_EQ(app.sent(all_part).size(), refreshes + 1) << name;
        EXPECT_EQ(app.host->tipContainer.num_children(), 0u) << name;
        EXPECT_FALSE(app.host->masker.visible) << name;
        // Both lists came back empty, so the dismissal's refresh ran to its end and its result was
        // taken over.
        EXPECT_EQ(app.s->totalNum, 0u) << name;
    }
}

// A prize asks before it is given up; for a content item the delete goes out with the first tap
// and no question is shown.
TEST(Discard, AContentItemIsDiscardedWithOneTap)
{
    Basket app;
    app.tap(*app.s->slots.slot(0));
    ASSERT_TRUE(app.answer(detail_part, MainApp::reply({ content_with("3", "正文", "") })));
    app.t.frames(15);
    app.tap(*app.view("detailed1")->child_by_name("btn0"));
    EXPECT_EQ(app.tip("confirmTip"), nullptr);
    EXPECT_EQ(app.sent("delAdvInfoById?id=3").size(), 1u);
}

TEST(Discard, ARefusedDeleteShowsTheNoticeAndADoneOneRefreshesTheBasket)
{
    {
        Basket app;
        app.tap(*app.s->slots.slot(0));
        ASSERT_TRUE(app.answer(detail_part, MainApp::reply({ content_with("3", "正文", "") })));
        app.t.frames(15);
        app.tap(*app.view("detailed1")->child_by_name("btn0"));
        // The reply "0" means that the server refused the delete, "1" that it was done. A refusal
        // shows a notice, while a done delete refreshes at once.
        ASSERT_TRUE(app.answer("delAdvInfoById?id=3&userIdentifying=", "0"));
        auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->child_as<sp::TextField>("txt0")->text(), "删除失败！");
    }
    Basket app;
    app.tap(*app.s->slots.slot(0));
    ASSERT_TRUE(app.answer(detail_part, MainApp::reply({ content_with("3", "正文", "") })));
    app.t.frames(15);
    app.tap(*app.view("detailed1")->child_by_name("btn0"));
    std::size_t refreshes = app.sent(all_part).size();
    ASSERT_TRUE(app.answer("delAdvInfoById?id=3&userIdentifying=", "1"));
    ASSERT_EQ(app.sent(all_part).size(), refreshes + 1);
    app.answer(all_part, MainApp::reply({}));
    app.answer(prizes_part, MainApp::reply({ prize_with("7", "奖品", "0", "2") }));
    // With content 3 gone the basket closes up: prize 7 moves from slot 1 to slot 0, slot 1 is
    // empty and the total is 1.
    EXPECT_EQ(app.s->slots.arr(0)[0], "7");
    EXPECT_EQ(app.s->slots.slot(1)->current_frame(), 1);
    EXPECT_EQ(app.s->totalNum, 1u);
}

TEST(Discard, ARefusedDeletesNoticeKeepsTheDimmingSoNoSlotTakesATapAndItsDismissalRefreshes)
{
    Basket app;
    app.tap(*app.s->slots.slot(0));
    ASSERT_TRUE(app.answer(detail_part, MainApp::reply({ content_with("3", "正文", "") })));
    app.t.frames(15);
    app.tap(*app.view("detailed1")->child_by_name("btn0"));
    ASSERT_TRUE(app.answer("delAdvInfoById?id=3&userIdentifying=", "0"));
    ASSERT_TRUE(app.tip("knowTip"));
    app.t.frames(15); // the panel is back under the notice, the dimming has faded in
    EXPECT_TRUE(app.host->masker.visible);
    EXPECT_DOUBLE_EQ(app.host->masker.alpha, 0.7);
    std::size_t details = app.sent(detail_part).size();
    // The slot still holds content 3 and would ask for its detail if the tap got through; the
    // unchanged number shows that the dimming took it.
    app.tap(*app.s->slots.slot(0));
    EXPECT_EQ(app.sent(detail_part).size(), details);
    std::size_t refreshes = app.sent(all_part).size();
    app.tap(*dynamic_cast<sp::Container*>(app.tip("knowTip"))->child_by_name("knowBtn"));
    EXPECT_EQ(app.sent(all_part).size(), refreshes + 1);
    EXPECT_EQ(app.tip("knowTip"), nullptr);
}

// --- The claim form ------------------------------------------------------------------

// The basket with prize 7 of this delivery kind open in its detail view and
// its claim button tapped.
struct Form : Basket {
    // Returns with the form just opened and no frame run since, so that tests can look at the
    // start of the slide; those that need it at rest run 15 frames first. The pointer detail is
    // good only while the prize view slides out, because the view is removed at the end.
    explicit Form(std::string const& deliveryKind, sp::test::TestRuntimeOptions options = {})
        : Basket({ prize_with("7", "奖品", "0", deliveryKind) }, { content("3") }, std::move(options))
    {
        tap(*s->slots.slot(1));
        answer(prizes_part, reply({ prize_with("7", "奖品", "0", deliveryKind) }));
        t.frames(15);
        detail = view("detailed0");
        tap(*detail->child_by_name("btn1"));
        form = view("importation");
    }
    // Tapping the row moves the focus to it, and the text is added to what was typed there before.
    // To replace a value, delete it with backspace() first.
    void fill(int row, std::string const& text)
    {
        tap(*form_field(*form, row));
        type(text);
    }
    void submit() { tap(*form->find("allMc/btn1")); }
    sp::Container* form { nullptr };
    sp::Container* detail { nullptr }; // the prize view, sliding out
};

TEST(ClaimForm, SlidesInFocusedOnTheNameAndHidesPostalRowsForAShortClaim)
{
    Form app("1");
    ASSERT_TRUE(app.form);
    // One screen width to the right, the start of the slide to 0.
    EXPECT_DOUBLE_EQ(app.form->x, 720);
    // While the prize view slides out its buttons do nothing more.
    auto sliding = app.detail->shared_from_this();
    // The click is raised directly on the button, so the test reaches the handlers even where a
    // tap would not hit the moving view.
    app.detail->child_by_name("btn1")->on_click.emit(sp::PointerEvent {});
    app.detail->child_by_name("btn0")->on_click.emit(sp::PointerEvent {});
    // The two children are the prize view on its way out and one form; a second form would make
    // three.
    EXPECT_EQ(app.s->subMainContainer->num_children(), 2u);
    EXPECT_TRUE(app.sent("delPrizeInfoById").empty());
    EXPECT_FALSE(app.form->find("allMc/m3")->visible);
    EXPECT_FALSE(app.form->find("allMc/m4")->visible);
    // The message line and the submit button take the postal rows' place, on a shorter panel.
    EXPECT_DOUBLE_EQ(app.form->find("allMc/m5")->y, 550);
    EXPECT_DOUBLE_EQ(app.form->find("allMc/btn1")->y, 640);
    EXPECT_FALSE(app.form->find("allMc/panel")->visible);
    EXPECT_TRUE(app.form->find("allMc/panelShort")->visible);
    EXPECT_EQ(app.t.stage().focus(), form_field(*app.form, 0));
    // Digits and the hyphen. The backslash makes the hyphen a plain character, where otherwise it
    // would mark a range.
    EXPECT_EQ(form_field(*app.form, 1)->restrict, "0-9\\-");
    EXPECT_EQ(form_field(*app.form, 3)->restrict, "0-9");
    app.t.frames(15);
    EXPECT_DOUBLE_EQ(app.form->x, 0);
    // The view started at the centre, 360, and moved one screen width of 720 to the left.
    EXPECT_DOUBLE_EQ(sliding->x, -360);
    EXPECT_EQ(app.view("detailed0"), nullptr);

    Form full("2");
    EXPECT_TRUE(full.form->find("allMc/m3")->visible);
    EXPECT_TRUE(full.form->find("allMc/m4")->visible);
    // The full form keeps the postal rows, so message line and button sit 316 lower than on the
    // short one. The button is 90 below the message line on both.
    EXPECT_DOUBLE_EQ(full.form->find("allMc/m5")->y, 866);
    EXPECT_DOUBLE_EQ(full.form->find("allMc/btn1")->y, 956);
    EXPECT_TRUE(full.form->find("allMc/panel")->visible);
    EXPECT_FALSE(full.form->find("allMc/panelShort")->visible);
}

TEST(ClaimForm, AReportedRowIsFramedAndAPhoneWithHyphensIsSentAsDigits)
{
    Form app("1");
    app.t.frames(15);
    // The frame of a row is its child "mark"; rows 0 to 4 have one, and the message line is not
    // asked for it.
    auto marked = [&](int n) { return app.form->find("allMc/m" + std::to_string(n) + "/mark")->visible; };
    auto label
        = [&](int n) { return dynamic_cast<sp::TextField*>(app.form->find("allMc/m" + std::to_string(n) + "/label")); };
    for (int n = 0; n < 5; ++n)
        EXPECT_FALSE(marked(n)) << n;

    app.fill(0, "张三");
    // Without the hyphen this is 1234, which is refused as a phone number.
    app.fill(1, "12-34");
    app.fill(2, "li@mail.cn");
    app.submit();
    EXPECT_EQ(message_of(*app.form), "请输入正确的手机号码");
    // One row is reported at a time, so the frame must be on row 1 and on no other.
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(marked(n), n == 1) << n;
    EXPECT_EQ(label(1)->color.r, 0xFF);
    EXPECT_EQ(label(1)->color.g, 0x7A);
    EXPECT_EQ(label(1)->color.b, 0x8A);
    EXPECT_EQ(label(0)->color.r, 0xB8);
    EXPECT_EQ(app.t.stage().focus(), form_field(*app.form, 1)) << "typing goes to the reported field";
    EXPECT_TRUE(app.sent(claim_part).empty());

    // Another problem moves the frame.
    app.fill(0, ",");
    app.submit();
    EXPECT_EQ(message_of(*app.form), "收货人姓名包含非法字符");
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(1));
    EXPECT_EQ(label(1)->color.r, 0xB8);
    app.tap(*form_field(*app.form, 0));
    // One backspace takes the comma away and leaves the valid name.
    app.backspace();

    // Hyphens in the number are left out before the check and in the claim.
    app.tap(*form_field(*app.form, 1));
    // The five characters of "12-34" have to go first, since typing adds to them.
    for (int i = 0; i < 5; ++i)
        app.backspace();
    app.type("138-1234-5678");
    app.submit();
    EXPECT_EQ(message_of(*app.form), "");
    for (int n = 0; n < 5; ++n)
        EXPECT_FALSE(marked(n)) << n;
    auto claims = app.sent(claim_part);
    ASSERT_EQ(claims.size(), 1u);
    // The eleven digits without the hyphens, between their neighbours' separators, so a longer
    // number would not match.
    EXPECT_NE(claims[0].find("&sendPrize.contact=13812345678&"), std::string::npos) << claims[0];
}

TEST(ClaimForm, TheAddressHintsFirstFormPerProfile)
{
    struct Case {
        char const* number;
        double size;
    };
    Case const cases[] = { { "0", 28 }, { "1", 18 }, { "2", 42 } };
    for (Case const& c : cases) {
        // The form is created straight from the library on a bare runtime, without the app, so the
        // hint is seen as designed, before any code has set it up.
        sp::test::TestRuntime t;
        auto form = t.rt().library().create(std::string("main/Importation") + c.number);
        ASSERT_TRUE(form) << c.number;
        auto* hint = dynamic_cast<sp::TextField*>((*form)->find("allMc/m4/t"));
        ASSERT_TRUE(hint) << c.number;
        EXPECT_EQ(hint->text(), "省、市、区、街道详细地址");
        // The size is the one thing that differs between the three forms; text, colour, alignment
        // and letter spacing are the same.
        EXPECT_DOUBLE_EQ(hint->style.size, c.size) << c.number;
        // Grey, clearly dimmer than typed text.
        EXPECT_EQ(hint->color.r, 0x7F);
        EXPECT_EQ(hint->color.g, 0x87);
        EXPECT_EQ(hint->color.b, 0x9E);
        EXPECT_EQ(hint->align, sp::TextAlign::Left);
        EXPECT_DOUBLE_EQ(hint->style.letter_spacing, 0);
    }
}

TEST(ClaimForm, TypingReplacesTheHintAndAnEmptiedFieldShowsItAgainInGrey)
{
    Form app("2");
    sp::TextField* name = form_field(*app.form, 0);
    // The hint is the field's own text, so text() alone does not tell a hint from typed input; the
    // colour does, which is why it is checked along.
    EXPECT_EQ(name->text(), "收货人姓名");
    // An input method's composition shows while composed, then commits.
    app.t.rt().queue_input({ sp::InputEvent::Kind::Editing, {}, "zhang" });
    app.t.frames(1);
    EXPECT_EQ(name->composition, "zhang");
    // Composed text is kept apart in composition and the hint stays in the field; only the Text
    // event below replaces it and clears the composition.
    EXPECT_EQ(name->text(), "收货人姓名");
    app.type("张");
    EXPECT_EQ(name->composition, "");
    EXPECT_EQ(name->text(), "张");
    EXPECT_EQ(name->color.r, 0x23);
    EXPECT_EQ(name->color.b, 0xF2);
    app.backspace();
    // Deleting the last character brings back both the hint and its grey colour, and the next text
    // typed replaces the hint once more.
    EXPECT_EQ(name->text(), "收货人姓名");
    EXPECT_EQ(name->color.r, 0x7F);
    EXPECT_EQ(name->color.g, 0x87);
    EXPECT_EQ(name->color.b, 0x9E);
    app.type("李");
    EXPECT_EQ(name->text(), "李");

    // The mobile field keeps digits and "-" only, also from pasted text.
    app.fill(1, "电话:138-12");
    // The restriction filters the text character by character: the word and the colon are dropped
    // and the rest is kept, so the input is not refused as a whole.
    EXPECT_EQ(form_field(*app.form, 1)->text(), "138-12");
}

TEST(ClaimForm, AnUntouchedFormReportsTheNameAndSendsNothing)
{
    Form app("2");
    app.t.frames(15);
    app.submit();
    // The hint in the name row does not count as a name, and the first row in order is the one
    // reported.
    EXPECT_EQ(message_of(*app.form), "请输入收货人姓名");
    EXPECT_TRUE(app.sent(claim_part).empty());
}

TEST(ClaimForm, AnEmptiedAddressFieldReportsItsHintsIllegalCharacter)
{
    Form app("2");
    app.t.frames(15);
    app.fill(0, "张三");
    app.fill(1, "13812345678");
    app.fill(2, "li@mail.cn");
    app.fill(3, "100080");
    app.submit();
    // The four rows above are valid, so the check gets as far as the address, which is reported as
    // missing because it was never typed into.
    EXPECT_EQ(message_of(*app.form), "请输入收货地址");
    app.fill(4, "京");
    app.backspace();
    app.submit();
    // After typing and deleting, the hint is back in the field and is checked like an entered
    // address, so the message is a different one.
    EXPECT_EQ(message_of(*app.form), "收货地址包含非法字符");
    EXPECT_TRUE(app.sent(claim_part).empty());
}

TEST(ClaimForm, AnAcceptedFullClaimSendsTheDetailsAndItsSuccessTipReturnsToTheSky)
{
    Form app("2");
    app.t.frames(15);
    app.fill(0, "张三");
    app.fill(1, "13812345678");
    app.fill(2, "li@mail.cn");
    app.fill(3, "100080");
    app.fill(4, "北京");
    app.submit();
    EXPECT_EQ(message_of(*app.form), "");
    auto claims = app.sent(claim_part);
    ASSERT_EQ(claims.size(), 1u);
    // Names and addresses go out as percent-encoded UTF-8, three bytes to each of these
    // characters: "张" becomes %E5%BC%A0. The @ of the mail address becomes %40.
    EXPECT_EQ(claims[0].substr(0, claims[0].find("&r=")),
        "http://content.test/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=7"
        "&sendPrize.userIdentifying="
            + app.host->imei
            + "&sendPrize.receiver=%E5%BC%A0%E4%B8%89&sendPrize.receiverEmail=li%40mail.cn"
              "&sendPrize.address=%E5%8C%97%E4%BA%AC&sendPrize.contact=13812345678&sendPrize.postcode=100080");
    EXPECT_EQ(app.s->userEmail, "li@mail.cn");
    std::uint32_t before = app.s->totalNum;
    // Content 3 and prize 7. Sending the claim leaves the number alone; the test sees it drop to 1
    // after the success tip's button is tapped.
    ASSERT_EQ(before, 2u);
    // A prize record as the reply means that the claim was accepted.
    ASSERT_TRUE(app.answer(claim_part, MainApp::reply({ prize_with("7", "奖品", "0", "2") })));
    auto* tip = dynamic_cast<sp::Container*>(app.tip("successTip"));
    ASSERT_TRUE(tip);
    // The full claim has its own tip, Success0; the short claim of the next test gets Success1.
    EXPECT_EQ(tip->source, "main/Success0Tip0");
    EXPECT_EQ(tip->child_as<sp::TextField>("txt")->text(), "li@mail.cn");
    EXPECT_FALSE(app.host->masker.visible);
    app.t.frames(15);
    // The form leaves to the left by one screen width while the success tip is up.
    EXPECT_DOUBLE_EQ(app.form->x, -720);
    app.tap(*tip->child_by_name("btn"));
    EXPECT_EQ(app.s->totalNum, 1u);
    EXPECT_EQ(app.s->bagBtn->child_as<sp::TextField>("txt")->text(), "1");
    EXPECT_EQ(app.view("importation"), nullptr);
    EXPECT_TRUE(app.s->bg->visible);
    EXPECT_TRUE(app.s->bagBtn->visible);
}

TEST(ClaimForm, AShortClaimNeverSendsPostcodeOrAddressAndTheRepliesEndInTheirNotices)
{
    struct Case {
        char const* name;
        std::string reply;
        char const* notice; // null: accepted
    };
    // "prize_overdue" counts as the expiry answer when it is the whole reply. Wrapped in XML, it
    // is treated like an error page or an empty reply.
    Case const cases[] = {
        { "expired", "prize_overdue", "您的奖品已过期！" },
        { "error page", "<html><body><h1>500 Internal Server Error</h1><p>oops</body></html>",
            "服务端异常,请重启程序" },
        { "empty", "", "服务端异常,请重启程序" },
        { "expired inside XML", "<list><x>prize_overdue</x></list>", "服务端异常,请重启程序" },
        { "accepted", MainApp::reply({ prize_with("7", "奖品", "0", "1") }), nullptr },
    };
    for (Case const& c : cases) {
        Form app("1");
        app.t.frames(15);
        app.fill(0, "张三");
        // Seven digits pass as a phone number.
        app.fill(1, "1501234");
        app.fill(2, "li@my-mail.com");
        app.submit();
        auto claims = app.sent(claim_part);
        ASSERT_EQ(claims.size(), 1u) << c.name << ": " << message_of(*app.form);
        // The address ends with the contact: the short form hides the rows for postcode and
        // address, and neither field appears, not even empty.
        EXPECT_EQ(claims[0].substr(0, claims[0].find("&r=")),
            "http://content.test/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=7"
            "&sendPrize.userIdentifying="
                + app.host->imei
                + "&sendPrize.receiver=%E5%BC%A0%E4%B8%89&sendPrize.receiverEmail=li%40my-mail.com"
                  "&sendPrize.contact=1501234")
            << c.name;
        ASSERT_TRUE(app.answer(claim_part, c.reply)) << c.name;
        if (!c.notice) {
            auto* tip = dynamic_cast<sp::Container*>(app.tip("successTip"));
            ASSERT_TRUE(tip) << c.name;
            EXPECT_EQ(tip->source, "main/Success1Tip0") << c.name;
            // An accepted claim has no notice to dismiss, so the rest of the loop does not apply
            // to it.
            continue;
        }
        auto* notice = dynamic_cast<sp::Container*>(app.tip("knowTip"));
        ASSERT_TRUE(notice) << c.name;
        EXPECT_EQ(notice->child_as<sp::TextField>("txt0")->text(), c.notice) << c.name;
        EXPECT_TRUE(app.host->masker.visible) << c.name;
        app.t.frames(15);
        // Whatever the refusal was, closing its notice also closes the form.
        app.tap(*notice->child_by_name("knowBtn"));
        EXPECT_EQ(app.view("importation"), nullptr) << c.name;
    }
}

TEST(ClaimForm, TheBackButtonSlidesTheFormOutRefreshesAndBringsThePanelBack)
{
    Form app("2");
    app.t.frames(15);
    std::size_t refreshes = app.sent(all_part).size();
    app.tap(*app.form->child_by_name("btn0"));
    // The refresh goes out with the tap and does not wait for the slide to end.
    EXPECT_EQ(app.sent(all_part).size(), refreshes + 1);
    // The focus is given up at once too, so typing no longer reaches the form that is leaving.
    EXPECT_EQ(app.t.stage().focus(), nullptr);
    app.t.frames(15);
    EXPECT_EQ(app.view("importation"), nullptr);
    app.answer(all_part, MainApp::reply({ MainApp::content("3") }));
    app.answer(prizes_part, MainApp::reply({ prize_with("7", "奖品", "0", "2") }));
    app.t.frames(15);
    EXPECT_DOUBLE_EQ(app.s->starsBtn->scale_x, 1);
    EXPECT_TRUE(app.s->starsBtn->visible);
}

TEST(ClaimForm, TheBodyScrollsOnlyAsFarAsTheFormReachesBelowTheScreen)
{
    // The full form's panel ends at y = 1020 on 720x1280, within the screen;
    // on a 1080x1500 stage it ends at 1530, 30 px below the screen's edge.
    struct Case {
        char const* name;
        int width, height;
        double press_x, press_y;
        double lowest;
    };
    // The second stage draws the 720 layout 1.5 times as large: 1020 x 1.5 = 1530 against a height
    // of 1500 leaves 30 to scroll. Both presses start just above the panel's lower edge, so that
    // they hit the body.
    constexpr Case cases[] = {
        { "720x1280", 720, 1280, 360, 1010, 0 },
        { "1080x1500", 1080, 1500, 540, 1480, -30 },
    };
    for (Case const& c : cases) {
        Form app("2", { .width = c.width, .height = c.height });
        ASSERT_TRUE(app.form) << c.name;
        app.t.frames(15);
        auto* body = app.form->child_by_name("allMc");
        app.t.press(c.press_x, c.press_y);
        app.t.move(c.press_x, c.press_y - 110);
        // Far beyond the limit, so the body stops at its lowest position, not where the pointer
        // is.
        app.t.move(c.press_x, 100);
        app.t.release(c.press_x, 100);
        EXPECT_DOUBLE_EQ(body->y, c.lowest) << c.name;
        EXPECT_DOUBLE_EQ(body->x, 0) << c.name;
        app.t.press(c.press_x, 300);
        app.t.move(c.press_x, 1000);
        app.t.release(c.press_x, 1000);
        // Dragged down by 700, the body stops at 0 and leaves no gap above itself.
        EXPECT_DOUBLE_EQ(body->y, 0) << c.name;
    }
}

TEST(ClaimForm, AReleaseOffTheBodyEndsItsDrag)
{
    Form app("2", { .width = 1080, .height = 1500 });
    app.t.frames(15);
    auto* body = app.form->child_by_name("allMc");
    app.t.press(540, 1480);
    app.t.move(540, 1470);
    // From 1480 to 1470 is 10 up, within the 30 this stage allows, so the body follows exactly.
    EXPECT_DOUBLE_EQ(body->y, -10);
    // This is 15 below the press, which would put the body at +15; the upper limit holds it at 0.
    // The release then happens where the body itself does not get it.
    app.t.move(1070, 1495); // off the body, which has followed down to 0
    app.t.release(1070, 1495);
    EXPECT_DOUBLE_EQ(body->y, 0);
    EXPECT_EQ(app.t.stage().dragged(), nullptr);
    app.t.move(540, 1300); // no press: nothing scrolls
    app.t.move(540, 1000);
    EXPECT_DOUBLE_EQ(body->y, 0);
    // The drag listens for the release on the stage, under a key made from the body. The handler
    // must be gone afterwards, or it would stay behind after the drag.
    EXPECT_FALSE(app.t.stage().on_release.has(sp::key_of(body)));
}

TEST(ClaimForm, AShortFormStaysOnTheScreenOnEveryProfileAndTheBackButtonWorks)
{
    for (auto [w, h] : { std::pair { 720, 1280 }, std::pair { 480, 800 }, std::pair { 1080, 1920 } }) {
        std::string profile = std::to_string(w) + "x" + std::to_string(h);
        // Scales positions of the 720 layout to the profile: 480 gives 2/3, so the press at 450
        // lands at 300, and 1080 gives 1.5, so it lands at 675.
        double k = w / 720.0;
        Form app("1", { .width = w, .height = h });
        ASSERT_TRUE(app.form) << profile;
        app.t.frames(15);
        auto* body = app.form->child_by_name("allMc");
        // A press on the body, dragged up past the top of the screen: the
        // short form fits, so it stays where it is.
        app.t.press(w / 2.0, 450 * k);
        app.t.move(w / 2.0, 350 * k);
        app.t.move(w / 2.0, 10);
        app.t.release(w / 2.0, 10);
        // A short form that could scroll would have been carried up by the drag, out of reach of
        // the check at 0.
        EXPECT_DOUBLE_EQ(body->y, 0) << profile;
        std::size_t refreshes = app.sent(all_part).size();
        app.tap(*app.form->child_by_name("btn0"));
        EXPECT_EQ(app.sent(all_part).size(), refreshes + 1) << profile;
    }
}

TEST(ClaimForm, ScrolledUpTheBodyPassesUnderTheHeaderAndTheBackButtonStillWorks)
{
    Form app("2", { .width = 1080, .height = 1500 });
    ASSERT_TRUE(app.form);
    app.t.frames(15);
    auto* body = app.form->child_by_name("allMc");
    app.t.press(540, 1480);
    app.t.move(540, 1000);
    app.t.release(540, 1000);
    // The precondition of the rest: the body is at its limit, 30 up, with its upper part under the
    // header.
    ASSERT_DOUBLE_EQ(body->y, -30);
    // The header is drawn over the body, and a press on the title is the
    // header's, not the body's.
    EXPECT_GT(app.form->index_of(*app.form->child_by_name("header")), app.form->index_of(*body));
    // Dragging down from the title by 788 would bring the body back to 0 if the body got the
    // press. Its staying at -30 shows that the header took it.
    app.t.press(540, 112);
    app.t.move(540, 900);
    app.t.release(540, 900);
    EXPECT_DOUBLE_EQ(body->y, -30);
    std::size_t refreshes = app.sent(all_part).size();
    app.tap(*app.form->child_by_name("btn0"));
    EXPECT_EQ(app.sent(all_part).size(), refreshes + 1);
}

} // namespace
} // namespace starpick
