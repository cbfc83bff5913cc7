/*
 * Turns wall-clock or virtual time into runtime ticks and feeds the app from SDL events or script
 * commands. run_free() calls frame() with input taken, while commands reach it through one_tick()
 * and advance_ms() with input ignored. frame() pumps the SDL events first; then the virtual clock
 * settles operations and ticks once, and the wall clock ticks up to the frame that is due or
 * sleeps. The loops that run frames stop once finished() is true, and m_status carries a failed
 * command's result to the exit status.
 */
#include "app/driver.h"

#include "app/dump.h"
#include "host/app_shell.h"
#include "platform/desktop/file_io.h"
#include "platform/desktop/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace starpick {

namespace {

constexpr std::int64_t max_frames_behind = 4;
constexpr sp::Micros settle_limit = 35'000'000;
// Limits drawing to about 30 redraws per real second, however many ticks run in that time.
constexpr std::uint64_t virtual_redraw_interval_us = 33'000;

// Microseconds on the steady clock since the first call, which itself returns about 0. Changes to
// the system's time of day do not move it.
std::uint64_t wall_us()
{
    static auto const start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

Driver::Driver(DesktopDevice& device, ClockMode clock)
    : m_device(device)
    , m_clock(clock)
    , m_pacer(m_wall_clock, sp::Runtime::frame_rate, max_frames_behind)
{
    // Without a window both cursors stay null, which is why later uses test them.
    if (m_device.window()) {
        m_hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        m_arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        // Text input is on by default on desktops; it follows the focus instead.
        SDL_StopTextInput();
    }
}

Driver::~Driver()
{
    if (m_hand)
        SDL_FreeCursor(m_hand);
    if (m_arrow)
        SDL_FreeCursor(m_arrow);
}

bool Driver::finished() const { return m_window_closed || m_device.lifecycle().exit_requested(); }

void Driver::settle()
{
    sp::Loop& loop = m_device.runtime().loop();
    // The stalled level is the number of operations given up on at an earlier time-out. It falls
    // as they finish, so newer ones are waited for again: with a level of 2, one finishing lowers
    // it to 1, and a new operation then makes 2 in flight, which is above the level.
    if (loop.operations_in_flight() < m_stalled_level)
        m_stalled_level = loop.operations_in_flight();
    if (loop.operations_in_flight() <= m_stalled_level)
        return;
    auto const deadline = wall_us() + settle_limit;
    while (loop.operations_in_flight() > m_stalled_level) {
        auto now = wall_us();
        if (now >= deadline) {
            std::fprintf(stderr, "virtual clock: %d operations still in flight after 35 s; app time goes on\n",
                loop.operations_in_flight());
            // Accepting the remaining count keeps the following ticks from each waiting another 35
            // s for the same operations.
            m_stalled_level = loop.operations_in_flight();
            return;
        }
        // Passing the time left, not the full limit, holds the whole wait to one deadline however
        // many tasks arrive.
        if (loop.wait_for_task(static_cast<sp::Micros>(deadline - now)))
            loop.run_posted();
    }
}

void Driver::redraw()
{
    if (!m_device.window())
        return;
    // Under the virtual clock frames come faster than a screen shows them.
    std::uint64_t now = wall_us();
    if (m_clock == ClockMode::Virtual && now - m_last_redraw_us < virtual_redraw_interval_us)
        return;
    m_last_redraw_us = now;
    m_device.render();
    m_device.device_services().update(SDL_GetTicks64());
}

void Driver::one_tick()
{
    sp::Runtime& runtime = m_device.runtime();
    // Under the wall clock a call to frame() may only sleep because nothing is due yet, so it is
    // repeated until the frame counter moves or the app ends.
    std::int64_t const before = runtime.frame();
    while (runtime.frame() == before && !finished())
        frame(Input::Ignore);
}

void Driver::frame(Input input)
{
    pump_events(input);
    if (finished())
        return;
    sp::Runtime& runtime = m_device.runtime();

    if (m_clock == ClockMode::Virtual) {
        settle();
        // The accelerometer gets the time of the frame about to run, one past the current count,
        // and must be updated before that frame's tick.
        m_device.accelerometer().update(sp::Runtime::frame_time(runtime.frame() + 1));
        runtime.tick();
        redraw();
        return;
    }

    // Too far behind, the pacer drops the backlog: app time goes on from now.
    std::int64_t due = m_pacer.due(runtime.frame());
    if (due > runtime.frame()) {
        // Catching up costs one redraw, not one per tick: at frame 10 with 13 due, three ticks run
        // and then the window is drawn once.
        while (runtime.frame() < due && !finished()) {
            m_device.accelerometer().update(sp::Runtime::frame_time(runtime.frame() + 1));
            runtime.tick();
        }
        redraw();
        return;
    }
    sp::Micros wait = m_pacer.wait(runtime.frame());
    // Rounds up to whole milliseconds so the sleep is not cut short of the due time: 12,300 us
    // becomes 13 ms. The minimum of 1 ms keeps the loop from spinning.
    SDL_Delay(static_cast<Uint32>(std::max<sp::Micros>(1, (wait + 999) / 1000)));
}

// Moves a running target forward and ticks through the frames at or before it, so the part of a
// wait that falls between frames is not lost. From time 0, two waits of 55 ms end at frame 1 (33
// ms) and frame 3 (100 ms). Counting the second wait from frame 1 would give 88 ms and stop at
// frame 2.
void Driver::advance_ms(double ms)
{
    sp::Runtime& runtime = m_device.runtime();
    // Waits add up exactly, whatever frames other commands took in between.
    m_script_time = std::max(m_script_time, runtime.now()) + sp::micros_from_ms(ms);
    while (sp::Runtime::frame_time(runtime.frame() + 1) <= m_script_time && !finished())
        frame(Input::Ignore);
}

void Driver::pump_events(Input input)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle(event, input);
    if (input == Input::Take && m_device.window()) {
        sp::Stage& stage = m_device.stage();
        bool want_text = stage.focus() != nullptr;
        // The field is compared as well as the flag, so focus moving straight from one field to
        // another also updates the input area.
        if (want_text != m_text_input_on || stage.focus() != m_ime_field) {
            m_text_input_on = want_text;
            m_ime_field = stage.focus();
            if (auto field = sp::focused_field_area(stage)) {
                // The input method's candidate window opens by the focused field.
                sp::Rect const r = m_device.screen().fit().to_window(*field);
                SDL_Rect area { int(r.x), int(r.y), int(r.w), int(r.h) };
                SDL_SetTextInputRect(&area);
                SDL_StartTextInput();
            } else {
                SDL_StopTextInput();
            }
        }
        bool hand = stage.wants_hand_cursor();
        if (hand != m_hand_shown && m_hand && m_arrow) {
            m_hand_shown = hand;
            SDL_SetCursor(hand ? m_hand : m_arrow);
        }
    }
}

void Driver::handle(SDL_Event const& event, Input input)
{
    // Closing the window counts even while input is ignored, so it can end a running script.
    if (event.type == SDL_QUIT) {
        m_window_closed = true;
        return;
    }
    // The screen follows the window even while a script runs.
    m_device.screen().follow(event);
    if (input == Input::Ignore)
        return;
    sp::Runtime& runtime = m_device.runtime();
    // Events that convert to app input are queued for the runtime and go no further; the switch
    // below sees only the rest.
    if (auto taken = sp::input_from_sdl(event, m_device.screen().fit(), sp::SdlInputs::PointerAndKeys)) {
        runtime.queue_input(std::move(*taken));
        return;
    }
    switch (event.type) {
    case SDL_KEYDOWN:
        if (m_text_input_on && event.key.keysym.sym == SDLK_v && (event.key.keysym.mod & (KMOD_CTRL | KMOD_GUI))) {
            // Pasted text goes in as typed text, so the field's allowed characters apply to it.
            if (char* pasted = SDL_GetClipboardText()) {
                // SDL returns an allocated string, empty when there is no text to paste. An empty
                // one is not queued, but it is still freed.
                if (*pasted)
                    runtime.queue_input({ sp::InputEvent::Kind::Text, {}, pasted });
                SDL_free(pasted);
            }
        } else if (!event.key.repeat && !m_text_input_on) {
            // Keys drive the accelerometer only while no text is being typed, and a held key
            // counts as one press because repeats are left out.
            m_device.accelerometer().key_down(event.key.keysym.sym, runtime.now());
        }
        break;
    case SDL_KEYUP:
        if (!m_text_input_on)
            m_device.accelerometer().key_up(event.key.keysym.sym, runtime.now());
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            m_device.lifecycle().set_state(sp::DesktopLifecycle::State::Inactive);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
            m_device.lifecycle().set_state(sp::DesktopLifecycle::State::Active);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

int Driver::run_free(std::optional<std::int64_t> frames)
{
    sp::Runtime& runtime = m_device.runtime();
    // The limit is compared with the runtime's own frame counter, so ticks taken before this call
    // count towards it.
    while (!finished() && (!frames || runtime.frame() < *frames))
        frame(Input::Take);
    return m_status;
}

bool Driver::execute(Command const& c)
{
    sp::Runtime& runtime = m_device.runtime();
    for (Step const& step : steps_of(c, runtime.stage().device_width(), runtime.stage().device_height())) {
        switch (step.kind) {
        case Step::Kind::Input:
            // The tick after each queued input lets the next step see its effect.
            runtime.queue_input(step.input);
            one_tick();
            break;
        case Step::Kind::Wait:
            advance_ms(step.ms);
            break;
        case Step::Kind::Sample:
            // Samples and lifecycle changes run no tick themselves; app time moves on with a later
            // input or wait step.
            m_device.accelerometer().inject(step.sample);
            break;
        case Step::Kind::Background:
            m_device.lifecycle().set_state(sp::DesktopLifecycle::State::Inactive);
            break;
        case Step::Kind::Foreground:
            m_device.lifecycle().set_state(sp::DesktopLifecycle::State::Active);
            break;
        case Step::Kind::Dump:
            dump(c);
            break;
        case Step::Kind::Screenshot:
            if (auto shot = m_device.screenshot(c.text); !shot) {
                std::fprintf(stderr, "script line %d: %s\n", c.line, shot.error().message.c_str());
                // A failed screenshot or dump sets the exit status, but the script goes on.
                m_status = exit_status::failure;
            }
            break;
        case Step::Kind::Quit:
            return false;
        }
    }
    return !finished();
}

void Driver::dump(Command const& c)
{
    sp::Runtime& runtime = m_device.runtime();
    std::string text = describe_host(runtime) + "\n" + dump_display_tree(runtime.stage());
    if (c.text.empty()) {
        std::size_t at = 0;
        // This loop needs the text to end in a newline, as the host line and each object's line
        // do. Without one, find() would return npos, `at` would wrap to 0 and the output would
        // start over.
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            m_device.events().line(text.substr(at, end - at));
            at = end + 1;
        }
    } else if (auto written = sp::write_file_atomically(c.text, text); !written) {
        std::fprintf(stderr, "script line %d: dump: %s\n", c.line, written.error().message.c_str());
        m_status = exit_status::failure;
    }
}

int Driver::run_commands(std::vector<Command> const& commands)
{
    for (auto const& c : commands) {
        if (!execute(c))
            break;
    }
    return m_status;
}

int Driver::run_stream(std::istream& in)
{
    std::string line;
    int line_number = 0;
    // No frames run while getline() waits for the next command.
    while (!finished() && std::getline(in, line)) {
        auto parsed = parse_command(line, ++line_number);
        if (!parsed) {
            std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
            // A line that does not parse ends the run at once with the usage status, whatever
            // m_status holds.
            return exit_status::usage;
        }
        // A parsed result can hold no command; such a line is passed over.
        if (*parsed && !execute(**parsed))
            break;
    }
    return m_status;
}

} // namespace starpick
