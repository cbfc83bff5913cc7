#pragma once

#include "platform/core/signal.h"
#include "platform/display/geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sp {

class Container;
class Stage;

enum class DisplayKind { Container, Clip, Shape, Picture, Symbol, Text };

// What a pointer listener is told. Positions are in stage units.
struct PointerEvent {
    Point stage_point {};
    class DisplayObject* target { nullptr };
};

// A swipe: direction -1 towards the left, +1 towards the right.
struct SwipeEvent {
    int direction { 0 };
    Point stage_point {};
    class DisplayObject* target { nullptr };
};

// A node of the display tree. Its parent owns it (a shared reference in the
// parent's child list); it knows its parent by a plain pointer. Anything that
// may outlive it (a tween, a timer, a reply handler) holds a weak reference.
class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    explicit DisplayObject(DisplayKind kind)
        : m_kind(kind)
    {
    }
    virtual ~DisplayObject() = default;
    DisplayObject(DisplayObject const&) = delete;
    DisplayObject& operator=(DisplayObject const&) = delete;

    DisplayKind kind() const { return m_kind; }
    bool is_container() const { return m_kind == DisplayKind::Container || m_kind == DisplayKind::Clip; }

    // Plain display properties, read and written directly.
    std::string name;
    double x { 0 }, y { 0 }, z { 0 };
    double rotation { 0 }; // degrees, clockwise on screen
    double scale_x { 1 }, scale_y { 1 };
    double alpha { 1 };
    bool visible { true };
    Tint tint {};
    bool mouse_enabled { true }; // can be the target of pointer events
    bool mouse_children { true }; // (containers) children can be targets
    bool hand_cursor { false }; // the desktop shows a hand over it
    // Where the object came from (an asset path or a module name), for dumps.
    std::string source;

    Container* parent() const { return m_parent; }
    // The stage this object is on, or null.
    Stage* stage() const { return m_stage; }
    bool on_stage() const { return m_stage != nullptr; }
    // The index in the parent's child list, or -1.
    int index_in_parent() const;
    // Takes the object out of its parent, if it has one.
    void remove_from_parent();

    // The transform from this object's space to its parent's.
    Matrix local_matrix() const;
    // The bounds of the content in the object's own space (no transform).
    virtual Rect content_bounds() const { return {}; }
    // The bounds in the parent's space (the transform applied, depth ignored).
    Rect bounds_in_parent() const { return local_matrix().apply(content_bounds()); }
    // The bounds in the space of `space` (an ancestor, or null for the stage).
    Rect bounds_in(DisplayObject const* space) const;
    // Width and height are the bounds in the parent's space; setting them scales.
    double width() const { return bounds_in_parent().w; }
    double height() const { return bounds_in_parent().h; }
    void set_width(double w);
    void set_height(double h);
    void set_scale(double s) { scale_x = scale_y = s; }

    // Transform from this object's space to the stage's, depth projection included.
    Matrix concatenated_matrix() const;
    Point local_to_global(Point p) const { return concatenated_matrix().apply(p); }
    Point global_to_local(Point p) const { return concatenated_matrix().inverted().apply(p); }

    // Lifecycle notifications: sent to every object of a subtree when the
    // subtree joins or leaves the stage (parents before children).
    Signal<> on_added_to_stage;
    Signal<> on_removed_from_stage;
    // Pointer events bubble from the target up through its ancestors to the stage.
    Signal<PointerEvent const&> on_press;
    Signal<PointerEvent const&> on_release;
    Signal<PointerEvent const&> on_click; // press and release on the same object
    Signal<SwipeEvent const&> on_swipe; // sent only while the stage is in gesture mode

protected:
    friend class Container;
    friend class Stage;
    void set_stage_recursive(Stage* stage);
    virtual void for_each_child(std::function<void(DisplayObject&)> const&) { }

private:
    DisplayKind m_kind;
    Container* m_parent { nullptr };
    Stage* m_stage { nullptr };
    // The cosine and sine of the rotation they were last worked out for: the
    // properties are plain fields, so the cache is checked against the value
    // rather than marked dirty by a setter.
    mutable double m_cos_rotation { 0 };
    mutable double m_cos { 1 };
    mutable double m_sin { 0 };
};

using DisplayPtr = std::shared_ptr<DisplayObject>;

// A display object with an ordered list of children; index 0 is the bottom child,
// the last child is drawn on top.
class Container : public DisplayObject {
public:
    Container()
        : DisplayObject(DisplayKind::Container)
    {
    }
    explicit Container(DisplayKind kind)
        : DisplayObject(kind)
    {
    }
    ~Container() override;

    // Adds (or moves) a child to the top; returns it.
    DisplayObject& add_child(DisplayPtr child);
    // Adds (or moves) a child at an index, clamped to [0, count].
    DisplayObject& add_child_at(DisplayPtr child, int index);
    // Removes a child; returns the removed object (null if it was not a child).
    DisplayPtr remove_child(DisplayObject& child);
    // Removes the child at an index; null when the index is out of range.
    DisplayPtr remove_child_at(int index);
    // Removes every child, the oldest (bottom) first.
    void remove_children();

    int num_children() const { return static_cast<int>(m_children.size()); }
    // The child at an index, or null.
    DisplayObject* child_at(int index) const;
    DisplayPtr child_ptr_at(int index) const;
    // The first child with this name, or null.
    DisplayObject* child_by_name(std::string_view name) const;
    // Finds a named descendant along a path such as "allMc/btn1".
    DisplayObject* find(std::string_view path) const;
    int index_of(DisplayObject const& child) const;
    bool contains(DisplayObject const& descendant) const;
    std::vector<DisplayPtr> const& children() const { return m_children; }

    // A perspective projection for descendants with depth (z). Without one,
    // they use the nearest ancestor's, and finally the stage's default.
    std::optional<Projection> projection;

    Rect content_bounds() const override;

    // Typed lookup of a named child.
    template <typename T> T* child_as(std::string_view name) const { return dynamic_cast<T*>(child_by_name(name)); }

protected:
    void for_each_child(std::function<void(DisplayObject&)> const& fn) override;

private:
    void detach(DisplayObject& child);
    std::vector<DisplayPtr> m_children;
};

} // namespace sp
