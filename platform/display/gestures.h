#pragma once

#include "platform/display/geometry.h"

#include <vector>

namespace sp {

// The pointer positions of the horizontal swipe that automation and tests play,
// in device pixels: the press at the screen's centre, then six moves, one frame
// apart, to 40 % of the width left (`direction` -1) or right (+1) of it; the
// last move's point is also where the release happens.
std::vector<Point> swipe_path(int device_width, int device_height, int direction);

} // namespace sp
