// The web page's automation commands on a runtime driven by the test as the
// page's driver drives it (run before each tick and after the frame, ticked
// after each tick): which tick each input lands on, waits that add up exactly,
// the shake's spacing, the answers and their order, bad lines.

#include "app/page_commands.h"

#include "platform/display/graphics.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace starpick {
namespace {

struct Answer {
    bool ok;
    std::string text;
    std::int64_t frame; // the frame count when it was answered
};

struct Fixture {
    sp::test::TestRuntime t;
    std::map<int, Answer> answers;
    std::vector<std::pair<std::int64_t, sp::Acceleration>> samples; // frame, sample
    std::vector<std::pair<std::int64_t, bool>> activity;
    // Pointer events on a full-screen box: "down@FRAME X,Y" or "up@FRAME X,Y".
    std::vector<std::string> pointer;
    PageCommands commands { t.rt(),
        PageCommands::Device { [this](sp::Acceleration const& a) { samples.emplace_back(t.rt().frame(), a); },
            [this](bool active) { activity.emplace_back(t.rt().frame(), active); }, [] { return 720; },
            [] { return 1280; } },
        [this](int id, bool ok, std::string const& text) {
            answers[id] = { ok, text, t.rt().frame() };
        } };

    std::string hit(char const* kind, sp::PointerEvent const& e)
    {
        return std::string(kind) + "@" + std::to_string(t.rt().frame()) + " " + std::to_string(int(e.stage_point.x))
            + "," + std::to_string(int(e.stage_point.y));
    }

    Fixture()
    {
        auto box = std::make_shared<sp::Shape>();
        box->fill_rect({ 0, 0, 720, 1280 }, sp::Color::hex(0xFFFFFF));
        box->name = "box";
        box->on_press.add(1, [this](sp::PointerEvent const& e) { pointer.push_back(hit("down", e)); });
        box->on_release.add(1, [this](sp::PointerEvent const& e) { pointer.push_back(hit("up", e)); });
        t.stage().add_child(box);
    }

    // One browser frame with `ticks` due, as WebDriver::step runs them.
    void step(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            commands.run();
            t.rt().tick();
            commands.ticked();
        }
        commands.run();
    }
    // Steps one tick at a time until every command is answered (at most `limit` ticks).
    void settle(int limit = 1000)
    {
        for (int i = 0; i < limit && !commands.idle(); ++i)
            step(1);
    }
};

TEST(PageCommands, ATapPressesOnOneTickAndReleasesOnTheNext)
{
    Fixture f;
    f.commands.add(1, "tap 100 200");
    f.commands.add(2, "press 10 20");
    f.commands.add(3, "release 10 20");
    EXPECT_TRUE(f.answers.empty()) << "inputs wait for their ticks";
    // Two ticks due in one browser frame: the tap's press and release.
    f.step(2);
    ASSERT_EQ(f.pointer.size(), 2u);
    EXPECT_EQ(f.pointer[0], "down@1 100,200");
    EXPECT_EQ(f.pointer[1], "up@2 100,200");
    ASSERT_EQ(f.answers.count(1), 1u);
    EXPECT_EQ(f.answers[1].frame, 2);
    EXPECT_EQ(f.answers.count(2), 0u);
    f.step(1);
    f.step(1);
    EXPECT_EQ(f.pointer[2], "down@3 10,20");
    EXPECT_EQ(f.pointer[3], "up@4 10,20");
    EXPECT_EQ(f.answers[2].frame, 3);
    EXPECT_EQ(f.answers[3].frame, 4);
    EXPECT_TRUE(f.answers[3].ok);
    EXPECT_EQ(f.answers[3].text, "");
}

TEST(PageCommands, WaitsAddUpExactlyWhateverTheOtherCommandsTook)
{
    Fixture f;
    // 100 ms is three frames (33.3 ms each) and a bit: a wait ends on the last
    // frame that is not past its time, so two waits of 100 ms end at 200 ms
    // (frame 6), not at 3 + 3 frames rounded each.
    f.commands.add(1, "wait 100");
    f.commands.add(2, "wait 100");
    f.settle();
    EXPECT_EQ(f.answers[1].frame, 3);
    EXPECT_EQ(f.answers[2].frame, 6);
    // A tap between waits takes its two frames; the next wait counts from the
    // waits' time (200 ms) or the app's time, whichever is later.
    f.commands.add(3, "tap 1 1");
    f.commands.add(4, "wait 50");
    f.settle();
    EXPECT_EQ(f.answers[3].frame, 8);
    EXPECT_EQ(f.answers[4].frame, 9); // 266.7 ms + 50 ms = 316.7 ms: frame 9 at 300 ms
}

