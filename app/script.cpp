/*
 * Turns script text into commands, and commands into the small steps a driver carries out.
 * parse_script() cuts the text into lines and hands each to parse_command(), which looks the first
 * word up in a table and lets read_arguments() check and store the rest. steps_of() later expands
 * a finished command for a given screen size, so parsing needs no device. Errors travel up as
 * text: read_arguments() says what is wrong and parse_command() puts the line number in front.
 */
#include "app/script.h"

#include "base/text.h"
#include "platform/display/gestures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

namespace starpick {

namespace {

// Splits at runs of spaces and tabs, so "tap  3 4" gives "tap", "3" and "4" with no empty word
// between. The results are views into `s` and must not outlive its text.
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
            ++at;
        std::size_t end = at;
        while (end < s.size() && s[end] != ' ' && s[end] != '\t')
            ++end;
        // Blanks at the end of the text leave `end` equal to `at`; without this test they would
        // add an empty word.
        if (end > at)
            out.push_back(s.substr(at, end - at));
        at = end;
    }
    return out;
}

// The whole text must be one finite number. "12px" fails because reading stops before the "p", and
// the last test is needed since from_chars also accepts "inf" and "nan". `out` may already be
// changed when the result is false, as with "12px".
bool parse_number(std::string_view text, double& out)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc {} && end == text.data() + text.size() && std::isfinite(out);
}

// The text after the command word, spaces around it removed.
std::string_view rest_after_word(std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t')
        ++at;
    return sp::trimmed(line.substr(at));
}

using Kind = Command::Kind;

struct CommandName {
    std::string_view name;
    Kind kind;
};

// A new command needs a row here as well as a case in read_arguments() and in steps_of(). Names
// are compared exactly, so "Tap" is unknown.
constexpr CommandName command_names[] = {
    { "wait", Kind::Wait },
    { "tap", Kind::Tap },
    { "press", Kind::Press },
    { "move", Kind::Move },
    { "release", Kind::Release },
    { "swipe", Kind::Swipe },
    { "type", Kind::Type },
    { "enter", Kind::Enter },
    { "screenshot", Kind::Screenshot },
    { "dump", Kind::Dump },
    { "quit", Kind::Quit },
    { "background", Kind::Background },
    { "foreground", Kind::Foreground },
    { "accel", Kind::Accel },
    { "shake", Kind::Shake },
};

// Reads the arguments of `c`, whose kind is set, from the words after the
// command word (`args`) or the rest of the line. A failure is the usage text.
sp::Result<void> read_arguments(
    Command& c, std::string_view name, std::span<std::string_view const> args, std::string_view line)
{
    // The count must match exactly, so "tap 1 2 3" fails just as "tap 1" does. `out` must have
    // room for `count` values.
    auto numbers = [&](std::size_t count, double* out) -> bool {
        if (args.size() != count)
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!parse_number(args[i], out[i]))
                return false;
        }
        return true;
    };
    auto usage = [](std::string const& form) { return sp::Error { "usage: " + form }; };

    switch (c.kind) {
    case Kind::Wait:
        if (!numbers(1, &c.ms) || c.ms < 0)
            return usage("wait MS (MS >= 0)");
        break;
    case Kind::Tap:
    case Kind::Press:
    case Kind::Move:
    case Kind::Release: {
        double xy[2] {};
        if (!numbers(2, xy))
            return usage(std::string(name) + " X Y");
        c.point = { xy[0], xy[1] };
        break;
    }
    case Kind::Swipe:
        if (args.size() != 1 || (args[0] != "left" && args[0] != "right"))
            return usage("swipe left|right");
        c.direction = args[0] == "left" ? -1 : 1;
        break;
    case Kind::Type:
    case Kind::Screenshot:
    case Kind::Dump:
        // Taken from the line and not from `args`, so that spaces inside the text survive: "type a
        // b" keeps both. A dump may have no file name; the other two need their text.
        c.text = std::string(rest_after_word(line));
        if (c.text.empty() && c.kind != Kind::Dump)
            return usage(c.kind == Kind::Type ? "type TEXT" : "screenshot FILE.png");
        break;
    case Kind::Enter:
    case Kind::Quit:
    case Kind::Background:
    case Kind::Foreground:
        if (!args.empty())
            return sp::Error { std::string(name) + " takes no arguments" };
        break;
    case Kind::Accel: {
        double a[3] {};
        if (!numbers(3, a))
            return usage("accel AX AY AZ");
        c.acceleration = { a[0], a[1], a[2] };
        break;
    }
    case Kind::Shake:
        // With no argument, `g` keeps the 1 it has from its initializer.
        if (args.size() == 1) {
            if (!parse_number(args[0], c.g) || c.g < 0)
                return usage("shake [G] (G >= 0)");
        } else if (!args.empty()) {
            return usage("shake [G]");
        }
        break;
    }
    return {};
}

} // namespace

