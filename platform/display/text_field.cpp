/*
 * Keeps the text as UTF-8 bytes but filters and counts it in code points. Typing passes through
 * allows() and the max_chars limit and appends at the end; backspace cuts from the end. Both edit
 * m_text first and emit on_change afterwards, so handlers read the new text.
 */
#include "platform/display/text_field.h"

#include "base/text.h"

#include <algorithm>
#include <vector>

namespace sp {

namespace {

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
        // A wrap width of 0 keeps a single-line field unwrapped; the measured width is dropped, so
        // auto_size changes the height alone.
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
    // With "0-9\-", '0' opens the range 0 to 9 and the index moves on to the backslash, which
    // makes the last '-' a literal. A '-' at the very end is literal too.
    auto set = decode_utf8(restrict);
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
    std::u32string typed = decode_utf8(utf8);
    if (std::none_of(typed.begin(), typed.end(), [this](char32_t cp) { return allows(cp); }))
        return;
    on_input.emit();
    // Counted after on_input, whose handlers may have changed the text.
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
    // Continuation bytes are 10xxxxxx, so "é" (C3 A9) steps back from A9 to C3 and loses both
    // bytes.
    while (i > 0 && (static_cast<unsigned char>(m_text[i]) >> 6) == 2)
        --i;
    m_text.erase(i);
    on_change.emit();
}

std::size_t TextField::length_of(std::string const& utf8) { return decode_utf8(utf8).size(); }

} // namespace sp
