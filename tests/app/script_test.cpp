/*
 * Checks the script language in two stages: text parsed into Command values, then a Command
 * expanded into the Steps a device carries out. No runtime or device is involved, so the tests
 * share no state and can run in any order. The helper one() parses a single good line for the
 * argument test and the step test alike. describe() turns a Step into a short string, so that a
 * whole step list can be compared with a table row and a mismatch prints readably.
 */
#include "app/script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace starpick {
namespace {

using Kind = Command::Kind;

// The result is wrapped twice: the outer layer holds a value or an error, the inner one may hold
// no command at all. An error is recorded as a test failure; a line accepted without a command is
// not. Both return a default Command, so the caller's own checks still run.
Command one(std::string const& line)
{
    auto parsed = parse_command(line, 1);
    EXPECT_TRUE(parsed.ok()) << line << ": " << (parsed.ok() ? "" : parsed.error().message);
    if (!parsed.ok() || !*parsed)
        return {};
    return **parsed;
}

TEST(Script, CommandsAndTheirArguments)
{
    // Spaces before the command and after the argument are not part of either.
    auto wait = one("  wait 1500  ");
    EXPECT_EQ(wait.kind, Kind::Wait);
    EXPECT_EQ(wait.ms, 1500);

    auto tap = one("tap 360 640.5");
    EXPECT_EQ(tap.kind, Kind::Tap);
    EXPECT_EQ(tap.point.x, 360);
    EXPECT_EQ(tap.point.y, 640.5);
    EXPECT_EQ(one("press 1 2").kind, Kind::Press);
    EXPECT_EQ(one("move 1 2").kind, Kind::Move);
    EXPECT_EQ(one("release 1 2").kind, Kind::Release);

    EXPECT_EQ(one("swipe left").direction, -1);
    EXPECT_EQ(one("swipe right").direction, 1);

    // Free text is the rest of the line taken as it stands: the two spaces inside it survive,
    // where a split into words would lose them. File names with spaces work the same way.
    auto type = one("type 张三  13800000000");
    EXPECT_EQ(type.kind, Kind::Type);
    EXPECT_EQ(type.text, "张三  13800000000");

    auto shot = one("screenshot shots/01 splash.png");
    EXPECT_EQ(shot.kind, Kind::Screenshot);
    EXPECT_EQ(shot.text, "shots/01 splash.png");
    // The file name is optional for a dump and leaves the text empty, whereas a screenshot without
    // one is refused in the next test.
    EXPECT_EQ(one("dump").text, "");
    EXPECT_EQ(one("dump tree.txt").text, "tree.txt");

    EXPECT_EQ(one("quit").kind, Kind::Quit);
    EXPECT_EQ(one("background").kind, Kind::Background);
    EXPECT_EQ(one("foreground").kind, Kind::Foreground);

    auto accel = one("accel 0.5 -0.25 -1");
    EXPECT_EQ(accel.kind, Kind::Accel);
    EXPECT_EQ(accel.acceleration.x, 0.5);
    EXPECT_EQ(accel.acceleration.y, -0.25);
    EXPECT_EQ(accel.acceleration.z, -1);
    EXPECT_EQ(one("shake").g, 1.0);
    EXPECT_EQ(one("shake 2.5").g, 2.5);
}

TEST(Script, BadLinesNameTheirLine)
{
    struct Case {
        char const* line;
        char const* message_part;
    };
    // Besides unknown words, the rows cover missing, surplus, negative and non-numeric arguments.
    // A third number after "tap 1 2" is an error and is not ignored.
    Case const cases[] = {
        { "tapp 1 2", "unknown command \"tapp\"" },
        { "wait", "wait MS" },
        { "wait -5", "wait MS" },
        { "wait soon", "wait MS" },
        { "tap 1", "tap X Y" },
        { "tap 1 2 3", "tap X Y" },
        { "swipe up", "swipe left|right" },
        { "type", "type TEXT" },
        { "screenshot", "screenshot FILE" },
        { "accel 1 2", "accel AX AY AZ" },
        { "shake hard", "shake [G]" },
        { "quit now", "takes no arguments" },
        { "enter next", "takes no arguments" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = parse_command(c.line, 7);
        ASSERT_FALSE(parsed.ok());
        // With a start position of 0, rfind can match at index 0 alone, so this tests that the
        // message begins with the prefix. The 7 in it is the line number handed to parse_command
        // above.
        EXPECT_EQ(parsed.error().message.rfind("script line 7: ", 0), 0u) << parsed.error().message;
        EXPECT_NE(parsed.error().message.find(c.message_part), std::string::npos) << parsed.error().message;
    }
}

TEST(Script, WholeScriptSkipsCommentsAndStopsAtTheFirstBadLine)
{
    auto script = parse_script("# tour\n\nwait 100\r\n   # indented comment\ndump\n");
    ASSERT_TRUE(script.ok());
    ASSERT_EQ(script->size(), 2u);
    EXPECT_EQ((*script)[0].kind, Kind::Wait);
    EXPECT_EQ((*script)[0].line, 3);
    EXPECT_EQ((*script)[1].kind, Kind::Dump);
    EXPECT_EQ((*script)[1].line, 5);

    // One bad line turns the whole result into an error: the two good commands before it are not
    // handed back.
    auto bad = parse_script("wait 100\ndump\nfly 3\nquit\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "script line 3: unknown command \"fly\"");
}

TEST(Script, ShakeSamplesChangeByG)
{
    for (double g : { 1.0, 0.6, 2.0 }) {
        SCOPED_TRACE(g);
        auto samples = shake_samples(g);
        ASSERT_EQ(samples.size(), 7u);
        // The length of the difference between sample i and the one before it. i starts at 1,
        // because i - 1 would wrap round for an unsigned 0.
        auto change = [&](std::size_t i) {
            auto const &a = samples[i - 1], &b = samples[i];
            return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        };
        // The x values swing between g/2 and -g/2, so neighbours differ by g: for g = 2 they are
        // 1, -1, 1, -1, 1, -1.
        for (std::size_t i = 1; i < 6; ++i)
            EXPECT_DOUBLE_EQ(change(i), g);
        // The seventh sample is the device at rest, x = 0, which is half a swing from -g/2: a
        // change of 1 for g = 2.
        EXPECT_DOUBLE_EQ(change(6), g / 2);
        EXPECT_EQ(samples.back().x, 0);
        EXPECT_EQ(samples.back().z, -1);
    }
}

// A step in a few words: "down 360,640", "wait 100", "sample 0.5,0,-1".
std::string describe(Step const& step)
{
    // Steps with numbers are written to the stream and reach the return at the end; the others
    // return their word directly. File names are left out, as the argument test checks them on the
    // Command.
    std::ostringstream out;
    switch (step.kind) {
    case Step::Kind::Input:
        switch (step.input.kind) {
        case sp::InputEvent::Kind::PointerDown:
            out << "down ";
            break;
        case sp::InputEvent::Kind::PointerMove:
            out << "move ";
            break;
        case sp::InputEvent::Kind::PointerUp:
            out << "up ";
            break;
        case sp::InputEvent::Kind::Text:
            return "text " + step.input.text;
        case sp::InputEvent::Kind::Enter:
            return "enter";
        case sp::InputEvent::Kind::Editing:
        case sp::InputEvent::Kind::Backspace:
            return "other input";
        }
        // Reached by the three pointer kinds, which break out of the inner switch; the text and
        // key kinds have returned by now.
        out << step.input.device_point.x << "," << step.input.device_point.y;
        break;
    case Step::Kind::Wait:
        out << "wait " << step.ms;
        break;
    case Step::Kind::Sample:
        out << "sample " << step.sample.x << "," << step.sample.y << "," << step.sample.z;
        break;
    case Step::Kind::Background:
        return "background";
    case Step::Kind::Foreground:
        return "foreground";
    case Step::Kind::Dump:
        return "dump";
    case Step::Kind::Screenshot:
        return "screenshot";
    case Step::Kind::Quit:
        return "quit";
    }
    return out.str();
}

TEST(Script, CommandsAreTheSameStepsOnEveryDevice)
{
    struct Case {
        char const* line;
        int width, height;
        std::vector<std::string> steps;
    };
    // A swipe starts at the screen's centre and makes six equal moves that cover 40 % of the
    // width. At 720 wide that is 288 in steps of 48, from 360 down to 72; at 480 it is 192 in
    // steps of 32, from 240 up to 432. The release repeats the last move's point. A shake has a
    // wait after its last sample too, so it takes seven waits.
    std::vector<Case> const cases = {
        { "wait 250", 720, 1280, { "wait 250" } },
        { "tap 100 200", 720, 1280, { "down 100,200", "up 100,200" } },
        { "press 5 6", 720, 1280, { "down 5,6" } },
        { "move 5 6", 720, 1280, { "move 5,6" } },
        { "release 5 6", 720, 1280, { "up 5,6" } },
        { "swipe left", 720, 1280,
            { "down 360,640", "move 312,640", "move 264,640", "move 216,640", "move 168,640", "move 120,640",
                "move 72,640", "up 72,640" } },
        { "swipe right", 480, 800,
            { "down 240,400", "move 272,400", "move 304,400", "move 336,400", "move 368,400", "move 400,400",
                "move 432,400", "up 432,400" } },
        { "type 张小明", 720, 1280, { "text 张小明" } },
        { "enter", 720, 1280, { "enter" } },
        { "accel 0.6 -0.4 -0.7", 720, 1280, { "sample 0.6,-0.4,-0.7" } },
        { "shake 2", 720, 1280,
            { "sample 1,0,-1", "wait 100", "sample -1,0,-1", "wait 100", "sample 1,0,-1", "wait 100", "sample -1,0,-1",
                "wait 100", "sample 1,0,-1", "wait 100", "sample -1,0,-1", "wait 100", "sample 0,0,-1", "wait 100" } },
        { "background", 720, 1280, { "background" } },
        { "foreground", 720, 1280, { "foreground" } },
        { "dump out.txt", 720, 1280, { "dump" } },
        { "screenshot a.png", 720, 1280, { "screenshot" } },
        { "quit", 720, 1280, { "quit" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> steps;
        for (auto const& step : steps_of(one(c.line), c.width, c.height))
            steps.push_back(describe(step));
        EXPECT_EQ(steps, c.steps);
    }
}

} // namespace
} // namespace starpick
