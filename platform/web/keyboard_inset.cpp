#include "platform/web/keyboard_inset.h"

#include <algorithm>
#include <cmath>

namespace sp {

double keyboard_inset(PageViewport const& v, int device_width, int device_height)
{
    if (!(v.canvas_width > 0) || !(v.canvas_height > 0) || !(v.visible_height > 0) || device_width <= 0
        || device_height <= 0)
        return 0;
    // CSS pixels per device pixel, and the drawn screen's place in the canvas
    // (bars above and below, or at the sides, where the aspects differ).
    double scale = std::min(v.canvas_width / device_width, v.canvas_height / device_height);
    double drawn_height = device_height * scale;
    double drawn_bottom = v.canvas_top + (v.canvas_height - drawn_height) / 2 + drawn_height;
    double visible_bottom = v.visible_top + v.visible_height;
    double covered = std::clamp(drawn_bottom - visible_bottom, 0.0, drawn_height);
    // Whole device pixels: sub-pixel noise of the browser's measures is no keyboard.
    return std::round(covered / scale);
}

} // namespace sp
