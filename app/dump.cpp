/*
 * Writes the display tree as text, one line per object, indented two spaces for each level below
 * the root's children. The root itself is not printed. dump_display_tree() hands its children to
 * dump_object(), which appends to one shared string and recurses into containers, so a parent's
 * line comes before those of its children.
 */
#include "app/dump.h"

#include "platform/display/clip.h"
#include "platform/display/stage.h"
#include "platform/display/text_field.h"

#include <cmath>
#include <cstdio>

namespace starpick {

std::string format_number(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string out = buffer;
    // The decimal point stops the trimming, so 100.00 becomes 100 and not 1, while 1.50 becomes
    // 1.5.
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    // Small negative values round to -0.00 and are trimmed to -0; they are written as 0 so the
    // sign of a rounded zero does not show up as a difference.
    if (out == "-0")
        out = "0";
    return out;
}

// Escapes line breaks so a field's text stays on its object's line, and quotes and backslashes so
// the closing quote can be told apart from the text.
std::string escape_text(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

char const* kind_name(sp::DisplayKind kind)
{
    switch (kind) {
    case sp::DisplayKind::Container:
        return "container";
    case sp::DisplayKind::Clip:
        return "clip";
    case sp::DisplayKind::Shape:
        return "shape";
    case sp::DisplayKind::Picture:
        return "picture";
    case sp::DisplayKind::Symbol:
        return "symbol";
    case sp::DisplayKind::Text:
        return "text";
    }
    return "container";
}

namespace {

void dump_object(sp::DisplayObject const& o, int depth, std::string& out)
{
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += o.name.empty() ? "-" : o.name;
    out += ' ';
    out += kind_name(o.kind());
    if (!o.source.empty())
        out += " src=" + o.source;
    out += " x=" + format_number(o.x);
    out += " y=" + format_number(o.y);
    out += " sx=" + format_number(o.scale_x);
    out += " sy=" + format_number(o.scale_y);
    out += " a=" + format_number(o.alpha);
    out += o.visible ? " v=1" : " v=0";
    // Only clips get a frame entry, current over total, such as f=3/10.
    if (auto const* clip = dynamic_cast<sp::Clip const*>(&o))
        out += " f=" + std::to_string(clip->current_frame()) + "/" + std::to_string(clip->total_frames());
    if (auto const* field = dynamic_cast<sp::TextField const*>(&o)) {
        // The field the keyboard types into.
        if (sp::Stage const* stage = field->stage(); stage && stage->focus() == field)
            out += " focus=1";
        // What the user typed, or personal data shown back, never goes out in the clear.
        bool masked = field->personal || field->type == sp::TextKind::Input;
        // The mask has a fixed length, so it does not show how much was typed. An empty field is
        // still written as text="", which lets a dump tell whether anything was entered.
        if (masked && !field->text().empty())
            out += " text=\"***\"";
        else
            out += " text=\"" + escape_text(field->text()) + "\"";
    }
    out += '\n';
    // Children are listed even when their container is invisible, since v=0 applies to the object
    // on that line alone.
    if (auto const* container = dynamic_cast<sp::Container const*>(&o)) {
        for (auto const& child : container->children())
            dump_object(*child, depth + 1, out);
    }
}

} // namespace

std::string dump_display_tree(sp::Container const& root)
{
    std::string out;
    for (auto const& child : root.children())
        dump_object(*child, 0, out);
    return out;
}

} // namespace starpick
