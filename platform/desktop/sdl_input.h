#pragma once

#include "platform/display/geometry.h"
#include "platform/runtime.h"

#include <optional>

union SDL_Event;

namespace sp {

class Stage;
class TextField;

// How the device's screen sits in its window: scaled with its aspect kept and
// centred, with bars above and below it (letterbox) or beside it (pillarbox).
// Three sizes make it: the device's resolution, the window's drawable in
// pixels, and the window in the units its events use. The last two differ on
// a high-density screen: a page's canvas has devicePixelRatio drawable pixels
// to each CSS pixel its touches are measured in.
//
// The viewport and scale are what SDL's renderer is set to (the same sums its
// logical size makes), so drawing and the mapping of touches back agree.
struct ScreenFit {
    int device_width { 1 };
    int device_height { 1 };
    // Where the device's screen lands in the drawable, in drawable pixels.
    int viewport_x { 0 };
    int viewport_y { 0 };
    int viewport_w { 1 };
    int viewport_h { 1 };
    float scale { 1 }; // drawable pixels per device pixel
    double pixel_ratio_x { 1 }; // drawable pixels per window unit
    double pixel_ratio_y { 1 };

    // Sizes below 1 count as 1.
    static ScreenFit of(int device_width, int device_height, int drawable_width, int drawable_height, int window_width,
        int window_height);

    // The device pixel (its top-left corner) under a point in window units.
    // In the bars it lies off the device's screen (below 0 or past its size).
    Point to_device(double window_x, double window_y) const;
    // A rectangle in device pixels, in window units.
    Rect to_window(Rect const& device) const;
};

// Which of an SDL event's kinds the device takes.
enum class SdlInputs {
    Pointer, // the left mouse button and motion (touches come as the mouse)
    PointerAndKeys, // also typed text, the input method's composition, Backspace and Enter or Tab
};

// The app's input that an SDL event carries, in device pixels; nothing for an
// event of another kind (other buttons, other keys, window events).
std::optional<InputEvent> input_from_sdl(SDL_Event const& event, ScreenFit const& fit, SdlInputs inputs);

// The focused text field's rectangle in device pixels (where an input method
// opens its candidates or an overlaid input lies); nothing without a focus.
std::optional<Rect> focused_field_area(Stage const& stage);
// A text field's rectangle in device pixels.
Rect field_area(Stage const& stage, TextField const& field);

} // namespace sp
