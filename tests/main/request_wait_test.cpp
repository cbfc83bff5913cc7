// The wait of the main screen's requests on its own, on the Host's tip layer
// and dimming: what a waited and an unseen request show, their failures, the
// cancel, the owner's guard, the dimming's fade and the success tips that hold
// back what would replace them.

#include "host/app_shell.h"
#include "host/host.h"
#include "main/request_wait.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace starpick {
namespace {

constexpr char const* op_url = "http://content.test/shop/op.action?userIdentifying=86001&sendPrize.phone=138";

// A RequestWait on the Host of a test runtime, owned by a plain container,
// writing down the debug output, the replies and the callbacks' calls.
struct Waiting {
    Waiting()
    {
        host = &install_app(t.rt(), t.server_url(), {});
        t.frames(2);
        t.rt().debug_sink = [this](std::string const& line) { debug.push_back(line); };
        wait.emplace(t.rt(), *owner);
    }
    // The open request of the operation, or 0.
    sp::RequestId open() const
    {
        auto ids = t.http.open_matching("op.action");
        return ids.empty() ? 0 : ids.front();
    }
    void tap(sp::DisplayObject const& object)
    {
        sp::Rect r = object.bounds_in(nullptr);
        sp::Point p = t.stage().stage_to_device().apply(sp::Point { r.x + r.w / 2, r.y + r.h / 2 });
        t.tap(p.x, p.y);
    }
    sp::Container& layer() const { return host->tipContainer; }
    auto on_reply()
    {
        return [this](std::string const& text) { replies.push_back(text); };
    }

