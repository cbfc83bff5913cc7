#pragma once

#include "app/script.h"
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
// Automation commands (window.starpick.command) run in the order given, while
// the app goes on in real time and real input still reaches it: each pointer
// or text command takes its frame, `wait` lets the app time pass (waits add up
// exactly), `shake` spaces its samples 100 ms of app time apart, `dump`
// answers the display tree as the desktop prints it. A command's answer is
// the text the desktop prints for it (empty for most).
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
    // One piece of a command: a pointer or text input taking one frame, a wait
    // until an app time, or something done at once.
    struct Piece {
        enum class Kind { Input, Wait, Sample, Dump, Background, Foreground };
        Kind kind { Kind::Input };
        sp::InputEvent input { sp::InputEvent::Kind::PointerDown, {}, {} };
        double ms { 0 };
        sp::Acceleration sample {};
    };
    struct Pending {
        int id { 0 };
        std::deque<Piece> pieces;
        std::string output;
    };

    void handle(SDL_Event const& event);
    void follow_focus();
    // Runs what of the front command needs no frame; false when it waits for one.
    void run_instant();
    void tick();
    static std::deque<Piece> pieces_of(Command const& command, WebDevice& device);

    WebDevice& m_device;
    sp::SystemClock m_wall_clock;
    sp::FramePacer m_pacer;
    std::deque<Pending> m_pending {};
    // The front command's progress: its input waits for the next frame, or a
    // wait until this app time.
    bool m_input_queued { false };
    std::optional<sp::Micros> m_wait_until {};
    sp::Micros m_script_time { 0 };
    bool m_first_frame_told { false };
    sp::TextField const* m_focus { nullptr }; // compared only
    sp::Rect m_focus_rect {};
};

} // namespace starpick
