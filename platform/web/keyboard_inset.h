#pragma once

namespace sp {

// What the page measures of its viewports, in CSS pixels: the canvas's box
// and the visual viewport (the part of the page the user sees, which the
// on-screen keyboard shrinks), both in the layout viewport's coordinates.
struct PageViewport {
    double canvas_top { 0 };
    double canvas_width { 0 };
    double canvas_height { 0 };
    double visible_top { 0 }; // visualViewport.offsetTop
    double visible_height { 0 }; // visualViewport.height
};

// How many device pixels at the bottom of a device_width x device_height
// screen lie below the visible part of the page, with the screen scaled into
// the canvas as the page draws it (aspect kept, centred): the rows the
// on-screen keyboard covers. 0 when everything the app draws is visible or
// the measures are not usable (an empty canvas or viewport).
double keyboard_inset(PageViewport const& viewport, int device_width, int device_height);

} // namespace sp
