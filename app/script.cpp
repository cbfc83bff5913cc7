#include "app/script.h"

#include "base/text.h"

#include <charconv>
#include <cmath>

namespace starpick {

namespace {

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
        if (end > at)
            out.push_back(s.substr(at, end - at));
        at = end;
    }
    return out;
}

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

} // namespace

sp::Result<std::optional<Command>> parse_command(std::string_view raw, int line_number)
{
    std::string_view line = sp::trimmed(raw);
    if (line.empty() || line.front() == '#')
        return std::optional<Command> {};

    auto fail = [&](std::string const& why) {
        return sp::Error { "script line " + std::to_string(line_number) + ": " + why };
    };
    auto parts = words(line);
    std::string_view name = parts.front();
    std::size_t argc = parts.size() - 1;
    Command c;
    c.line = line_number;

    auto numbers = [&](std::size_t count, double* out) -> bool {
        if (argc != count)
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!parse_number(parts[i + 1], out[i]))
                return false;
        }
        return true;
    };
    auto usage = [&](char const* form) { return fail(std::string("usage: ") + form); };

    if (name == "wait") {
        c.kind = Command::Kind::Wait;
        if (!numbers(1, &c.ms) || c.ms < 0)
            return usage("wait MS (MS >= 0)");
    } else if (name == "tap" || name == "press" || name == "move" || name == "release") {
        c.kind = name == "tap" ? Command::Kind::Tap
            : name == "press"  ? Command::Kind::Press
            : name == "move"   ? Command::Kind::Move
                               : Command::Kind::Release;
        double xy[2] {};
        if (!numbers(2, xy))
            return fail("usage: " + std::string(name) + " X Y");
        c.point = { xy[0], xy[1] };
    } else if (name == "swipe") {
        c.kind = Command::Kind::Swipe;
        if (argc != 1 || (parts[1] != "left" && parts[1] != "right"))
            return usage("swipe left|right");
        c.direction = parts[1] == "left" ? -1 : 1;
    } else if (name == "type") {
        c.kind = Command::Kind::Type;
        c.text = std::string(rest_after_word(line));
        if (c.text.empty())
            return usage("type TEXT");
    } else if (name == "screenshot") {
        c.kind = Command::Kind::Screenshot;
        c.text = std::string(rest_after_word(line));
        if (c.text.empty())
            return usage("screenshot FILE.png");
    } else if (name == "dump") {
        c.kind = Command::Kind::Dump;
        c.text = std::string(rest_after_word(line));
    } else if (name == "quit" || name == "background" || name == "foreground") {
        c.kind = name == "quit"    ? Command::Kind::Quit
            : name == "background" ? Command::Kind::Background
                                   : Command::Kind::Foreground;
        if (argc != 0)
            return fail(std::string(name) + " takes no arguments");
    } else if (name == "accel") {
        c.kind = Command::Kind::Accel;
        double a[3] {};
        if (!numbers(3, a))
            return usage("accel AX AY AZ");
        c.acceleration = { a[0], a[1], a[2] };
    } else if (name == "shake") {
        c.kind = Command::Kind::Shake;
        if (argc == 1) {
            if (!parse_number(parts[1], c.g) || c.g < 0)
                return usage("shake [G] (G >= 0)");
        } else if (argc != 0) {
            return usage("shake [G]");
        }
    } else {
        return fail("unknown command \"" + std::string(name) + "\"");
    }
    return std::optional<Command> { std::move(c) };
}

sp::Result<std::vector<Command>> parse_script(std::string_view text)
{
    std::vector<Command> out;
    int line_number = 0;
    std::size_t at = 0;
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

std::vector<sp::Acceleration> shake_samples(double g)
{
    std::vector<sp::Acceleration> out;
    for (int i = 0; i < 6; ++i)
        out.push_back({ i % 2 == 0 ? g / 2 : -g / 2, 0, -1 });
    out.push_back({ 0, 0, -1 });
    return out;
}

} // namespace starpick
