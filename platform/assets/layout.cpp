/*
 * Parses a layout XML document into a LayoutClip tree, stopping at the first error. A Parser runs
 * once: run checks the root and calls clip_body, which calls node for each child element, and node
 * calls clip_body again for an inline clip. node also collects the child's keys and frame range
 * into a ChildAnimation, and clip_body builds those of one clip into a TrackSet once its children
 * are read. Attribute names are checked before values are read, so a misspelt name is an error and
 * not a silent default. The line table and sample total serve the whole document.
 */
#include "platform/assets/layout.h"

#include "base/text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <tuple>
#include <utility>

namespace sp {

namespace {

using Attrs = std::span<std::string_view const>;

// Attributes every child element takes.
constexpr std::string_view common_attrs[] = { "name", "x", "y", "z", "rotation", "sx", "sy", "scale", "alpha",
    "visible", "tint", "tintamount", "mouse", "children-mouse", "hand", "from", "to" };
// Attributes of each element beyond the common ones.
constexpr std::string_view root_attrs[] = { "frames", "autoplay" };
constexpr std::string_view inline_clip_attrs[] = { "frames", "autoplay" };
// A clip with `ref` takes no frames attribute, unlike an inline one, so `frames` on it is reported
// as unknown.
constexpr std::string_view instance_attrs[] = { "ref", "autoplay" };
constexpr std::string_view symbol_attrs[] = { "src" };
constexpr std::string_view picture_attrs[] = { "src", "smoothing" };
constexpr std::string_view text_attrs[] = { "w", "h", "size", "color", "align", "spacing", "leading", "bold",
    "multiline", "autosize", "selectable", "type", "restrict", "maxchars" };
// Keys and fills are checked against their own list alone, so a common attribute such as name is
// refused on them.
constexpr std::string_view key_attrs[]
    = { "f", "x", "y", "z", "sx", "sy", "scale", "rotation", "alpha", "tint", "tintamount", "visible", "ease" };
constexpr std::string_view rect_attrs[] = { "x", "y", "w", "h", "radius", "color", "alpha" };
constexpr std::string_view ellipse_attrs[] = { "x", "y", "w", "h", "color", "alpha" };

std::optional<double> to_number(std::string_view s) { return sp::read_exact<double>(sp::trimmed(s)); }

std::optional<int> to_integer(std::string_view s) { return sp::read_exact<int>(sp::trimmed(s)); }

std::optional<Color> to_color(std::string_view s)
{
    s = sp::trimmed(s);
    // Only the full form passes: "#FF8000" has 7 characters and is read as hex FF8000, while
    // "#F80" is refused.
    if (s.size() != 7 || s.front() != '#')
        return std::nullopt;
    auto rgb = sp::read_exact<std::uint32_t>(s.substr(1), 16);
    if (!rgb)
        return std::nullopt;
    return Color::hex(*rgb);
}

class Parser {
public:
    // Records the offset at which each line begins, in ascending order for the binary searches
    // below. A first line of "<clip>" and its newline give 0 and 7.
    Parser(std::string_view xml, std::string const& where)
        : m_xml(xml)
        , m_where(where)
    {
        m_line_starts.push_back(0);
        for (std::size_t i = 0; i < xml.size(); ++i) {
            if (xml[i] == '\n')
                m_line_starts.push_back(i + 1);
        }
    }

