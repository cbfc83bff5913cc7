#pragma once

#include "base/result.h"
#include "platform/assets/layout_timeline.h"
#include "platform/display/graphics.h"
#include "platform/display/text_field.h"

#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sp {

// The parsed form of an authored layout file (a module or a library clip): what
// to build, with every value checked. Parsing never touches files or the display
// tree; the library turns a definition into display objects (assets/README.md
// documents the file format).

struct LayoutClip;

enum class LayoutKind { Clip, Instance, Symbol, Picture, Shape, Text };
// Whether a clip plays from its first frame or waits there until code plays it.
enum class Autoplay { Inherit, Play, Stop };

// The common attributes, for knowing which ones a file gave.
enum class LayoutField : std::uint8_t {
    Name,
    X,
    Y,
    Z,
    Rotation,
    ScaleX,
    ScaleY,
    Alpha,
    Visible,
    Tint,
    Mouse,
    ChildrenMouse,
    Hand
};
inline constexpr std::size_t layout_field_count = 13;

// Display properties that every child may set (its values where no key sets them).
struct LayoutCommon {
    std::bitset<layout_field_count> given {};
    bool has(LayoutField f) const { return given.test(static_cast<std::size_t>(f)); }

    std::string name;
    double x { 0 }, y { 0 }, z { 0 };
    double rotation { 0 };
    double scale_x { 1 }, scale_y { 1 };
    double alpha { 1 };
    bool visible { true };
    Tint tint {};
    bool mouse_enabled { true };
    bool mouse_children { true };
    bool hand_cursor { false };
};

struct LayoutText {
    std::string text;
    TextKind type { TextKind::Static };
    TextAlign align { TextAlign::Left };
    TextMeasurer::Style style {};
    Color color { Color::hex(0xFFFFFF) };
    double width { 200 };
    double height { 40 };
    bool multiline { false };
    bool auto_size { false };
    bool selectable { false };
    std::string restrict;
    int max_chars { 0 };
};

// One child element.
struct LayoutNode {
    LayoutKind kind { LayoutKind::Shape };
    int line { 0 }; // in the file, for messages
    LayoutCommon common {};
    std::string src; // Symbol, Picture: the asset path; Instance: the library clip's name
    bool smoothing { true }; // Picture
    std::vector<Shape::Fill> fills; // Shape
    LayoutText text {}; // Text
    std::shared_ptr<LayoutClip const> clip; // Clip: the inline clip's own content
    Autoplay autoplay { Autoplay::Inherit }; // Clip, Instance
};

// A clip: its frames, its children bottom first, and their animation.
struct LayoutClip {
    int frames { 1 };
    Autoplay autoplay { Autoplay::Play };
    std::vector<LayoutNode> children;
    // The sampled animation of the children; null when nothing is animated.
    std::shared_ptr<TrackSet const> tracks;
};

// Limits that keep a broken or hostile file from exhausting memory or stack.
inline constexpr int layout_max_frames = 10000;
inline constexpr int layout_max_depth = 32;
inline constexpr std::size_t layout_max_samples = 4'000'000;

// Parses a layout file; `where` names it in messages ("library/KnowTip.xml:12: ...").
Result<std::shared_ptr<LayoutClip const>> parse_layout(std::string_view xml, std::string const& where);

// Reads an ease name such as "quadOut".
std::optional<Ease> ease_from_name(std::string_view name);

} // namespace sp
