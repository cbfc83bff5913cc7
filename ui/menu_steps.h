#pragma once

namespace starpick {

class Host;

// The open/closed toggle a control carries: the navigation menu's set button
// implements it, and other modules set it to 0 when they close the menu.
class MenuToggle {
public:
    virtual ~MenuToggle() = default;
    // 0 = closed (the sub-buttons hidden), 1 = open.
    unsigned fag { 0 };
};

// Closes the navigation menu at once (no tween): on the navigation layer's
// first child, `btn0/subBtns` is hidden at alpha 0 and the set button
// `btn0/setBtn` is marked closed. A layer without a menu is left alone.
void close_menu(Host& host);

// Leaves a side page for the main screen: shows the navigation layer, closes
// the menu, puts the background scene's per-frame step back on the tick, and
// loads the profile's main screen into the page layer in place of the page.
void return_to_main_screen(Host& host);

} // namespace starpick
