// The rows of the app's screen the on-screen keyboard covers, from what the
// page measures: the canvas's box and the visual viewport, in CSS pixels.

#include "platform/web/keyboard_inset.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

// The app's screen keeps its shape and sits centred in the canvas, so bars may surround it. The
// inset is the distance from the bottom of the visible part to the bottom of that screen, scaled
// to device pixels: 640 - 380 = 260, times 2 gives 520.
TEST(KeyboardInset, TheRowsBelowTheVisiblePartOfThePageInDevicePixels)
{
    struct Case {
        char const* name;
        PageViewport viewport;
        int device_width, device_height;
        // Stays between 0 and the device height, and is 0 whenever a size is empty.
        double inset;
    };
    // PageViewport: canvas top, width, height; visible top, height.
    constexpr Case cases[] = {
        { "no keyboard", { 0, 360, 640, 0, 640 }, 720, 1280, 0 },
        { "keyboard of 260 css px at ratio 2", { 0, 360, 640, 0, 380 }, 720, 1280, 520 },
        { "keyboard of 240 css px at ratio 3", { 0, 360, 640, 0, 400 }, 1080, 1920, 720 },
        { "keyboard of 320 px at ratio 1", { 0, 480, 800, 0, 480 }, 480, 800, 320 },
        { "pillarbox: bars at the sides change nothing", { 0, 400, 640, 0, 380 }, 720, 1280, 520 },
        { "letterbox: the bar below is covered first", { 0, 360, 700, 0, 600 }, 720, 1280, 140 },
        { "letterbox: a keyboard over the bar alone", { 0, 360, 700, 0, 680 }, 720, 1280, 0 },
        { "the page moved up under the keyboard", { 0, 360, 640, 100, 300 }, 720, 1280, 480 },
        { "the canvas moved up with the page", { -100, 360, 640, 0, 300 }, 720, 1280, 480 },
        { "the visible part lies below the screen", { 0, 360, 640, 700, 100 }, 720, 1280, 0 },
        { "all of the screen below the visible part", { 500, 360, 640, 0, 400 }, 720, 1280, 1280 },
        { "sub-pixel measures round to whole pixels", { 0, 360, 640, 0, 380.3 }, 720, 1280, 519 },
        { "an empty canvas", { 0, 0, 0, 0, 380 }, 720, 1280, 0 },
        { "an empty visual viewport", { 0, 360, 640, 0, 0 }, 720, 1280, 0 },
        { "no screen", { 0, 360, 640, 0, 380 }, 0, 0, 0 },
    };
    // In the letterbox cases a 640 px screen sits in a 700 px canvas with bars of 30, so it ends
    // at 670. Visible up to 600 leaves 70 covered, or 140 device pixels; visible up to 680 covers
    // only the bar.
    for (Case const& c : cases)
        EXPECT_DOUBLE_EQ(keyboard_inset(c.viewport, c.device_width, c.device_height), c.inset) << c.name;
}

} // namespace
} // namespace sp
