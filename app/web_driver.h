#pragma once

#include "app/page_commands.h"
#include "app/web_device.h"
#include "platform/core/clock.h"
#include "platform/core/frame_pacer.h"

#include <deque>
#include <optional>
#include <string>

union SDL_Event;

namespace starpick {

// Runs the phone in the page: one step per browser frame, never blocking.
// Frames follow the wall clock (frame n is due n/30 s after the start; more
// than four frames behind, as when the page was hidden, the backlog is
// dropped). Touches and the mouse are the pointer; text comes from the
// overlaid input, motion from the page's devicemotion events, the page
// hidden or shown deactivates and activates the app.
//
// Automation commands (window.starpick.command, PageCommands) run in the
// order given, while the app goes on in real time and real input still
// reaches it.
class WebDriver {
public:
    explicit WebDriver(WebDevice& device);
    WebDriver(WebDriver const&) = delete;
    WebDriver& operator=(WebDriver const&) = delete;

    // One browser frame: events, the due ticks, the commands, the redraw.
    void step();
    // Queues an automation command line; its answer goes to the page under `id`.
    void command(int id, std::string const& line);

private:
    void handle(SDL_Event const& event);
    // Lays the page's input over the focused field when the focus or its
    // place changed, or hides it.
    void follow_focus();
    // A touch ended at a canvas point (CSS pixels): if it lands on a text
    // field, the input goes over it and is focused at once (see Handlers).
    bool touch_field(double x, double y);
    void place_input(sp::TextField const* field, sp::Rect const& area, bool fresh);
    // One tick, with the accelerometer's due samples first.
    void tick();

    WebDevice& m_device;
    sp::SystemClock m_wall_clock;
    sp::FramePacer m_pacer;
    PageCommands m_commands;
    bool m_first_frame_told { false };
    // Where the input was last laid: over which field (compared only), its
    // rectangle and its action key.
    sp::TextField const* m_focus { nullptr };
    sp::Rect m_focus_rect {};
    sp::EnterKey m_focus_key { sp::EnterKey::Done };
};

} // namespace starpick