TEST(PageCommands, AShakeSpacesItsSamples100MsOfAppTimeApart)
{
    Fixture f;
    f.commands.add(1, "shake 2");
    f.settle();
    ASSERT_EQ(f.samples.size(), 7u);
    std::vector<std::int64_t> frames;
    for (auto const& [frame, sample] : f.samples)
        frames.push_back(frame);
    // 100 ms apart on the 30 ticks a second: 0, 100, 200 ... ms land on frames 0, 3, 6 ...
    EXPECT_EQ(frames, (std::vector<std::int64_t> { 0, 3, 6, 9, 12, 15, 18 }));
    EXPECT_EQ(f.samples[0].second.x, 1);
    EXPECT_EQ(f.samples[1].second.x, -1);
    EXPECT_EQ(f.samples[6].second.x, 0);
    EXPECT_EQ(f.samples[6].second.z, -1);
    EXPECT_EQ(f.answers[1].frame, 21);
}

TEST(PageCommands, DumpsAndStateChangesAnswerAtOnceInTheirTurn)
{
    Fixture f;
    f.commands.add(1, "dump");
    ASSERT_EQ(f.answers.count(1), 1u) << "nothing ahead of it: answered at once";
    EXPECT_EQ(f.answers[1].text, "host\nbox shape x=0 y=0 sx=1 sy=1 a=1 v=1\n");
    EXPECT_EQ(f.answers[1].frame, 0);

    // Behind a tap, a dump waits for it.
    f.commands.add(2, "tap 5 5");
    f.commands.add(3, "background");
    f.commands.add(4, "dump");
    f.commands.add(5, "foreground");
    EXPECT_EQ(f.answers.count(4), 0u);
    f.settle();
    EXPECT_EQ(f.answers[4].frame, 2);
    EXPECT_EQ(f.activity, (std::vector<std::pair<std::int64_t, bool>> { { 2, false }, { 2, true } }));
    f.commands.add(6, "accel 0.5 -0.25 -1");
    ASSERT_EQ(f.samples.size(), 1u);
    EXPECT_EQ(f.samples[0].second.x, 0.5);
    EXPECT_EQ(f.samples[0].second.y, -0.25);
    EXPECT_TRUE(f.answers[6].ok);
}

TEST(PageCommands, BadLinesAndScreenshotsAreAnsweredAtOnceWithTheReason)
{
    struct Case {
        char const* line;
        bool ok;
        char const* text;
    };
    Case const cases[] = {
        { "tapp 1 2", false, "script line 1: unknown command \"tapp\"" },
        { "tap 1", false, "script line 1: usage: tap X Y" },
        { "screenshot a.png", false, "screenshot: the page takes no screenshots (the browser does)" },
        { "# a comment", true, "" },
        { "", true, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        Fixture f;
        // Even behind a command still waiting, which goes on afterwards.
        f.commands.add(1, "wait 100");
        f.commands.add(2, c.line);
        if (c.ok) {
            EXPECT_EQ(f.answers.count(2), 0u) << "a good line waits its turn";
            f.settle();
        }
        ASSERT_EQ(f.answers.count(2), 1u);
        EXPECT_EQ(f.answers[2].ok, c.ok);
        EXPECT_EQ(f.answers[2].text, c.text);
        f.settle();
        EXPECT_EQ(f.answers[1].frame, 3);
    }
}

TEST(PageCommands, ASwipeIsThePressSixMovesAndTheRelease)
{
    Fixture f;
    f.commands.add(1, "swipe left");
    f.settle();
    ASSERT_EQ(f.pointer.size(), 2u);
    EXPECT_EQ(f.pointer[0], "down@1 360,640");
    // 40 % of the width to the left of the centre, seven frames later.
    EXPECT_EQ(f.pointer[1], "up@8 72,640");
    EXPECT_EQ(f.answers[1].frame, 8);
}

} // namespace
} // namespace starpick
