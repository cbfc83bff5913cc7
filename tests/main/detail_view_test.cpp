// The detail views on their own, in a holder on the Host's page layer with a
// stand-in panel, and the screen's part written down: where a view opens and
// how it grows, its picture, its drag, its discard with the question before a
// prize goes, and the claim button.

#include "host/app_shell.h"
#include "host/host.h"
#include "main/detail_view.h"
#include "main/request_wait.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace starpick {
namespace {

// Returns the whole file as one string, ready to serve as an HTTP reply body. A missing file
// raises no error here: the string comes back empty and the failure shows up later, where a test
// expects a picture in the box.
std::string picture_bytes()
{
    // Binary mode keeps the PNG's bytes as they are on platforms that translate line endings in
    // text mode.
    std::ifstream in(std::string(STARPICK_TEST_DATA) + "/picture-360x180.png", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A prize record (nine fields) and a content record (eight).
Record prize_record(std::string const& picture = "0") { return { "7", "1", "一等奖", "4", "0", picture, "", "", "2" }; }
// The first field is the id that a discard puts in the delete's address, 3 here and 7 for the
// prize. The defaults mean no picture: "0" for a prize, an empty path for content.
Record content_record(std::string const& path = "") { return { "3", "1", "星空", "夜空", "正文", "2026", "1", path }; }

// Sets up one detail view environment per instance, so a test that needs a fresh start makes
// another one. The callbacks capture this, so an instance has to stay where it was built and must
// not be copied or moved.
struct Views {
    Views()
    {
        host = &install_app(t.rt(), t.server_url(), {});
        t.frames(2);
        t.rt().debug_sink = [this](std::string const& line) { debug.push_back(line); };
        host->pageContainer.add_child(holder);
        host->pageContainer.add_child(panel);
        // The panel starts clear, hidden and at a hundredth of its size, the state a closing view
        // has to bring it back from. The discard and back tests read its growth from 0.01 to 1.
        panel->alpha = 0;
        panel->visible = false;
        panel->set_scale(0.01);
        wait.emplace(t.rt(), *owner);
        views.emplace(t.rt(), *owner, *wait);
        // The stage size given here fixes the numbers in the tests: a view's centre is at 360, 640
        // and a picture is fitted to 720 wide.
        views->attach(*holder, *panel, 720, 1280,
            { [this](Record prize) { claims.push_back(prize); },
                [this](std::string const& url) { removes.push_back(url); } });
    }
    // Gives null once the view has left the holder, which is how the tests see that it has gone.
    sp::Container* view(char const* name) const { return holder->child_as<sp::Container>(name); }
    // Opens the prize detail view of prize_record(), or the content one of content_record().
    void open(bool prize)
    {
        if (prize)
            views->open_prize(prize_record());
        else
            views->open_content(content_record());
    }
    // Taps the middle of the object's box. The box is in stage coordinates and the runtime's tap
    // takes device ones, hence the conversion. The tap goes through normal hit testing, so
    // something lying over the object can take it; tests that must reach a handler regardless emit
    // on_click instead.
    void tap(sp::DisplayObject const& object)
    {
        sp::Rect r = object.bounds_in(nullptr);
        sp::Point p = t.stage().stage_to_device().apply(sp::Point { r.x + r.w / 2, r.y + r.h / 2 });
        t.tap(p.x, p.y);
    }
    sp::Container* tip(char const* name) const { return host->tipContainer.child_as<sp::Container>(name); }
    // The delete's address without its cache-buster.
    std::string removed(std::size_t i) const { return removes.at(i).substr(0, removes.at(i).find("&r=")); }

    // Declared first so that it is destroyed last: the wait and the views below are built on this
    // runtime.
    sp::test::TestRuntime t;
    Host* host { nullptr };
    std::shared_ptr<sp::Container> owner = std::make_shared<sp::Container>();
    std::shared_ptr<sp::Container> holder = std::make_shared<sp::Container>();
    std::shared_ptr<sp::Container> panel = std::make_shared<sp::Container>();
    // Optional because they can be built only in the constructor's body, after the app is
    // installed. The views take the wait, so the wait is made first and, by declaration order,
    // destroyed after them.
    std::optional<RequestWait> wait;
    std::optional<DetailView> views;
    std::vector<std::string> debug;
    std::vector<Record> claims;
    std::vector<std::string> removes;
};

// Both kinds of view go through the same steps, read at three moments: straight after opening with
// no frame run, part of the way through the growth, and at its end.
TEST(DetailView, EachViewOpensSmallAndClearAtTheCentreAndGrowsWithItsBackdropInHalfASecond)
{
    struct Case {
        bool prize;
        char const* name;
        char const* source;
        char const* text;
        double text_y; // the layout's 30, or 0 for content without a picture
        std::vector<std::string> sounds;
    };
    Case const cases[] = {
        { true, "detailed0", "main/Detailed00", "一等奖", 30, { "winning.mp3" } },
        { false, "detailed1", "main/Detailed10", "正文", 0, {} },
    };
    for (Case const& c : cases) {
        Views v;
        // Drops whatever was played during setup, so that the comparison below sees just the
        // sounds of the opening.
        v.t.sound.played.clear();
        v.open(c.prize);
        sp::Container* view = v.view(c.name);
        ASSERT_TRUE(view) << c.name;
        EXPECT_EQ(view->source, c.source);
        EXPECT_DOUBLE_EQ(view->x, 360) << c.name;
        EXPECT_DOUBLE_EQ(view->y, 640) << c.name;
        EXPECT_DOUBLE_EQ(view->scale_x, 0.01) << c.name;
        EXPECT_DOUBLE_EQ(view->alpha, 0) << c.name;
        EXPECT_FALSE(view->child_by_name("bar")->visible) << c.name;
        EXPECT_FALSE(view->child_by_name("bg")->visible) << c.name;
        EXPECT_EQ(dynamic_cast<sp::TextField*>(view->find("infoMc/txt0"))->text(), c.text) << c.name;
        EXPECT_DOUBLE_EQ(view->find("infoMc/txt0")->y, c.text_y) << c.name;
        EXPECT_EQ(v.t.sound.played, c.sounds) << c.name;
        EXPECT_TRUE(v.t.http.open_matching("http").empty()) << c.name << ": no picture, no request";
        v.t.frames(6); // 0.2 s of the eased half second: 0.64 of the way
        // Six of the fifteen frames are 0.4 of the time, and the ease-out gives 1 - 0.6 * 0.6 =
        // 0.64. The scale covers 0.99 from its start at 0.01, so it stands at 0.6436 here.
        EXPECT_NEAR(view->alpha, 0.64, 1e-9) << c.name;
        EXPECT_NEAR(view->scale_x, 0.01 + 0.99 * 0.64, 1e-9) << c.name;
        v.t.frames(9);
        EXPECT_DOUBLE_EQ(view->scale_x, 1) << c.name;
        EXPECT_DOUBLE_EQ(view->alpha, 1) << c.name;
        EXPECT_TRUE(view->child_by_name("bg")->visible) << c.name;
        EXPECT_DOUBLE_EQ(view->child_by_name("bg")->alpha, 1) << c.name;
        EXPECT_FALSE(view->child_by_name("bar")->visible) << c.name;
    }
}

// Three separate fixtures: a content picture that arrives, a prize picture whose box is moved
// while it loads, and a prize picture that fails.
TEST(DetailView, APictureShowsTheLoaderThenFillsTheWidthWithTheTextFiftyBelowAndAFailureLeavesTheLoader)
{
    Views v;
    v.views->open_content(content_record("/pic/c.png"));
    sp::Container* view = v.view("detailed1");
    auto* box = dynamic_cast<sp::Container*>(view->find("infoMc/picContainer"));
    v.t.frames(1);
    ASSERT_EQ(box->num_children(), 1u);
    EXPECT_EQ(box->child_at(0)->source, "loader1-720-1280");
    // The content record holds just a path, so the content server's address has to be put in front
    // of it; a prize's picture is requested exactly as recorded.
    auto ids = v.t.http.open_matching("http://content.test/pic/c.png");
    ASSERT_EQ(ids.size(), 1u);
    v.t.http.reply(ids.front(), picture_bytes());
    v.t.frames(1);
    // Still one child: the picture takes the loader's place instead of lying over it.
    ASSERT_EQ(box->num_children(), 1u);
    auto* shown = dynamic_cast<sp::Picture*>(box->child_at(0));
    ASSERT_TRUE(shown);
    EXPECT_DOUBLE_EQ(shown->scale_x, 2); // 360 wide at the given 720
    EXPECT_DOUBLE_EQ(shown->scale_y, 2);
    // Half of the 720 width to the left, so the picture is centred on its container's origin.
    EXPECT_DOUBLE_EQ(shown->x, -360);
    EXPECT_DOUBLE_EQ(view->find("infoMc/txt0")->y, 410); // 360 high, then 50

    // The text follows the picture's box wherever it stands.
    Views moved;
    moved.views->open_prize(prize_record("http://pic.test/p.png"));
    auto* moved_box = dynamic_cast<sp::Container*>(moved.view("detailed0")->find("infoMc/picContainer"));
    // Moved after the request went out and before the reply, so the box's position has to be read
    // when the picture arrives: 20 + 360 + 50 = 430.
    moved_box->y = 20;
    ids = moved.t.http.open_matching("http://pic.test/p.png");
    ASSERT_EQ(ids.size(), 1u);
    moved.t.http.reply(ids.front(), picture_bytes());
    moved.t.frames(1);
    EXPECT_DOUBLE_EQ(moved.view("detailed0")->find("infoMc/txt0")->y, 430);

    // The prize's picture is its full address; a failure says nothing on screen.
    Views p;
    p.views->open_prize(prize_record("http://pic.test/p.png"));
    auto* prize_box = dynamic_cast<sp::Container*>(p.view("detailed0")->find("infoMc/picContainer"));
    ids = p.t.http.open_matching("http://pic.test/p.png");
    ASSERT_EQ(ids.size(), 1u);
    // Lets the loader get into the box before the request fails, so that the check below is about
    // it staying.
    p.t.frames(1);
    p.t.http.fail(ids.front());
    p.t.frames(1);
    ASSERT_EQ(prize_box->num_children(), 1u);
    EXPECT_EQ(prize_box->child_at(0)->source, "loader1-720-1280");
    EXPECT_EQ(p.host->tipContainer.num_children(), 0u);
    EXPECT_DOUBLE_EQ(p.view("detailed0")->find("infoMc/txt0")->y, 30) << "the text stays where it was";
}

// Calls load_picture on bare containers, without a view around them. The first half closes two
// requests that are still open; the second lets a reply come in after its container has been
// destroyed.
TEST(DetailView, CancelAllClosesThePictureRequestsAndAPictureForAGoneContainerIsDropped)
{
    Views v;
    auto box = std::make_shared<sp::Container>();
    v.holder->add_child(box);
    v.views->load_picture(*box, "http://pic.test/a.png");
    v.views->load_picture(*box, "http://pic.test/b.png");
    auto ids = v.t.http.open_matching("http://pic.test/");
    ASSERT_EQ(ids.size(), 2u);
    v.views->cancel_all();
    EXPECT_FALSE(v.t.http.find(ids[0])->open);
    EXPECT_FALSE(v.t.http.find(ids[1])->open);

    Views gone;
    auto lost = std::make_shared<sp::Container>();
    gone.holder->add_child(lost);
    gone.views->load_picture(*lost, "http://pic.test/a.png");
    std::weak_ptr<sp::Container> watch = lost;
    lost->remove_from_parent();
    lost.reset();
    // With the holder's and the test's references dropped, this proves that a pending load does
    // not keep its container alive. The reply below therefore has to notice that the target is
    // gone before it adds anything.
    ASSERT_TRUE(watch.expired());
    auto id = gone.t.http.open_matching("http://pic.test/a.png");
    ASSERT_EQ(id.size(), 1u);
    gone.t.http.reply(id.front(), picture_bytes());
    gone.t.frames(1);
    EXPECT_EQ(gone.holder->num_children(), 0u);
}

// The body's top may go up by as much as the body is taller than the window: 1160 high in a 960
// window gives 200, so from -520 to -720. With nothing to spare, the press must not start a drag
// at all.
TEST(DetailView, TheBodyDragsOnlyWhenTallerThanItsWindowAndNeverPastItsEdges)
{
    struct Case {
        double extra;
        double top_after_drag;
    };
    // The window of the 720 profile: from y -520, 960 high.
    Case const cases[] = { { 0, -520 }, { 1, -521 }, { 200, -720 } };
    for (Case const& c : cases) {
        Views v;
        v.views->open_prize(prize_record());
        v.t.frames(15);
        sp::Container* view = v.view("detailed0");
        auto* infoMc = view->child_as<sp::Container>("infoMc");
        auto tall = std::make_shared<sp::Shape>();
        tall->fill_rect({ -300, 0, 600, 960 + c.extra }, sp::Color::hex(0xFFFFFF));
        // Added once the view is open, so the body's height cannot be one measured at opening.
        infoMc->add_child(tall);
        v.t.press(360, 600);
        EXPECT_EQ(v.t.stage().dragged() == infoMc, c.extra > 0) << c.extra;
        v.t.move(300, 400);
        // The finger has now gone up 500 px, well past the largest range of 200, so the edge and
        // not the finger decides where the body stops. It also went 60 px left, which must leave x
        // at 0.
        v.t.move(300, 100);
        v.t.release(300, 100);
        EXPECT_DOUBLE_EQ(infoMc->y, c.top_after_drag) << c.extra;
        EXPECT_DOUBLE_EQ(infoMc->x, 0) << c.extra;
        EXPECT_EQ(v.t.stage().dragged(), nullptr) << c.extra;
        v.t.press(360, 300);
        v.t.move(360, 1200);
        v.t.release(360, 1200);
        EXPECT_DOUBLE_EQ(infoMc->y, -520) << c.extra;
    }
}

// Content is deleted on the first tap, while a prize goes through the question twice: cancelled,
// then confirmed. From there both share the same checks on the address and the closing animation.
TEST(DetailView, DiscardingShrinksTheViewBringsThePanelBackAndDeletesAPrizeOnlyOnceConfirmed)
{
    constexpr char const* base = "http://content.test/officialadmin/contentInterface/contentOperation!";
    for (bool prize : { false, true }) {
        Views v;
        v.open(prize);
        v.t.frames(15);
        char const* name = prize ? "detailed0" : "detailed1";
        sp::Container* view = v.view(name);
        auto* btn0 = view->child_by_name("btn0");
        v.tap(*btn0);
        if (prize) {
            // Asked first, over the dimming; cancel returns to the view.
            sp::Container* ask = v.tip("confirmTip");
            ASSERT_TRUE(ask);
            EXPECT_EQ(ask->source, "main/ConfirmTip0");
            EXPECT_EQ(ask->child_as<sp::TextField>("txt0")->text(), "确定放弃这个奖品吗？");
            EXPECT_DOUBLE_EQ(v.host->tipContainer.scale_x, 0.1);
            EXPECT_TRUE(v.host->masker.visible);
            // The question's container starts at a tenth of its size, so half a second passes
            // before one of its buttons is tapped.
            v.t.frames(15);
            v.tap(*ask->child_by_name("cancelBtn"));
            EXPECT_EQ(v.tip("confirmTip"), nullptr);
            EXPECT_FALSE(v.host->masker.visible);
            EXPECT_TRUE(v.removes.empty());
            // The same object as before: cancelling neither closes the view nor builds a new one,
            // and its discard button still works for the second round.
            EXPECT_EQ(v.view(name), view);
            v.tap(*btn0);
            // Looked up again because the first question has been removed and the old pointer may
            // no longer be valid.
            ask = v.tip("confirmTip");
            ASSERT_TRUE(ask);
            v.t.frames(15);
            v.tap(*ask->child_by_name("okBtn"));
            EXPECT_EQ(v.tip("confirmTip"), nullptr);
            EXPECT_TRUE(v.host->masker.visible) << "the delete's wait keeps the dimming";
        }
        ASSERT_EQ(v.removes.size(), 1u) << prize;
        EXPECT_EQ(v.removed(0),
            std::string(base) + (prize ? "delPrizeInfoById?id=7" : "delAdvInfoById?id=3")
                + "&userIdentifying=" + v.host->imei);
        EXPECT_TRUE(v.claims.empty());
        // The shrinking view's discard no longer acts.
        btn0->on_click.emit(sp::PointerEvent {});
        EXPECT_EQ(v.removes.size(), 1u) << prize;
        EXPECT_EQ(v.tip("confirmTip"), nullptr) << prize;
        // The view shrinks away in 0.2 s; the panel then grows back in 0.2 s.
        v.t.frames(3);
        // Three of six frames are half the time, and the ease-out gives 1 - 0.5 * 0.5 = 0.75, so
        // the scale is 0.2575. The panel is still at 0.01 because its growth waits for the view to
        // be gone.
        EXPECT_NEAR(view->scale_x, 1 - 0.99 * 0.75, 1e-9) << prize;
        EXPECT_DOUBLE_EQ(v.panel->scale_x, 0.01) << prize;
        v.t.frames(3);
        // The holder has let go of the view, so from here it is looked up by name and the earlier
        // pointers into it are not used.
        EXPECT_EQ(v.view(name), nullptr) << prize;
        EXPECT_DOUBLE_EQ(v.panel->scale_x, 0.01) << prize;
        v.t.frames(6);
        EXPECT_DOUBLE_EQ(v.panel->scale_x, 1) << prize;
        EXPECT_DOUBLE_EQ(v.panel->alpha, 1) << prize;
        EXPECT_TRUE(v.panel->visible) << prize;
    }
}

// Follows the discard test's timing, but checks that leaving this way hands nothing to the screen.
TEST(DetailView, TheBackButtonShrinksTheViewAndBringsThePanelBackKeepingTheRecord)
{
    for (bool prize : { false, true }) {
        Views v;
        v.open(prize);
        v.t.frames(15);
        char const* name = prize ? "detailed0" : "detailed1";
        sp::Container* view = v.view(name);
        // In the header's left end, about the view's centre.
        auto* back = view->child_by_name("backBtn");
        ASSERT_TRUE(back) << name;
        EXPECT_DOUBLE_EQ(back->x, -300) << name;
        EXPECT_DOUBLE_EQ(back->y, -580) << name;
        v.tap(*back);
        // No question, no delete, no claim: the record stays in the basket.
        EXPECT_EQ(v.tip("confirmTip"), nullptr) << name;
        EXPECT_FALSE(v.host->masker.visible) << name;
        EXPECT_TRUE(v.removes.empty()) << name;
        EXPECT_TRUE(v.claims.empty()) << name;
        // The shrinking view takes no more taps: a second back, the discard
        // and the claim do nothing.
        back->on_click.emit(sp::PointerEvent {});
        // Emitted straight to the handlers, past hit testing, so the handlers themselves have to
        // be inactive while the view shrinks.
        view->child_by_name("btn0")->on_click.emit(sp::PointerEvent {});
        if (auto* claim = view->child_by_name("btn1"))
            claim->on_click.emit(sp::PointerEvent {});
        EXPECT_EQ(v.tip("confirmTip"), nullptr) << name;
        EXPECT_TRUE(v.removes.empty()) << name;
        EXPECT_TRUE(v.claims.empty()) << name;
        // As a discard: the view shrinks away in 0.2 s, then the panel grows back in 0.2 s.
        v.t.frames(3);
        EXPECT_NEAR(view->scale_x, 1 - 0.99 * 0.75, 1e-9) << name;
        EXPECT_DOUBLE_EQ(v.panel->scale_x, 0.01) << name;
        v.t.frames(3);
        EXPECT_EQ(v.view(name), nullptr) << name;
        v.t.frames(6);
        EXPECT_DOUBLE_EQ(v.panel->scale_x, 1) << name;
        EXPECT_DOUBLE_EQ(v.panel->alpha, 1) << name;
        EXPECT_TRUE(v.panel->visible) << name;
    }
}

// The view hands the record on but stays in the holder. Taking it away falls to the claim form,
// which slides it out as the form comes in.
TEST(DetailView, TheClaimButtonHandsThePrizeOnOnceAndTheViewStopsTakingTaps)
{
    Views v;
    v.views->open_prize(prize_record());
    v.t.frames(15);
    sp::Container* view = v.view("detailed0");
    v.tap(*view->child_by_name("btn1"));
    ASSERT_EQ(v.claims.size(), 1u);
    // The record must arrive whole, with all nine fields unchanged, since the claim form is opened
    // with it.
    EXPECT_EQ(v.claims[0], prize_record());
    v.tap(*view->child_by_name("btn1"));
    v.tap(*view->child_by_name("btn0"));
    EXPECT_EQ(v.claims.size(), 1u);
    EXPECT_EQ(v.tip("confirmTip"), nullptr);
    EXPECT_TRUE(v.removes.empty());
    // Nor does the body drag.
    auto* infoMc = view->child_as<sp::Container>("infoMc");
    auto tall = std::make_shared<sp::Shape>();
    // 1200 high in the 960 window would leave 240 px to drag, so a body that stays at -520 shows
    // that dragging is off and not that there was no room.
    tall->fill_rect({ -300, 0, 600, 1200 }, sp::Color::hex(0xFFFFFF));
    infoMc->add_child(tall);
    v.t.press(360, 600);
    v.t.move(360, 300);
    v.t.release(360, 300);
    EXPECT_DOUBLE_EQ(infoMc->y, -520);
}

} // namespace
} // namespace starpick