// The result has three outcomes: an error, a success holding no command (a blank line or a
// comment), and a success holding one. Callers must test both levels before they use the command.
sp::Result<std::optional<Command>> parse_command(std::string_view raw, int line_number)
{
    std::string_view line = sp::trimmed(raw);
    if (line.empty() || line.front() == '#')
        return std::optional<Command> {};

    auto fail = [&](std::string const& why) {
        return sp::Error { "script line " + std::to_string(line_number) + ": " + why };
    };
    // The line is trimmed and not empty here, so there is at least one word and front() is valid.
    auto parts = words(line);
    std::string_view name = parts.front();
    auto known = std::find_if(
        std::begin(command_names), std::end(command_names), [&](CommandName const& n) { return n.name == name; });
    if (known == std::end(command_names))
        return fail("unknown command \"" + std::string(name) + "\"");

    Command c;
    c.line = line_number;
    c.kind = known->kind;
    if (auto read = read_arguments(c, name, std::span(parts).subspan(1), line); !read)
        return fail(read.error().message);
    return std::optional<Command> { std::move(c) };
}

sp::Result<std::vector<Command>> parse_script(std::string_view text)
{
    std::vector<Command> out;
    int line_number = 0;
    std::size_t at = 0;
    // The `<=` lets the last line be read when no newline ends it. A text that does end in a
    // newline gives one more, empty line, which yields no command: "quit\n" has length 5, so a
    // second pass starts at 5 and the loop ends at 6.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        ++line_number;
        auto parsed = parse_command(text.substr(at, end - at), line_number);
        if (!parsed)
            return parsed.error();
        if (*parsed)
            out.push_back(std::move(**parsed));
        at = end + 1;
    }
    return out;
}

// For g = 2 the x values are 1, -1, 1, -1, 1, -1 and then 0, so neighbours in the burst differ by
// 2.
std::vector<sp::Acceleration> shake_samples(double g)
{
    std::vector<sp::Acceleration> out;
    for (int i = 0; i < 6; ++i)
        out.push_back({ i % 2 == 0 ? g / 2 : -g / 2, 0, -1 });
    out.push_back({ 0, 0, -1 });
    return out;
}

// Each input step takes a tick of its own, so the number of inputs is also the number of ticks a
// gesture lasts. The size matters to a swipe alone.
std::vector<Step> steps_of(Command const& c, int device_width, int device_height)
{
    using Input = sp::InputEvent::Kind;
    std::vector<Step> steps;
    auto input = [&steps](Input kind, sp::Point p, std::string text = {}) {
        Step step;
        step.kind = Step::Kind::Input;
        step.input = { kind, p, std::move(text) };
        steps.push_back(std::move(step));
    };
    auto wait = [&steps](double ms) {
        Step step;
        step.kind = Step::Kind::Wait;
        step.ms = ms;
        steps.push_back(step);
    };
    auto sample = [&steps](sp::Acceleration const& a) {
        Step step;
        step.kind = Step::Kind::Sample;
        step.sample = a;
        steps.push_back(step);
    };
    auto just = [&steps](Step::Kind kind) {
        Step step;
        step.kind = kind;
        steps.push_back(step);
    };
    using Kind = Command::Kind;
    switch (c.kind) {
    case Kind::Wait:
        wait(c.ms);
        break;
    case Kind::Tap:
        // Two separate steps, so that press and release fall into different ticks.
        input(Input::PointerDown, c.point);
        input(Input::PointerUp, c.point);
        break;
    case Kind::Press:
        input(Input::PointerDown, c.point);
        break;
    case Kind::Move:
        input(Input::PointerMove, c.point);
        break;
    case Kind::Release:
        input(Input::PointerUp, c.point);
        break;
    case Kind::Swipe: {
        // The press uses the first point, and the last point is sent twice, as a move and then as
        // the release. The path must not be empty, since front() and back() are read unchecked.
        auto path = sp::swipe_path(device_width, device_height, c.direction);
        input(Input::PointerDown, path.front());
        for (std::size_t i = 1; i < path.size(); ++i)
            input(Input::PointerMove, path[i]);
        input(Input::PointerUp, path.back());
        break;
    }
    case Kind::Type:
        input(Input::Text, {}, c.text);
        break;
    case Kind::Enter:
        input(Input::Enter, {});
        break;
    case Kind::Screenshot:
        just(Step::Kind::Screenshot);
        break;
    case Kind::Dump:
        just(Step::Kind::Dump);
        break;
    case Kind::Quit:
        just(Step::Kind::Quit);
        break;
    case Kind::Background:
        just(Step::Kind::Background);
        break;
    case Kind::Foreground:
        just(Step::Kind::Foreground);
        break;
    case Kind::Accel:
        sample(c.acceleration);
        break;
    case Kind::Shake:
        // The wait follows each of the seven samples, the resting one included, so a shake takes
        // 700 ms of app time before the next command starts.
        for (auto const& a : shake_samples(c.g)) {
            sample(a);
            wait(100);
        }
        break;
    }
    return steps;
}

} // namespace starpick
