#pragma once

#include "platform/display/display_object.h"
#include "platform/display/text_field.h"

#include <memory>
#include <optional>

namespace sp {

enum class ScaleMode { NoScale, ShowAll };
enum class RenderQuality { Low, High };
enum class TouchMode { Pointer, Gesture };
enum class DragCentre { KeepGrasp, LockCentre };

// The root of the display tree. It maps the device screen to stage units,
// dispatches pointer input (hit testing through transforms, visibility and
// mouse flags; events bubble to the stage), runs drags and swipe gestures,
// keeps the keyboard focus, and sends the per-frame tick.
class Stage final : public Container {
public:
    Stage(int device_width, int device_height);

    // The device screen in pixels.
    int device_width() const { return m_device_width; }
    int device_height() const { return m_device_height; }

    // NoScale: one stage unit per device pixel, the stage reports the screen size.
    // ShowAll: the layout (width x height) is scaled uniformly by the largest factor
    // at which it fits, aligned top-left, and the stage reports the layout size.
    void set_scale_mode(ScaleMode mode, int layout_width = 0, int layout_height = 0);
    ScaleMode scale_mode() const { return m_scale_mode; }
    int stage_width() const;
    int stage_height() const;
    // Device pixels per stage unit.
    double content_scale() const;
    // The transform from stage units to device pixels.
    Matrix stage_to_device() const;

    RenderQuality quality { RenderQuality::High };
    TouchMode touch_mode { TouchMode::Pointer };
    // The projection used by objects with depth that have no projecting ancestor:
    // field of view 55 degrees, centred on the stage.
    Projection default_projection() const;

    // Per-frame handlers, run once a tick after the clips have advanced.
    Signal<> on_enter_frame;

    // Pointer input, in device pixels (the desktop's mouse stands for touch).
    void pointer_down(Point device_point);
    void pointer_move(Point device_point);
    void pointer_up(Point device_point);
    // The last pointer position, in stage units.
    Point pointer() const { return m_pointer; }

    // The object a press at this stage point would reach, or the stage itself.
    DisplayObject* hit_test(Point stage_point);
    // The input field a press at this device pixel would give the focus, or none.
    TextField* input_field_at(Point device_point);

    // Dragging: the object follows the pointer, keeping the offset at which it was
    // grasped (or with its origin under the pointer), clamped to bounds given in
    // its parent's space. One drag at a time; a new one replaces the old.
    void start_drag(DisplayObject& object, std::optional<Rect> bounds = {}, DragCentre centre = DragCentre::KeepGrasp);
    void stop_drag();
    DisplayObject* dragged() const { return m_drag.object.lock().get(); }

    // The keyboard focus: a text field that receives typed text, or none.
    void set_focus(TextField* field);
    TextField* focus() const;
    // Typed text and the back key go to the focused field.
    void text_input(std::string const& utf8);
    void text_editing(std::string const& composition);
    void key_backspace();
    // The keyboard's action key: the focused field hears it (on_enter); a
    // field whose key is Done then loses the focus, unless a handler moved it.
    void key_enter();
    // Whether the hand cursor should show at the current pointer position.
    bool wants_hand_cursor();

    // The on-screen keyboard, as the device reports it: how many device pixels
    // at the bottom of the screen it covers (0 when none is shown).
    void set_keyboard_inset(double device_pixels);
    double keyboard_device_pixels() const { return m_keyboard_device_pixels; }
    // How far up from the stage's bottom edge the keyboard covers the stage,
    // in stage units (0 when none is shown or it covers only what lies below
    // the stage).
    double keyboard_inset() const;
    // The keyboard came, went or changed its height.
    Signal<> on_keyboard_change;

    // Swipe recognition (gesture mode): a release at least this far (stage units)
    // from the press, mostly horizontal, within the time limit.
    static constexpr double swipe_min_distance = 60;
    static constexpr double swipe_max_ms = 1000;
    // The app time in ms, for the swipe time limit (set by the runtime each tick).
    double time_ms { 0 };

private:
    Point to_stage(Point device_point) const;
    // Sends an event to the target and each of its ancestors up to the stage.
    template <typename Event>
    void bubble(DisplayObject* target, Signal<Event const&> DisplayObject::*signal, Event const& e);
    void update_drag();

    int m_device_width;
    int m_device_height;
    ScaleMode m_scale_mode { ScaleMode::NoScale };
    int m_layout_width { 0 };
    int m_layout_height { 0 };

    Point m_pointer {};
    bool m_down { false };
    Point m_down_point {};
    double m_down_time { 0 };
    std::weak_ptr<DisplayObject> m_press_target;
    struct Drag {
        std::weak_ptr<DisplayObject> object;
        std::optional<Rect> bounds;
        Point offset {};
    } m_drag;
    std::weak_ptr<DisplayObject> m_focus;
    double m_keyboard_device_pixels { 0 };
};

} // namespace sp
