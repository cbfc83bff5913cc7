/*
 * Turns device input into events on the display tree. A pointer call converts its position to
 * stage units and moves any drag or hit-tests the tree from the top child down; presses and
 * releases then bubble from the target through its parents. pointer_down() records the target,
 * point and time that pointer_up() needs to recognise a swipe or a click. The press target, the
 * dragged object and the focused field are held weakly, so each use locks them first and copes
 * with their being gone. Text and key input reaches the focused field only while it is on this
 * stage.
 */
#include "platform/display/stage.h"

#include <algorithm>
#include <cmath>

namespace sp {

namespace {

// Whether any visible part of `c` lies under `p`, whatever its children's
// mouse flags: a container that keeps its children from the mouse takes their
// area as its own.
bool covers(Container& c, Point p)
{
    for (int i = c.num_children() - 1; i >= 0; --i) {
        DisplayObject* child = c.child_at(i);
        // Skipping a hidden container skips its whole subtree, since the recursion is what would
        // reach its children.
        if (!child->visible || child->alpha <= 0)
            continue;
        if (child->is_container()) {
            if (covers(static_cast<Container&>(*child), p))
                return true;
            continue;
        }
        if (child->content_bounds().contains(child->global_to_local(p)))
            return true;
    }
    return false;
}

// The deepest visible object under `p` (stage units) in `c`, top-most first.
// Leaves that are not mouse-enabled let the point through to what lies below.
DisplayObject* deepest_hit(Container& c, Point p)
{
    for (int i = c.num_children() - 1; i >= 0; --i) {
        DisplayObject* child = c.child_at(i);
        if (!child->visible || child->alpha <= 0)
            continue;
        if (child->is_container()) {
            auto& sub = static_cast<Container&>(*child);
            if (!sub.mouse_children) {
                // The container answers for its children here. If it is not mouse-enabled either,
                // the whole subtree lets the point through to the siblings below.
                if (sub.mouse_enabled && covers(sub, p))
                    return &sub;
                continue;
            }
            if (DisplayObject* hit = deepest_hit(sub, p))
                return hit;
            // A container whose children can be targets is never a hit by itself: a miss among
            // them goes on to the next sibling down.
            continue;
        }
        if (!child->mouse_enabled)
            continue;
        Point local = child->global_to_local(p);
        // The point is tested in the child's own space, so rotation and scale count, but against a
        // rectangle: an ellipse is also hit in the corners of its box.
        if (child->content_bounds().contains(local))
            return child;
    }
    return nullptr;
}

// The lowest object that is `a` or an ancestor of it and also `b` or an ancestor of `b`.
DisplayObject* common_ancestor(DisplayObject* a, DisplayObject* b)
{
    // Walking up from `a` on the outside makes the first match the lowest one. With a label and an
    // icon in the same button, the result is the button; if one object holds the other, it is the
    // holder.
    for (DisplayObject* x = a; x; x = x->parent()) {
        for (DisplayObject* y = b; y; y = y->parent()) {
            if (x == y)
                return x;
        }
    }
    return nullptr;
}

} // namespace

Stage::Stage(int device_width, int device_height)
    : Container(DisplayKind::Container)
    , m_device_width(device_width)
    , m_device_height(device_height)
{
    name = "stage";
    set_stage_recursive(this);
}

void Stage::set_scale_mode(ScaleMode mode, int layout_width, int layout_height)
{
    m_scale_mode = mode;
    m_layout_width = layout_width;
    m_layout_height = layout_height;
}

int Stage::stage_width() const
{
    return m_scale_mode == ScaleMode::ShowAll && m_layout_width > 0 ? m_layout_width : m_device_width;
}

int Stage::stage_height() const
{
    return m_scale_mode == ScaleMode::ShowAll && m_layout_height > 0 ? m_layout_height : m_device_height;
}

double Stage::content_scale() const
{
    if (m_scale_mode != ScaleMode::ShowAll || m_layout_width <= 0 || m_layout_height <= 0)
        return 1.0;
    // The smaller ratio makes both sides fit: a 500 x 400 layout on a 1000 x 600 screen gives
    // min(2, 1.5) = 1.5.
    return std::min(double(m_device_width) / m_layout_width, double(m_device_height) / m_layout_height);
}

Matrix Stage::stage_to_device() const
{
    double s = content_scale();
    return Matrix::scaling(s, s);
}

Projection Stage::default_projection() const
{
    return Projection { { stage_width() / 2.0, stage_height() / 2.0 }, 55.0, double(stage_width()) };
}

Point Stage::to_stage(Point d) const
{
    double s = content_scale();
    return { d.x / s, d.y / s };
}

DisplayObject* Stage::hit_test(Point p)
{
    DisplayObject* hit = deepest_hit(*this, p);
    // Falling back to the stage means callers never get null.
    if (!hit)
        return this;
    // Inside a container that keeps its children from being targets, the container is the target.
    DisplayObject* target = hit;
    for (DisplayObject* o = hit->parent(); o && o != this; o = o->parent()) {
        if (!o->mouse_children)
            target = o;
    }
    return target;
}

template <typename Event>
void Stage::bubble(DisplayObject* target, Signal<Event const&> DisplayObject::*signal, Event const& e)
{
    // Keep the whole path alive while listeners run: a handler may remove its own object.
    std::vector<std::shared_ptr<DisplayObject>> path;
    // shared_from_this() needs every object on the path, the stage included, to be owned by a
    // shared_ptr. The path is complete before the first listener runs, so reparenting during the
    // dispatch does not change who hears the event.
    for (DisplayObject* o = target; o; o = o->parent())
        path.push_back(o->shared_from_this());
    for (auto& o : path)
        (o.get()->*signal).emit(e);
}

namespace {

TextField* input_field(DisplayObject* target)
{
    auto* field = dynamic_cast<TextField*>(target);
    return field && field->type == TextKind::Input ? field : nullptr;
}

} // namespace

TextField* Stage::input_field_at(Point device_point) { return input_field(hit_test(to_stage(device_point))); }

void Stage::pointer_down(Point device_point)
{
    m_pointer = to_stage(device_point);
    m_down = true;
    m_down_point = m_pointer;
    m_down_time = time_ms;
    DisplayObject* target = hit_test(m_pointer);
    m_press_target = target->weak_from_this();
    // A press anywhere else leaves the focus where it is.
    if (TextField* field = input_field(target))
        set_focus(field);
    bubble(target, &DisplayObject::on_press, PointerEvent { m_pointer, target });
}

void Stage::pointer_move(Point device_point)
{
    m_pointer = to_stage(device_point);
    update_drag();
}

void Stage::pointer_up(Point device_point)
{
    m_pointer = to_stage(device_point);
    // The dragged object reaches its last position before the hit test looks for the target. The
    // release does not end the drag; that takes stop_drag().
    update_drag();
    bool was_down = m_down;
    m_down = false;
    DisplayObject* target = hit_test(m_pointer);
    // The target is used again after the listeners have run, when bubble() no longer holds it.
    auto keep_target = target->shared_from_this();
    bubble(target, &DisplayObject::on_release, PointerEvent { m_pointer, target });
    if (!was_down)
        return;

    auto pressed = m_press_target.lock();
    m_press_target.reset();
    if (touch_mode == TouchMode::Gesture && pressed && pressed->stage() == this) {
        double dx = m_pointer.x - m_down_point.x, dy = m_pointer.y - m_down_point.y;
        // With dx = 90, a dy of 50 passes (90 > 75) and a dy of 60 does not (90 > 90 fails). The
        // swipe goes to the object pressed, not the one under the release, and a click may still
        // follow it.
        if (std::abs(dx) >= swipe_min_distance && std::abs(dx) > 1.5 * std::abs(dy)
            && time_ms - m_down_time <= swipe_max_ms) {
            bubble(pressed.get(), &DisplayObject::on_swipe, SwipeEvent { dx < 0 ? -1 : 1, m_pointer, pressed.get() });
        }
    }
    if (target->stage() != this)
        return;
    // Press and release may land on different objects: the click then starts at their lowest
    // common ancestor, which can be the stage itself.
    DisplayObject* click_target
        = pressed && pressed->stage() == this ? common_ancestor(pressed.get(), target) : nullptr;
    if (click_target)
        bubble(click_target, &DisplayObject::on_click, PointerEvent { m_pointer, click_target });
}

void Stage::start_drag(DisplayObject& object, std::optional<Rect> bounds, DragCentre centre)
{
    m_drag.object = object.weak_from_this();
    m_drag.bounds = bounds;
    m_drag.offset = {};
    if (centre == DragCentre::KeepGrasp && object.parent()) {
        // The offset is in the parent's space: grasped at 130 with x = 100, it is 30, so a pointer
        // at 150 later puts x at 120.
        Point in_parent = object.parent()->global_to_local(m_pointer);
        m_drag.offset = { in_parent.x - object.x, in_parent.y - object.y };
    }
}

void Stage::stop_drag() { m_drag = Drag {}; }

void Stage::update_drag()
{
    auto object = m_drag.object.lock();
    // While the object has no parent the drag only pauses, and it goes on once the object is added
    // again.
    if (!object || !object->parent())
        return;
    Point in_parent = object->parent()->global_to_local(m_pointer);
    double nx = in_parent.x - m_drag.offset.x, ny = in_parent.y - m_drag.offset.y;
    if (m_drag.bounds) {
        Rect b = *m_drag.bounds;
        // std::clamp needs its low limit first, so the edges are sorted: x = 100 with w = -40
        // allows 60 to 100. The limits hold the object's origin, not its outline.
        nx = std::clamp(nx, std::min(b.x, b.right()), std::max(b.x, b.right()));
        ny = std::clamp(ny, std::min(b.y, b.bottom()), std::max(b.y, b.bottom()));
    }
    object->x = nx;
    object->y = ny;
}

void Stage::set_focus(TextField* field)
{
    auto old = m_focus.lock();
    if (old.get() == field)
        return;
    // Stored before either signal goes out, so that a listener asking for the focus already sees
    // the change.
    m_focus = field ? std::static_pointer_cast<TextField>(field->shared_from_this()) : std::weak_ptr<TextField> {};
    if (old)
        static_cast<TextField&>(*old).on_focus_out.emit();
    if (field)
        field->on_focus_in.emit();
}

TextField* Stage::focus() const
{
    auto f = m_focus.lock();
    // The reference is kept, so a field that comes back to the stage has the focus again unless it
    // has moved meanwhile.
    if (!f || f->stage() != this)
        return nullptr;
    return static_cast<TextField*>(f.get());
}

void Stage::text_input(std::string const& utf8)
{
    if (TextField* f = focus()) {
        // The typed text takes the place of the provisional text that text_editing() stored.
        f->composition.clear();
        f->type_text(utf8);
    }
}

void Stage::text_editing(std::string const& composition)
{
    if (TextField* f = focus())
        f->composition = composition;
}

void Stage::key_backspace()
{
    if (TextField* f = focus())
        f->backspace();
}

void Stage::key_enter()
{
    TextField* f = focus();
    if (!f)
        return;
    // A handler may remove the field: keep it while it runs.
    auto keep = f->shared_from_this();
    f->on_enter.emit();
    if (f->enter_key == EnterKey::Done && focus() == f)
        set_focus(nullptr);
}

void Stage::set_keyboard_inset(double device_pixels)
{
    double inset = std::clamp(device_pixels, 0.0, double(m_device_height));
    // Compared after clamping, so two reports beyond the screen height send one signal.
    if (inset == m_keyboard_device_pixels)
        return;
    m_keyboard_device_pixels = inset;
    on_keyboard_change.emit();
}

double Stage::keyboard_inset() const
{
    if (m_keyboard_device_pixels <= 0)
        return 0;
    // The stage is aligned top-left: the keyboard's top edge, taken to stage
    // units, against the stage's own bottom edge.
    double keyboard_top = (m_device_height - m_keyboard_device_pixels) / content_scale();
    // On a screen 1000 high at scale 2, a keyboard of 400 has its top at 300; a stage 450 high is
    // covered by 150. A keyboard of 80 starts at 460, below the stage, and gives 0.
    return std::max(0.0, stage_height() - keyboard_top);
}

bool Stage::wants_hand_cursor()
{
    // Ancestors count too, so a button's hand also shows over the label inside it.
    for (DisplayObject* o = hit_test(m_pointer); o; o = o->parent()) {
        if (o->hand_cursor)
            return true;
    }
    return false;
}

} // namespace sp