    sp::test::TestRuntime t;
    Host* host { nullptr };
    std::shared_ptr<sp::Container> owner = std::make_shared<sp::Container>();
    std::optional<RequestWait> wait;
    std::vector<std::string> debug;
    std::vector<std::string> replies;
    int retries { 0 };
    int failures { 0 };
};

TEST(RequestWait, AWaitedRequestShowsTheLoaderAndDimsAndItsFailureOffersTheRetryOnce)
{
    Waiting w;
    w.wait->send(
        op_url, [&] { ++w.retries; }, w.on_reply());
    ASSERT_NE(w.open(), 0u);
    ASSERT_EQ(w.layer().num_children(), 1u);
    EXPECT_DOUBLE_EQ(w.layer().scale_x, 0.01);
    EXPECT_DOUBLE_EQ(w.host->masker.alpha, 0);
    w.t.frames(6); // 0.2 s into the half-second fade (eased out): 0.7 * 0.64
    EXPECT_NEAR(w.host->masker.alpha, 0.448, 1e-9);
    w.t.frames(9);
    EXPECT_DOUBLE_EQ(w.host->masker.alpha, 0.7);
    EXPECT_TRUE(w.host->masker.visible);
    auto* holder = dynamic_cast<sp::Container*>(w.layer().child_at(0));
    ASSERT_TRUE(holder && holder->num_children() == 1);
    EXPECT_EQ(holder->child_at(0)->source, "loader-720-1280");

    w.t.http.fail(w.open());
    w.t.frames(1);
    // The query, which can hold typed details, never reaches the debug output.
    EXPECT_EQ(w.debug,
        (std::vector<std::string> { "main: GET http://content.test/shop/op.action",
            "main: http://content.test/shop/op.action: connection refused" }));
    ASSERT_EQ(w.layer().num_children(), 1u);
    auto* tip = dynamic_cast<sp::Container*>(w.layer().child_at(0));
    EXPECT_EQ(tip->name, "errorTip");
    EXPECT_EQ(tip->source, "main/ErrorTip0");
    EXPECT_TRUE(w.host->masker.visible) << "the error tip keeps the dimming";
    EXPECT_EQ(w.retries, 0);
    w.t.frames(15);
    w.tap(*tip->child_by_name("btn"));
    w.tap(*tip->child_by_name("btn"));
    EXPECT_EQ(w.retries, 1);
    EXPECT_TRUE(w.replies.empty());
}

TEST(RequestWait, EachKindOfRequestHandsOverItsReplyAndOnlyAWaitedFailureShowsTheErrorTip)
{
    struct Case {
        char const* name;
        bool shown, fails;
        std::size_t tips; // dialogs in the tip layer at the end
        bool dimmed;
        int failures;
        std::size_t replies;
    };
    constexpr Case cases[] = {
        { "waited, answered", true, false, 1, true, 0, 1 }, // the loading tip until the caller ends the wait
        { "waited, failed", true, true, 1, true, 0, 0 },
        { "unseen, answered", false, false, 0, false, 0, 1 },
        { "unseen, failed", false, true, 0, false, 1, 0 },
    };
    for (Case const& c : cases) {
        Waiting w;
        auto failed = [&] { ++w.failures; };
        if (c.shown)
            w.wait->send(op_url, failed, w.on_reply());
        else
            w.wait->send_unseen(op_url, failed, w.on_reply());
        ASSERT_NE(w.open(), 0u) << c.name;
        EXPECT_EQ(w.layer().num_children(), c.shown ? 1u : 0u) << c.name;
        if (c.fails)
            w.t.http.fail(w.open());
        else
            w.t.http.reply(w.open(), "<list/>");
        w.t.frames(1);
        EXPECT_EQ(w.layer().num_children(), c.tips) << c.name;
        EXPECT_EQ(w.layer().child_by_name("errorTip") != nullptr, c.shown && c.fails) << c.name;
        EXPECT_EQ(w.host->masker.visible, c.dimmed) << c.name;
        EXPECT_EQ(w.failures, c.failures) << c.name;
        ASSERT_EQ(w.replies.size(), c.replies) << c.name;
        if (c.replies == 1) {
            EXPECT_EQ(w.replies[0], "<list/>") << c.name;
        }
    }
}

TEST(RequestWait, CancelAllClosesEveryRequestInFlightAndAGoneOwnerHearsNoReply)
{
    Waiting w;
    w.wait->send(
        op_url, [&] { ++w.retries; }, w.on_reply());
    w.wait->send_unseen(
        "http://content.test/other.action", [&] { ++w.failures; }, w.on_reply());
    auto ids = w.t.http.open_matching("content.test");
    ASSERT_EQ(ids.size(), 2u);
    w.wait->cancel_all();
    EXPECT_FALSE(w.t.http.find(ids[0])->open);
    EXPECT_FALSE(w.t.http.find(ids[1])->open);

    // The owner goes while a request is out: neither its reply nor a failure
    // reaches the handlers or shows a tip.
    for (bool fails : { false, true }) {
        Waiting gone;
        gone.wait->send(
            op_url, [&] { ++gone.retries; }, gone.on_reply());
        gone.wait->send_unseen(
            op_url, [&] { ++gone.failures; }, gone.on_reply());
        gone.wait->end_wait();
        gone.owner.reset();
        for (sp::RequestId id : gone.t.http.open_matching("op.action")) {
            if (fails)
                gone.t.http.fail(id);
            else
                gone.t.http.reply(id, "<list/>");
        }
        gone.t.frames(1);
        EXPECT_TRUE(gone.replies.empty()) << fails;
        EXPECT_EQ(gone.failures, 0) << fails;
        EXPECT_EQ(gone.layer().num_children(), 0u) << fails;
    }
}

TEST(RequestWait, TheDimmingFadesInOnlyFromHiddenAndHidesAtOnceForGood)
{
    Waiting w;
    sp::Container& masker = w.host->masker;
    // Already dimmed: the fade does not start again from nothing.
    masker.visible = true;
    masker.alpha = 0.7;
    w.wait->show_dimming();
    EXPECT_DOUBLE_EQ(masker.alpha, 0.7);
    w.t.frames(3);
    EXPECT_DOUBLE_EQ(masker.alpha, 0.7);

    // Hidden in the middle of a fade, it stays hidden.
    masker.visible = false;
    w.wait->show_dimming();
    w.t.frames(6);
    EXPECT_NEAR(masker.alpha, 0.448, 1e-9);
    w.wait->hide_dimming();
    EXPECT_FALSE(masker.visible);
    EXPECT_DOUBLE_EQ(masker.alpha, 0);
    w.t.frames(15);
    EXPECT_FALSE(masker.visible);
    EXPECT_DOUBLE_EQ(masker.alpha, 0);

    // Ending the wait takes every dialog off too.
    w.wait->loading_tip();
    w.wait->show_dimming();
    w.layer().add_child(std::make_shared<sp::Container>());
    ASSERT_EQ(w.layer().num_children(), 2u);
    w.wait->remove_first_tip();
    ASSERT_EQ(w.layer().num_children(), 1u);
    EXPECT_EQ(dynamic_cast<sp::Container*>(w.layer().child_at(0))->num_children(), 0u) << "the loader's holder went";
    w.wait->end_wait();
    EXPECT_EQ(w.layer().num_children(), 0u);
    EXPECT_FALSE(masker.visible);
}

TEST(RequestWait, ASuccessTipSlidesInAndItsCloseRunsTheScreensPartThenWhatWaitedLast)
{
    Waiting w;
    std::vector<std::string> order;
    w.wait->loading_tip(); // still growing: the tip must not show shrunk or faint
    w.t.frames(3);
    std::string email = "li@example.cn";
    ASSERT_TRUE(w.wait->show_success("main/Success0Tip", &email, 720, [&] { order.push_back("closed"); }));
    sp::Container& layer = w.layer();
    EXPECT_DOUBLE_EQ(layer.x, 720);
    EXPECT_DOUBLE_EQ(layer.y, 0);
    EXPECT_DOUBLE_EQ(layer.alpha, 1);
    EXPECT_DOUBLE_EQ(layer.scale_x, 1);
    ASSERT_EQ(layer.num_children(), 1u) << "the loading tip gave way";
    auto* tip = dynamic_cast<sp::Container*>(layer.child_at(0));
    EXPECT_EQ(tip->name, "successTip");
    EXPECT_EQ(tip->source, "main/Success0Tip0");
    auto* txt = tip->child_as<sp::TextField>("txt");
    EXPECT_EQ(txt->text(), "li@example.cn");
    EXPECT_TRUE(txt->personal);
    EXPECT_TRUE(w.wait->success_showing());
    w.t.frames(6); // 0.2 s of the half-second slide: 720 * (1 - 0.64)
    EXPECT_NEAR(layer.x, 259.2, 1e-9);
    EXPECT_DOUBLE_EQ(layer.alpha, 1) << "the loading tip's growth was stopped";
    EXPECT_DOUBLE_EQ(layer.scale_x, 1);
    w.t.frames(9);
    EXPECT_DOUBLE_EQ(layer.x, 0);

    // A failed request's retry and a refresh wait for the close; the last one given runs.
    w.wait->error_tip([&] { order.push_back("retry"); });
    EXPECT_EQ(layer.child_by_name("errorTip"), nullptr);
    EXPECT_EQ(layer.child_at(0), tip);
    w.wait->after_answer([&] { order.push_back("refresh"); });
    EXPECT_TRUE(order.empty());
    w.tap(*tip->child_by_name("btn"));
    EXPECT_EQ(order, (std::vector<std::string> { "closed", "refresh" }));
    EXPECT_EQ(layer.num_children(), 0u);
    EXPECT_FALSE(w.wait->success_showing());

    // With no success tip the error tip shows at once; its retry waited on nothing.
    order.clear();
    w.wait->error_tip([&] { order.push_back("retry"); });
    ASSERT_NE(layer.child_by_name("errorTip"), nullptr);
    EXPECT_TRUE(order.empty());

    // The short claim's tip sets no text; a package without the clip shows nothing.
    ASSERT_TRUE(w.wait->show_success("main/Success1Tip", nullptr, 720, [] {}));
    EXPECT_EQ(dynamic_cast<sp::Container*>(layer.child_at(0))->source, "main/Success1Tip0");
    EXPECT_FALSE(w.wait->show_success("main/NoSuchTip", &email, 720, [] {}));
}

TEST(RequestWait, ANoticeOrAQuestionHoldsBackTheRetryUntilItsAnswerWhichRunsOrDropsIt)
{
    struct Case {
        char const* dialog; // the name a dialog has in the tip layer
        bool awaits;
        RequestWait::Answer answer;
        std::vector<std::string> ran;
    };
    using A = RequestWait::Answer;
    std::vector<Case> const cases = {
        { "knowTip", true, A::Done, { "retry" } }, { "knowTip", true, A::Refreshes, {} },
        { "confirmTip", true, A::Done, { "retry" } }, { "confirmTip", true, A::Refreshes, {} },
        { "autoTip", false, A::Done, {} }, // a toast waits for nothing: the error tip shows
    };
    for (Case const& c : cases) {
        Waiting w;
        auto dialog = std::make_shared<sp::Container>();
        dialog->name = c.dialog;
        w.layer().add_child(dialog);
        EXPECT_EQ(w.wait->awaits_answer(), c.awaits) << c.dialog;
        std::vector<std::string> ran;
        w.wait->error_tip([&] { ran.push_back("retry"); });
        EXPECT_EQ(w.layer().child_by_name("errorTip") == nullptr, c.awaits) << c.dialog;
        w.wait->answered(c.answer);
        EXPECT_EQ(ran, c.ran) << c.dialog;
        // Answered once, nothing waits any more.
        ran.clear();
        w.wait->answered(A::Done);
        EXPECT_TRUE(ran.empty()) << c.dialog;
    }
}

} // namespace
} // namespace starpick