    Result<std::shared_ptr<LayoutClip const>> run()
    {
        pugi::xml_document doc;
        // Naming the encoding keeps pugixml from guessing another and converting the text, so its
        // offsets stay offsets into m_xml.
        pugi::xml_parse_result parsed
            = doc.load_buffer(m_xml.data(), m_xml.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!parsed)
            return Error { place(parsed.offset) + ": not well-formed XML (" + parsed.description() + ")" };

        pugi::xml_node root;
        // pugixml accepts several top-level elements, so the rule of one root is enforced here.
        for (pugi::xml_node n : doc.children()) {
            if (n.type() != pugi::node_element)
                continue;
            if (root)
                return fail(n, "more than one root element");
            root = n;
        }
        if (!root)
            return Error { m_where + ": no root element" };
        if (std::strcmp(root.name(), "clip") != 0)
            return fail(root, "the root element is <" + std::string(root.name()) + ">, not <clip>");
        // The common list is empty for the root: x, alpha and the like belong to a child placed in
        // a parent.
        SP_TRY(check_attributes(root, {}, root_attrs));

        auto clip = std::make_shared<LayoutClip>();
        SP_TRY(clip_body(root, *clip, 0));
        return std::shared_ptr<LayoutClip const>(std::move(clip));
    }

private:
    std::string place(std::ptrdiff_t offset) const
    {
        if (offset < 0)
            return m_where;
        auto it = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), static_cast<std::size_t>(offset));
        return m_where + ":" + std::to_string(it - m_line_starts.begin());
    }
    // The same lookup as place, with 0 standing for an unknown line.
    int line_of(pugi::xml_node n) const
    {
        std::ptrdiff_t offset = n.offset_debug();
        if (offset < 0)
            return 0;
        auto it = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), static_cast<std::size_t>(offset));
        return static_cast<int>(it - m_line_starts.begin());
    }
    // The message reads like "a.xml:3: <key> needs an f attribute (its frame)".
    Error fail(pugi::xml_node n, std::string const& what) const
    {
        return Error { place(n.offset_debug()) + ": <" + n.name() + "> " + what };
    }
    Error bad_value(pugi::xml_node n, pugi::xml_attribute a, char const* expected) const
    {
        return fail(n, std::string(a.name()) + "=\"" + a.value() + "\" is not " + expected);
    }

    Result<void> check_attributes(pugi::xml_node n, Attrs common, Attrs own) const
    {
        for (pugi::xml_attribute a : n.attributes()) {
            std::string_view name = a.name();
            bool known = std::find(common.begin(), common.end(), name) != common.end()
                || std::find(own.begin(), own.end(), name) != own.end();
            if (!known)
                return fail(n, "has no attribute \"" + std::string(name) + "\"");
        }
        return {};
    }

    // Each reader leaves `out` alone when the attribute is absent.
    Result<void> number(pugi::xml_node n, char const* attr, double& out) const
    {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a)
            return {};
        auto v = to_number(a.value());
        if (!v)
            return bad_value(n, a, "a number");
        out = *v;
        return {};
    }
    // When the attribute is absent the test still runs on the value `out` already held, so callers
    // must pass a default of 0 or more.
    Result<void> non_negative(pugi::xml_node n, char const* attr, double& out) const
    {
        if (auto r = number(n, attr, out); !r)
            return r;
        if (out < 0)
            return bad_value(n, n.attribute(attr), "a number of 0 or more");
        return {};
    }
    // Both limits are inclusive, and a value outside them is an error, not clamped: with 1 to 30,
    // "30" passes and "31" fails.
    Result<void> integer(pugi::xml_node n, char const* attr, int& out, int low, int high) const
    {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a)
            return {};
        auto v = to_integer(a.value());
        if (!v || *v < low || *v > high)
            return fail(n,
                std::string(attr) + "=\"" + a.value() + "\" is not a whole number from " + std::to_string(low) + " to "
                    + std::to_string(high));
        out = *v;
        return {};
    }
    Result<void> flag(pugi::xml_node n, char const* attr, bool& out) const
    {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a)
            return {};
        std::string_view v = sp::trimmed(a.value());
        if (v != "0" && v != "1")
            return bad_value(n, a, "0 or 1");
        out = v == "1";
        return {};
    }
    Result<void> color(pugi::xml_node n, char const* attr, Color& out) const
    {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a)
            return {};
        auto c = to_color(a.value());
        if (!c)
            return bad_value(n, a, "a colour #RRGGBB");
        out = *c;
        return {};
    }
    Result<void> autoplay(pugi::xml_node n, Autoplay& out) const
    {
        if (!n.attribute("autoplay"))
            return {};
        bool play = true;
        if (auto r = flag(n, "autoplay", play); !r)
            return r;
        out = play ? Autoplay::Play : Autoplay::Stop;
        return {};
    }
    Result<std::string> required(pugi::xml_node n, char const* attr) const
    {
        // pugixml gives an empty string for a missing attribute, so absent, empty and blank values
        // meet in one error.
        std::string v(sp::trimmed(n.attribute(attr).value()));
        if (v.empty())
            return fail(n, std::string("needs a ") + attr + " attribute");
        return v;
    }

    // The frames, playing state and children of a clip element (the root or an inline clip).
    Result<void> clip_body(pugi::xml_node n, LayoutClip& clip, int depth)
    {
        // The root is depth 0 and each inline clip adds 1, so this also bounds the recursion
        // between clip_body and node.
        if (depth > layout_max_depth)
            return fail(n, "nests deeper than " + std::to_string(layout_max_depth) + " clips");
        // Frames come first because the children's from, to and key frames are checked against
        // this count.
        if (auto r = integer(n, "frames", clip.frames, 1, layout_max_frames); !r)
            return r;
        // An inline clip's autoplay was already read by node into its LayoutNode, so only the root
        // sets it on the clip.
        if (depth == 0) {
            if (auto r = autoplay(n, clip.autoplay); !r)
                return r;
        }

        std::vector<ChildAnimation> animations;
        for (pugi::xml_node c : n.children()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                if (!sp::trimmed(c.value()).empty())
                    return fail(n, "holds stray text \"" + std::string(sp::trimmed(c.value()).substr(0, 20)) + "\"");
                continue;
            }
            if (c.type() != pugi::node_element)
                continue;
            if (std::strcmp(c.name(), "key") == 0) {
                if (depth == 0)
                    return fail(c, "on the root clip: keys animate children only");
                continue; // the keys of an inline clip animate it in its parent
            }
            ChildAnimation anim;
            // Taken before the push below, so it is the index this child is about to get. Keys
            // skipped above do not count: the third element that is not a key gets 2.
            anim.child_index = static_cast<int>(clip.children.size());
            LayoutNode child = SP_TRY(node(c, clip.frames, depth, anim));
            // Only a child with keys or a from/to range needs tracks; common sets `from` to at
            // least 1 when either attribute is given.
            if (!anim.keys.empty() || anim.from > 0)
                animations.push_back(std::move(anim));
            clip.children.push_back(std::move(child));
        }

        if (!animations.empty()) {
            // The total runs over every clip of the document, nested ones included, so many small
            // clips cannot pass the limit together. It is tested before the TrackSet is built, so
            // one that goes over is never made.
            m_samples += TrackSet::sample_count(clip.frames, animations);
            if (m_samples > layout_max_samples)
                return fail(
                    n, "animates too much (more than " + std::to_string(layout_max_samples) + " frame samples)");
            clip.tracks = std::make_shared<TrackSet const>(clip.frames, animations);
        }
        return {};
    }

    // One child element of a clip with `frames` frames.
    Result<LayoutNode> node(pugi::xml_node n, int frames, int depth, ChildAnimation& anim)
    {
        std::string_view tag = n.name();
        LayoutNode out;
        out.line = line_of(n);
        Attrs own {};
        if (tag == "clip") {
            // empty() asks whether the attribute is missing, not whether its value is blank, so
            // ref="" still counts as an instance and then fails in required.
            bool is_ref = !n.attribute("ref").empty();
            out.kind = is_ref ? LayoutKind::Instance : LayoutKind::Clip;
            own = is_ref ? Attrs(instance_attrs) : Attrs(inline_clip_attrs);
        } else if (tag == "symbol") {
            out.kind = LayoutKind::Symbol;
            own = symbol_attrs;
        } else if (tag == "picture") {
            out.kind = LayoutKind::Picture;
            own = picture_attrs;
        } else if (tag == "shape") {
            out.kind = LayoutKind::Shape;
        } else if (tag == "text") {
            out.kind = LayoutKind::Text;
            own = text_attrs;
        } else {
            return fail(n, "is not a layout element (clip, symbol, picture, shape, text, key)");
        }
        SP_TRY(check_attributes(n, common_attrs, own));
        SP_TRY(common(n, frames, out.common, anim));

        switch (out.kind) {
        case LayoutKind::Instance: {
            out.src = SP_TRY(required(n, "ref"));
            SP_TRY(autoplay(n, out.autoplay));
            break;
        }
        case LayoutKind::Clip: {
            auto inner = std::make_shared<LayoutClip>();
            SP_TRY(autoplay(n, out.autoplay));
            // Builds the inline clip's own timeline and children, one level deeper. Its keys are
            // passed over there and read by the loop below.
            SP_TRY(clip_body(n, *inner, depth + 1));
            out.clip = std::move(inner);
            break;
        }
        case LayoutKind::Symbol:
        case LayoutKind::Picture: {
            out.src = SP_TRY(required(n, "src"));
            // Only picture_attrs lists smoothing, so on a symbol the attribute was refused above
            // and this reads nothing.
            SP_TRY(flag(n, "smoothing", out.smoothing));
            break;
        }
        case LayoutKind::Shape:
            break;
        case LayoutKind::Text:
            SP_TRY(text(n, out.text));
            break;
        }

        // Element content: keys for every kind, fills for shapes, text for text fields,
        // children for inline clips (read above).
        for (pugi::xml_node c : n.children()) {
            bool is_text = c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata;
            if (is_text) {
                // Text may arrive in several pieces, for instance around a key, so they are joined
                // here and trimmed only once after the loop, which keeps spaces at the joints.
                if (out.kind == LayoutKind::Text)
                    out.text.text += c.value();
                else if (out.kind != LayoutKind::Clip && !sp::trimmed(c.value()).empty())
                    return fail(n, "holds stray text \"" + std::string(sp::trimmed(c.value()).substr(0, 20)) + "\"");
                continue;
            }
            if (c.type() != pugi::node_element)
                continue;
            std::string_view ctag = c.name();
            if (ctag == "key") {
                // `frames` is the parent's count, not the element's own: a 10-frame inline clip
                // inside a 40-frame parent may have a key at f="30".
                SP_TRY(key(c, frames, anim));
            } else if (out.kind == LayoutKind::Shape && (ctag == "rect" || ctag == "ellipse")) {
                SP_TRY(fill(c, out.fills));
            } else if (out.kind != LayoutKind::Clip) {
                // An inline clip does not get here, because clip_body has already read or refused
                // its child elements.
                return fail(c, "cannot stand inside <" + std::string(tag) + ">");
            }
        }

        if (out.kind == LayoutKind::Text)
            out.text.text = std::string(sp::trimmed(out.text.text));

        // Keys may be written in any order. Sorting puts equal frames side by side, so comparing
        // neighbours finds every duplicate: 10, 1, 10 becomes 1, 10, 10 and is refused.
        std::sort(anim.keys.begin(), anim.keys.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
        for (std::size_t i = 1; i < anim.keys.size(); ++i) {
            if (anim.keys[i].frame == anim.keys[i - 1].frame)
                return fail(n, "has two keys at frame " + std::to_string(anim.keys[i].frame));
        }
        anim.static_visible = out.common.visible;
        return out;
    }

    Result<void> common(pugi::xml_node n, int frames, LayoutCommon& c, ChildAnimation& anim) const
    {
        // `given` records which attributes were written, so one written with its default value can
        // be told from an absent one; the value fields alone cannot show that.
        auto mark = [&](char const* attr, LayoutField f) {
            if (n.attribute(attr))
                c.given.set(static_cast<std::size_t>(f));
        };
        mark("name", LayoutField::Name);
        c.name = n.attribute("name").value();
        for (auto [attr, field, f] :
            { std::tuple { "x", &c.x, LayoutField::X }, { "y", &c.y, LayoutField::Y }, { "z", &c.z, LayoutField::Z },
                { "rotation", &c.rotation, LayoutField::Rotation }, { "alpha", &c.alpha, LayoutField::Alpha } }) {
            mark(attr, f);
            if (auto r = number(n, attr, *field); !r)
                return r;
        }
        if (n.attribute("scale") && (n.attribute("sx") || n.attribute("sy")))
            return fail(n, "sets scale and sx/sy together");
        if (n.attribute("scale")) {
            double scale = 1;
            if (auto r = number(n, "scale", scale); !r)
                return r;
            // One scale fills both axes and marks both: scale="2" gives 2 and 2. The sx and sy
            // reads below then find nothing, because the mix was refused above.
            c.scale_x = c.scale_y = scale;
            mark("scale", LayoutField::ScaleX);
            mark("scale", LayoutField::ScaleY);
        }
        mark("sx", LayoutField::ScaleX);
        mark("sy", LayoutField::ScaleY);
        if (auto r = number(n, "sx", c.scale_x); !r)
            return r;
        if (auto r = number(n, "sy", c.scale_y); !r)
            return r;
        for (auto [attr, field, f] : { std::tuple { "visible", &c.visible, LayoutField::Visible },
                 { "mouse", &c.mouse_enabled, LayoutField::Mouse },
                 { "children-mouse", &c.mouse_children, LayoutField::ChildrenMouse },
                 { "hand", &c.hand_cursor, LayoutField::Hand } }) {
            mark(attr, f);
            if (auto r = flag(n, attr, *field); !r)
                return r;
        }
        // Colour and amount share one mark, so either attribute alone marks the tint as given.
        mark("tint", LayoutField::Tint);
        mark("tintamount", LayoutField::Tint);
        if (auto r = color(n, "tint", c.tint.color); !r)
            return r;
        // A tint colour alone tints wholly.
        c.tint.amount = n.attribute("tint") ? 1 : 0;
        // Must follow the default just set: tint with tintamount="0.5" ends at 0.5, tint alone at
        // 1, and neither at 0.
        if (auto r = number(n, "tintamount", c.tint.amount); !r)
            return r;

        // Either attribute makes a range, and the missing end is filled in: in a 30-frame clip
        // from="10" means 10 to 30 and to="5" means 1 to 5. With neither, `anim` keeps the range
        // it came with.
        if (n.attribute("from") || n.attribute("to")) {
            anim.from = 1;
            anim.to = frames;
            if (auto r = integer(n, "from", anim.from, 1, frames); !r)
                return r;
            if (auto r = integer(n, "to", anim.to, 1, frames); !r)
                return r;
            if (anim.from > anim.to)
                return fail(
                    n, "from=\"" + std::to_string(anim.from) + "\" comes after to=\"" + std::to_string(anim.to) + "\"");
        }
        return {};
    }

    Result<void> key(pugi::xml_node n, int frames, ChildAnimation& anim) const
    {
        if (auto r = check_attributes(n, {}, key_attrs); !r)
            return r;
        // integer would leave the frame at its default without an error, so presence is tested
        // first.
        if (!n.attribute("f"))
            return fail(n, "needs an f attribute (its frame)");
        Keyframe k;
        if (auto r = integer(n, "f", k.frame, 1, frames); !r)
            return r;
        if (n.attribute("scale") && (n.attribute("sx") || n.attribute("sy")))
            return fail(n, "sets scale and sx/sy together");

        // Sets a property only when its attribute is written, so a key says nothing about
        // properties it does not name. Passing a list lets scale fill both axes from one number.
        auto keyed = [&](char const* attr, std::initializer_list<KeyProp> props) -> Result<void> {
            if (!n.attribute(attr))
                return {};
            double v = 0;
            if (auto r = number(n, attr, v); !r)
                return r;
            for (KeyProp p : props)
                k.set(p, v);
            return {};
        };
        for (auto [attr, prop] : { std::pair { "x", KeyProp::X }, { "y", KeyProp::Y }, { "z", KeyProp::Z },
                 { "sx", KeyProp::ScaleX }, { "sy", KeyProp::ScaleY }, { "rotation", KeyProp::Rotation },
                 { "alpha", KeyProp::Alpha }, { "tintamount", KeyProp::TintAmount } }) {
            if (auto r = keyed(attr, { prop }); !r)
                return r;
        }
        if (auto r = keyed("scale", { KeyProp::ScaleX, KeyProp::ScaleY }); !r)
            return r;
        // A key's colour is stored as three separate channels. Without a tintamount the amount is
        // 1; a written one was already set by the loop above and must not be replaced.
        if (n.attribute("tint")) {
            Color c;
            if (auto r = color(n, "tint", c); !r)
                return r;
            k.set(KeyProp::TintR, c.r);
            k.set(KeyProp::TintG, c.g);
            k.set(KeyProp::TintB, c.b);
            if (!n.attribute("tintamount"))
                k.set(KeyProp::TintAmount, 1);
        }
        if (n.attribute("visible")) {
            bool v = true;
            if (auto r = flag(n, "visible", v); !r)
                return r;
            k.visible = v;
        }
        if (pugi::xml_attribute e = n.attribute("ease")) {
            auto parsed = ease_from_name(sp::trimmed(e.value()));
            if (!parsed)
                return bad_value(
                    n, e, "an ease (linear, quadIn, quadOut, quadInOut, cubicOut, sineInOut, backOut, elasticOut)");
            k.ease = *parsed;
        }
        // A key with only a frame, or a frame and an ease, is refused. Visibility is held outside
        // the KeyProp set, so it is asked for separately.
        if (k.has.none() && !k.visible)
            return fail(n, "at frame " + std::to_string(k.frame) + " sets nothing");
        anim.keys.push_back(k);
        return {};
    }

    Result<void> fill(pugi::xml_node n, std::vector<Shape::Fill>& fills) const
    {
        bool is_rect = std::strcmp(n.name(), "rect") == 0;
        Attrs own = is_rect ? Attrs(rect_attrs) : Attrs(ellipse_attrs);
        if (auto r = check_attributes(n, {}, own); !r)
            return r;
        // Both are tested for presence because non_negative accepts a missing attribute and keeps
        // the default.
        if (!n.attribute("w") || !n.attribute("h"))
            return fail(n, "needs w and h");
        Shape::Fill f;
        f.figure = is_rect ? Shape::Figure::Rect : Shape::Figure::Ellipse;
        if (auto r = number(n, "x", f.rect.x); !r)
            return r;
        if (auto r = number(n, "y", f.rect.y); !r)
            return r;
        if (auto r = non_negative(n, "w", f.rect.w); !r)
            return r;
        if (auto r = non_negative(n, "h", f.rect.h); !r)
            return r;
        if (auto r = non_negative(n, "radius", f.radius); !r)
            return r;
        // ellipse_attrs has no radius, so only a rect can bring one here; with radius="0" it stays
        // a plain Rect.
        if (f.radius > 0)
            f.figure = Shape::Figure::RoundRect;
        if (auto r = color(n, "color", f.color); !r)
            return r;
        if (auto r = number(n, "alpha", f.alpha); !r)
            return r;
        fills.push_back(f);
        return {};
    }

    // Absent attributes leave the defaults of LayoutText in place. The field's content is not read
    // here: node gathers it from the element's children.
    Result<void> text(pugi::xml_node n, LayoutText& t) const
    {
        if (auto r = non_negative(n, "w", t.width); !r)
            return r;
        if (auto r = non_negative(n, "h", t.height); !r)
            return r;
        if (auto r = non_negative(n, "size", t.style.size); !r)
            return r;
        if (auto r = number(n, "spacing", t.style.letter_spacing); !r)
            return r;
        if (auto r = number(n, "leading", t.style.leading); !r)
            return r;
        if (auto r = color(n, "color", t.color); !r)
            return r;
        for (auto [attr, field] : { std::pair { "bold", &t.style.bold }, { "multiline", &t.multiline },
                 { "autosize", &t.auto_size }, { "selectable", &t.selectable } }) {
            if (auto r = flag(n, attr, *field); !r)
                return r;
        }
        if (pugi::xml_attribute a = n.attribute("align")) {
            std::string_view v = sp::trimmed(a.value());
            if (v == "left")
                t.align = TextAlign::Left;
            else if (v == "center")
                t.align = TextAlign::Center;
            else if (v == "right")
                t.align = TextAlign::Right;
            else
                return bad_value(n, a, "left, center or right");
        }
        if (pugi::xml_attribute a = n.attribute("type")) {
            std::string_view v = sp::trimmed(a.value());
            if (v == "static")
                t.type = TextKind::Static;
            else if (v == "input")
                t.type = TextKind::Input;
            else
                return bad_value(n, a, "static or input");
        }
        // Kept exactly as written, without trimming, so a space at either end survives; an absent
        // attribute gives an empty string.
        t.restrict = n.attribute("restrict").value();
        return integer(n, "maxchars", t.max_chars, 0, 100000);
    }

    // A view, not a copy: the text must outlive the Parser.
    std::string_view m_xml;
    std::string m_where;
    std::vector<std::size_t> m_line_starts;
    std::size_t m_samples { 0 };
};

} // namespace

// Compares exactly, including case: "quadIn" matches and "QuadIn" gives nullopt. A new name also
// belongs in the list that key prints in its error.
std::optional<Ease> ease_from_name(std::string_view name)
{
    static constexpr std::pair<std::string_view, Ease> names[]
        = { { "linear", Ease::Linear }, { "quadIn", Ease::QuadIn }, { "quadOut", Ease::QuadOut },
              { "quadInOut", Ease::QuadInOut }, { "cubicOut", Ease::CubicOut }, { "sineInOut", Ease::SineInOut },
              { "backOut", Ease::BackOut }, { "elasticOut", Ease::ElasticOut } };
    for (auto const& [n, e] : names) {
        if (n == name)
            return e;
    }
    return std::nullopt;
}

// Each call makes a fresh Parser, so the line table and sample total start over, and `xml` need
// only stay valid until the call returns.
Result<std::shared_ptr<LayoutClip const>> parse_layout(std::string_view xml, std::string const& where)
{
    return Parser(xml, where).run();
}

} // namespace sp
