/*
 * Drives the app from the browser page, one step for each browser frame. Page callbacks and SDL
 * events become queued input, accelerometer samples and lifecycle states; step then runs the ticks
 * that are due, with waiting commands before each, and redraws only if a tick ran. Two paths lay
 * the page's text input over a field, follow_focus after the ticks and touch_field at once, and
 * they share the remembered field, rectangle and key. The handlers keep references to the driver
 * and the runtime, so both must outlive the page's calls.
 */
#include "app/web_driver.h"

#include "platform/desktop/sdl_input.h"

#include <SDL.h>

#include <algorithm>

namespace starpick {

namespace {

constexpr std::int64_t max_frames_behind = 4;

} // namespace

// The pacer is built on the wall clock, so the clock member must stay declared before it.
WebDriver::WebDriver(WebDevice& device)
    : m_device(device)
    , m_pacer(m_wall_clock, sp::Runtime::frame_rate, max_frames_behind)
    , m_commands(device.runtime(),
          PageCommands::Device { [&device](sp::Acceleration const& sample) { device.accelerometer().inject(sample); },
              [&device](bool active) {
                  device.lifecycle().set_state(
                      active ? sp::DesktopLifecycle::State::Active : sp::DesktopLifecycle::State::Inactive);
              },
              [&device] { return device.device_width(); }, [&device] { return device.device_height(); } },
          [](int id, bool ok, std::string const& text) { sp::web_page::command_done(id, ok, text); })
{
    sp::web_page::Handlers handlers;
    sp::Runtime& runtime = m_device.runtime();
    handlers.motion = [this](sp::Acceleration const& sample) { m_device.accelerometer().inject(sample); };
    handlers.visibility = [this](bool visible) {
        m_device.lifecycle().set_state(
            visible ? sp::DesktopLifecycle::State::Active : sp::DesktopLifecycle::State::Inactive);
    };
    handlers.text = [&runtime](std::string const& text) {
        if (!text.empty())
            runtime.queue_input({ sp::InputEvent::Kind::Text, {}, text });
    };
    // Unlike text, an empty string is passed on, so the runtime learns that the composition has
    // become empty.
    handlers.editing = [&runtime](std::string const& text) {
        runtime.queue_input({ sp::InputEvent::Kind::Editing, {}, text });
    };
    handlers.backspace = [&runtime] { runtime.queue_input({ sp::InputEvent::Kind::Backspace, {}, {} }); };
    handlers.enter = [&runtime] { runtime.queue_input({ sp::InputEvent::Kind::Enter, {}, {} }); };
    handlers.touch_field = [this](double x, double y) { return touch_field(x, y); };
    // The inset is worked out at once and captured by value, so the posted task does not depend on
    // the viewport reference.
    handlers.viewport_change = [this, &runtime](sp::PageViewport const& viewport) {
        double inset = sp::keyboard_inset(viewport, m_device.device_width(), m_device.device_height());
        runtime.post([&runtime, inset] { runtime.stage().set_keyboard_inset(inset); });
    };
    handlers.command = [this](int id, std::string const& line) { command(id, line); };
    sp::web_page::set_handlers(std::move(handlers));
}

void WebDriver::command(int id, std::string const& line) { m_commands.add(id, line); }

void WebDriver::tick()
{
    sp::Runtime& runtime = m_device.runtime();
    // The samples are brought up to the time of the frame about to run: at frame 9, that of frame
    // 10.
    m_device.accelerometer().update(sp::Runtime::frame_time(runtime.frame() + 1));
    runtime.tick();
    m_commands.ticked();
}

void WebDriver::step()
{
    double const started = sp::web_page::now_ms();
    SDL_Event event;
    // Events are drained before the ticks, so the first due tick already finds their input queued.
    while (SDL_PollEvent(&event))
        handle(event);
    if (m_device.lifecycle().exit_requested()) {
        // A page cannot close itself: leaving the app loads it again.
        sp::web_page::reload();
        return;
    }
    sp::Runtime& runtime = m_device.runtime();
    // With the runtime at frame 10 and 12 due, two ticks run; with 10 due there is neither a tick
    // nor a redraw.
    std::int64_t const due = m_pacer.due(runtime.frame());
    bool const ticked = due > runtime.frame();
    while (runtime.frame() < due) {
        m_commands.run();
        tick();
    }
    // Runs once more so that commands can proceed after the last tick, or when none was due. What
    // they change without a tick is drawn with the next one.
    m_commands.run();
    follow_focus();
    if (ticked) {
        m_device.render();
        sp::web_page::frame_time(sp::web_page::now_ms() - started);
        if (!m_first_frame_told) {
            m_first_frame_told = true;
            sp::web_page::first_frame();
        }
    }
}

// With no focus the rectangle is empty and the key is Done, just as place_input stores them, so an
// unfocused stage compares equal and the page is not called again.
void WebDriver::follow_focus()
{
    sp::TextField const* focus = m_device.stage().focus();
    sp::Rect const area = sp::focused_field_area(m_device.stage()).value_or(sp::Rect {});
    sp::EnterKey const key = focus ? focus->enter_key : sp::EnterKey::Done;
    if (focus == m_focus && area.x == m_focus_rect.x && area.y == m_focus_rect.y && area.w == m_focus_rect.w
        && area.h == m_focus_rect.h && key == m_focus_key)
        return;
    place_input(focus, area, focus != m_focus);
}

bool WebDriver::touch_field(double x, double y)
{
    sp::Stage& stage = m_device.stage();
    // The point goes through the same screen fit as the pointer events in handle.
    sp::TextField* field = stage.input_field_at(m_device.screen().fit().to_device(x, y));
    if (!field)
        return false;
    // The touch's press gives the field the focus on the next tick; the input
    // is there already. Should the app not focus it after all, the next
    // follow_focus sees the difference and moves or hides the input.
    place_input(field, sp::field_area(stage, *field), field != m_focus);
    return true;
}

void WebDriver::place_input(sp::TextField const* field, sp::Rect const& area, bool fresh)
{
    m_focus = field;
    m_focus_rect = area;
    m_focus_key = field ? field->enter_key : sp::EnterKey::Done;
    // Width 0 stands for no field, so a real field is sent as at least 1 wide, even if its area is
    // narrower.
    sp::web_page::place_text_input(area.x, area.y, field ? std::max(area.w, 1.0) : 0, area.h, m_device.device_width(),
        m_device.device_height(), m_focus_key, fresh);
}

void WebDriver::handle(SDL_Event const& event)
{
    // The screen sees the event first, so a fit it changes is in force before the pointer position
    // is converted.
    m_device.screen().follow(event);
    // Touches and the mouse only: text comes from the overlaid input.
    if (auto taken = sp::input_from_sdl(event, m_device.screen().fit(), sp::SdlInputs::Pointer))
        m_device.runtime().queue_input(std::move(*taken));
}

} // namespace starpick
