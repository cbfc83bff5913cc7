#include "platform/display/text_field.h"

#include <algorithm>
#include <vector>

namespace sp {

namespace {

// Decodes UTF-8 into code points; malformed bytes become U+FFFD.
std::vector<char32_t> decode(std::string const& s)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool bad = false;
        for (int k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2)
                bad = true;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (bad) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

TextField::TextField(TextMeasurer const* measurer)
    : DisplayObject(DisplayKind::Text)
    , m_measurer(measurer)
{
}

void TextField::set_text(std::string text) { m_text = std::move(text); }

Rect TextField::content_bounds() const
{
    double h = box_height;
    if (auto_size && m_measurer) {
        Point size = m_measurer->measure(m_text, style, multiline ? box_width : 0);
        h = size.y;
    }
    return { 0, 0, box_width, h };
}

bool TextField::allows(char32_t cp) const
{
    if (cp < 0x20 && !(multiline && cp == '\n'))
        return false;
    if (restrict.empty())
        return true;
    auto set = decode(restrict);
    for (std::size_t i = 0; i < set.size(); ++i) {
        char32_t lo = set[i];
        if (lo == '\\' && i + 1 < set.size()) {
            lo = set[++i];
            if (cp == lo)
                return true;
            continue;
        }
        if (i + 2 < set.size() && set[i + 1] == '-') {
            char32_t hi = set[i + 2];
            if (hi == '\\' && i + 3 < set.size())
                hi = set[i + 3], ++i;
            if (cp >= lo && cp <= hi)
                return true;
            i += 2;
            continue;
        }
        if (cp == lo)
            return true;
    }
    return false;
}

void TextField::type_text(std::string const& utf8)
{
    std::vector<char32_t> typed = decode(utf8);
    if (std::none_of(typed.begin(), typed.end(), [this](char32_t cp) { return allows(cp); }))
        return;
    on_input.emit();
    std::size_t length = length_of(m_text);
    bool changed = false;
    for (char32_t cp : typed) {
        if (max_chars > 0 && length >= static_cast<std::size_t>(max_chars))
            break;
        if (!allows(cp))
            continue;
        append_utf8(m_text, cp);
        ++length;
        changed = true;
    }
    if (changed)
        on_change.emit();
}

void TextField::backspace()
{
    if (m_text.empty())
        return;
    std::size_t i = m_text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(m_text[i]) >> 6) == 2)
        --i;
    m_text.erase(i);
    on_change.emit();
}

std::size_t TextField::length_of(std::string const& utf8) { return decode(utf8).size(); }

} // namespace sp
