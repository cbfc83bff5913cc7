/*
 * Lays out evenly spaced points on one horizontal line; width 1000 gives x from 500 to 900,
 * direction 0 counting as right.
 */
#include "platform/display/gestures.h"

namespace sp {

std::vector<Point> swipe_path(int device_width, int device_height, int direction)
{
    Point centre { device_width / 2.0, device_height / 2.0 };
    double reach = 0.4 * device_width * (direction < 0 ? -1 : 1);
    std::vector<Point> out { centre };
    for (int i = 1; i <= 6; ++i)
        out.push_back({ centre.x + reach * i / 6.0, centre.y });
    return out;
}

} // namespace sp
