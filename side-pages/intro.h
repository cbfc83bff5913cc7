#pragma once

#include "platform/anim/timer.h"
#include "platform/display/display_object.h"
#include "platform/module.h"

#include <memory>

namespace starpick {

// The intro pages `intro` (one layout per screen profile): three illustrated
// pages on one timeline, with the animations into them. The code stops the
// timeline on each page, moves it on by the advance timer or a swipe on `btn1`,
// and closes the intro by `close_btn` at any time or by a tap on the last page.
// At the first run (isSetting 0) closing loads the menu, the main screen and the
// background scene; from the menu (isSetting 1) it returns to the main screen.
class Intro final : public sp::Module {
public:
    explicit Intro(sp::Runtime& runtime);

    // Frames that carry code: the set-up, the three pages.
    static constexpr int setUpFrame = 1;
    static constexpr int page1Frame = 79;
    static constexpr int page2Frame = 189;
    static constexpr int page3Frame = 333;
    // The animations into pages 2 and 3 start on the frame after the page before.
    static constexpr int page2Start = page1Frame + 1;
    static constexpr int page3Start = page2Frame + 1;
    // How long pages 1 and 2 wait before they move on by themselves.
    static constexpr double advanceMs = 2000;
    // A release closer than this (stage units) to its press on page 3 is a tap.
    static constexpr double tapDistance = 5;

    // The advance timer: fires once per start, then stops itself.
    std::unique_ptr<sp::Timer> Tim {};
    // The pointer position at the last press on page 3.
    double oldX { 0 }, oldY { 0 };

    // A swipe on btn1: towards the left the next page, towards the right the previous one.
    void onSwipe(sp::SwipeEvent const& e);
    // Press and click anywhere while page 3 shows: a tap closes, a drag does not.
    void onStagePress(sp::PointerEvent const& e);
    void onStageClick(sp::PointerEvent const& e);
    // Closes the intro, once: stops everything and loads what comes after it.
    void closeIntro();
    bool closed() const { return m_closed; }

private:
    void removed() override;
    void setUp();
    void restOnPage();
    void awaitTap();
    void stopListening();

    bool m_closed { false };
};

} // namespace starpick
