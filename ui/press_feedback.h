#pragma once

#include "platform/display/clip.h"
#include "platform/display/stage.h"

namespace starpick {

// The authored parts of a dialog button: the pill symbol `face`, the brighter
// pill `pressed` (hidden at rest) and the centred text `label`.
inline constexpr char const* button_face = "face";
inline constexpr char const* button_pressed = "pressed";

// Makes `button` look pressed while a press that began on it lasts: `pressed`
// shows from the press until the pointer is released anywhere on `stage`.
// A button without a `pressed` child is left as it is.
void attach_press_feedback(sp::Container& button, sp::Stage& stage);

} // namespace starpick
