/*
 * Copies text while replacing the values of chosen query parameters, scanning once from left to
 * right. Names match exactly, including case, and only where a parameter can start, so "id" does
 * not match inside "userid=5".
 */
#include "platform/desktop/masking.h"

namespace sp {

namespace {

bool starts_parameter(std::string_view text, std::size_t at)
{
    if (at == 0)
        return true;
    char before = text[at - 1];
    return before == '?' || before == '&' || before == ' ' || before == '\t' || before == '\n';
}

bool ends_value(char c) { return c == '&' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '"'; }

} // namespace

std::string mask_query_values(std::string_view text, std::vector<std::string> const& names)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        bool masked = false;
        if (starts_parameter(text, at)) {
            for (auto const& name : names) {
                if (name.empty() || text.compare(at, name.size(), name) != 0)
                    continue;
                std::size_t eq = at + name.size();
                if (eq >= text.size() || text[eq] != '=')
                    continue;
                // With "id" in names, "?id=42&x=1" matches at 1, has eq at 3 and end at 6.
                // "id=***" is written and scanning resumes at the '&', which lets the next
                // parameter be recognised.
                std::size_t end = eq + 1;
                while (end < text.size() && !ends_value(text[end]))
                    ++end;
                out.append(text.substr(at, name.size() + 1));
                if (end > eq + 1)
                    out += "***";
                at = end;
                masked = true;
                break;
            }
        }
        if (!masked)
            out += text[at++];
    }
    return out;
}

} // namespace sp
