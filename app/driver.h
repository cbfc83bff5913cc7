#pragma once

#include "platform/display/text_field.h"

#include "platform/core/clock.h"
#include "platform/core/frame_pacer.h"

#include "app/device.h"
#include "app/script.h"

#include <cstdint>
#include <istream>
#include <optional>

struct SDL_Cursor;
union SDL_Event;

namespace starpick {

// Runs the emulated phone: paces frames, feeds input, and carries out
// automation commands.
//
// Wall clock: frame n is due n/30 s after the start; the driver ticks when a
// frame is due and, more than four frames behind, drops the backlog instead of
// fast-forwarding. Virtual clock: frames run as fast as possible, and before
// each tick the driver holds app time still while operations are in flight
// (requests, loads, file writes), running their posted work as it arrives,
// for at most 35 s of real time per tick.
//
// With a window, mouse buttons and motion are touch, text input goes to the
// focused field, Backspace deletes, Enter or Tab is the keyboard's action key,
// S and the arrow keys drive the accelerometer and window focus or minimising
// drives activation. While a script runs the window takes no input: only the
// script acts on the app.
class Driver {
public:
    Driver(DesktopDevice& device, ClockMode clock);
    ~Driver();
    Driver(Driver const&) = delete;
    Driver& operator=(Driver const&) = delete;

    // Runs until the window closes or the app asks to exit (or, with
    // `frames`, for that many frames). Returns the exit status.
    int run_free(std::optional<std::int64_t> frames);
    // Runs commands already read (a script file). Returns the exit status.
    int run_commands(std::vector<Command> const& commands);
    // Reads and runs commands one line at a time (standard input).
    int run_stream(std::istream& in);

    // Whether the app ended (exit asked, window closed).
    bool finished() const;

private:
    enum class Input { Take, Ignore };
    // One frame: events, the tick (when due), the window's redraw.
    void frame(Input input);
    // Lets `ms` of app time pass, ticking.
    void advance_ms(double ms);
    // Runs exactly one more tick, however the clock runs.
    void one_tick();
    // Virtual clock: waits for the operations in flight.
    void settle();
    void handle(SDL_Event const& event, Input input);
    void pump_events(Input input);
    void redraw();
    // Runs one command; false when the script must stop.
    bool execute(Command const& command);
    // The tree dump, to the event lines or the command's file.
    void dump(Command const& command);

    DesktopDevice& m_device;
    ClockMode m_clock;
    sp::SystemClock m_wall_clock;
    sp::FramePacer m_pacer; // frames by the wall clock
    bool m_window_closed { false };
    int m_status { exit_status::ok };
    int m_stalled_level { 0 };
    sp::Micros m_script_time { 0 }; // app time the waits so far add up to
    std::uint64_t m_last_redraw_us { 0 };
    bool m_hand_shown { false };
    bool m_text_input_on { false };
    sp::TextField const* m_ime_field { nullptr }; // the field the input method serves; compared only
    SDL_Cursor* m_hand { nullptr };
    SDL_Cursor* m_arrow { nullptr };
};

} // namespace starpick
