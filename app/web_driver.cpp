#include "app/web_driver.h"

#include "app/dump.h"
#include "host/app_shell.h"
#include "platform/display/gestures.h"

#include <SDL.h>

#include <algorithm>

namespace starpick {

namespace {

constexpr std::int64_t max_frames_behind = 4;

} // namespace

WebDriver::WebDriver(WebDevice& device)
    : m_device(device)
    , m_pacer(m_wall_clock, sp::Runtime::frame_rate, max_frames_behind)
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
    handlers.editing = [&runtime](std::string const& text) {
        runtime.queue_input({ sp::InputEvent::Kind::Editing, {}, text });
    };
    handlers.backspace = [&runtime] { runtime.queue_input({ sp::InputEvent::Kind::Backspace, {}, {} }); };
    handlers.command = [this](int id, std::string const& line) { command(id, line); };
    sp::web_page::set_handlers(std::move(handlers));
}

std::deque<WebDriver::Piece> WebDriver::pieces_of(Command const& c, WebDevice& device)
{
    using Kind = Command::Kind;
    std::deque<Piece> pieces;
    auto input = [&](sp::InputEvent::Kind kind, sp::Point p, std::string text = {}) {
        Piece piece;
        piece.kind = Piece::Kind::Input;
        piece.input = { kind, p, std::move(text) };
        pieces.push_back(std::move(piece));
    };
    auto wait = [&](double ms) {
        Piece piece;
        piece.kind = Piece::Kind::Wait;
        piece.ms = ms;
        pieces.push_back(piece);
    };
    auto just = [&](Piece::Kind kind) {
        Piece piece;
        piece.kind = kind;
        pieces.push_back(piece);
    };
    switch (c.kind) {
    case Kind::Wait:
        wait(c.ms);
        break;
    case Kind::Tap:
        input(sp::InputEvent::Kind::PointerDown, c.point);
        input(sp::InputEvent::Kind::PointerUp, c.point);
        break;
    case Kind::Press:
        input(sp::InputEvent::Kind::PointerDown, c.point);
        break;
    case Kind::Move:
        input(sp::InputEvent::Kind::PointerMove, c.point);
        break;
    case Kind::Release:
        input(sp::InputEvent::Kind::PointerUp, c.point);
        break;
    case Kind::Swipe: {
        auto path = sp::swipe_path(device.device_width(), device.device_height(), c.direction);
        input(sp::InputEvent::Kind::PointerDown, path.front());
        for (std::size_t i = 1; i < path.size(); ++i)
            input(sp::InputEvent::Kind::PointerMove, path[i]);
        input(sp::InputEvent::Kind::PointerUp, path.back());
        break;
    }
    case Kind::Type:
        input(sp::InputEvent::Kind::Text, {}, c.text);
        break;
    case Kind::Dump:
        just(Piece::Kind::Dump);
        break;
    case Kind::Background:
        just(Piece::Kind::Background);
        break;
    case Kind::Foreground:
        just(Piece::Kind::Foreground);
        break;
    case Kind::Accel: {
        Piece piece;
        piece.kind = Piece::Kind::Sample;
        piece.sample = c.acceleration;
        pieces.push_back(piece);
        break;
    }
    case Kind::Shake:
        for (auto const& sample : shake_samples(c.g)) {
            Piece piece;
            piece.kind = Piece::Kind::Sample;
            piece.sample = sample;
            pieces.push_back(piece);
            wait(100);
        }
        break;
    case Kind::Screenshot:
    case Kind::Quit:
        break;
    }
    return pieces;
}

void WebDriver::command(int id, std::string const& line)
{
    auto parsed = parse_command(line, 1);
    if (!parsed) {
        sp::web_page::command_done(id, false, parsed.error().message);
        return;
    }
    if (*parsed && (*parsed)->kind == Command::Kind::Screenshot) {
        sp::web_page::command_done(id, false, "screenshot: the page takes no screenshots (the browser does)");
        return;
    }
    Pending pending;
    pending.id = id;
    if (*parsed)
        pending.pieces = pieces_of(**parsed, m_device);
    m_pending.push_back(std::move(pending));
    // What needs no frame (a dump, a blank line) is answered at once.
    run_instant();
}

void WebDriver::run_instant()
{
    sp::Runtime& runtime = m_device.runtime();
    while (!m_pending.empty()) {
        Pending& front = m_pending.front();
        if (front.pieces.empty()) {
            int const id = front.id;
            std::string output = std::move(front.output);
            m_pending.pop_front();
            sp::web_page::command_done(id, true, output);
            continue;
        }
        Piece& piece = front.pieces.front();
        switch (piece.kind) {
        case Piece::Kind::Input:
            if (!m_input_queued) {
                runtime.queue_input(piece.input);
                m_input_queued = true;
            }
            return; // the next tick takes it
        case Piece::Kind::Wait:
            if (!m_wait_until) {
                // Waits add up exactly, whatever frames other commands took between them.
                m_script_time = std::max(m_script_time, runtime.now()) + sp::micros_from_ms(piece.ms);
                m_wait_until = m_script_time;
            }
            if (sp::Runtime::frame_time(runtime.frame() + 1) <= *m_wait_until)
                return;
            m_wait_until.reset();
            break;
        case Piece::Kind::Sample:
            m_device.accelerometer().inject(piece.sample);
            break;
        case Piece::Kind::Dump:
            front.output += describe_host(runtime) + "\n" + dump_display_tree(runtime.stage());
            break;
        case Piece::Kind::Background:
            m_device.lifecycle().set_state(sp::DesktopLifecycle::State::Inactive);
            break;
        case Piece::Kind::Foreground:
            m_device.lifecycle().set_state(sp::DesktopLifecycle::State::Active);
            break;
        }
        front.pieces.pop_front();
    }
}

void WebDriver::tick()
{
    sp::Runtime& runtime = m_device.runtime();
    m_device.accelerometer().update(sp::Runtime::frame_time(runtime.frame() + 1));
    runtime.tick();
    if (m_input_queued) {
        m_input_queued = false;
        m_pending.front().pieces.pop_front();
    }
}

void WebDriver::step()
{
    double const started = sp::web_page::now_ms();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle(event);
    if (m_device.lifecycle().exit_requested()) {
        // A page cannot close itself: leaving the app loads it again.
        sp::web_page::reload();
        return;
    }
    sp::Runtime& runtime = m_device.runtime();
    std::int64_t const due = m_pacer.due(runtime.frame());
    bool const ticked = due > runtime.frame();
    while (runtime.frame() < due) {
        run_instant();
        tick();
    }
    run_instant();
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

void WebDriver::follow_focus()
{
    sp::Stage& stage = m_device.stage();
    sp::TextField const* focus = stage.focus();
    sp::Rect area {};
    if (focus) {
        sp::Rect r = focus->bounds_in(nullptr);
        sp::Matrix to_device = stage.stage_to_device();
        sp::Point top_left = to_device.apply(sp::Point { r.x, r.y });
        sp::Point bottom_right = to_device.apply(sp::Point { r.x + r.w, r.y + r.h });
        area = { top_left.x, top_left.y, bottom_right.x - top_left.x, bottom_right.y - top_left.y };
    }
    if (focus == m_focus && area.x == m_focus_rect.x && area.y == m_focus_rect.y && area.w == m_focus_rect.w
        && area.h == m_focus_rect.h)
        return;
    m_focus = focus;
    m_focus_rect = area;
    sp::web_page::place_text_input(
        area.x, area.y, focus ? std::max(area.w, 1.0) : 0, area.h, m_device.device_width(), m_device.device_height());
}

void WebDriver::handle(SDL_Event const& event)
{
    sp::Runtime& runtime = m_device.runtime();
    auto pointer = [&](sp::InputEvent::Kind kind, int x, int y) {
        runtime.queue_input({ kind, { double(x), double(y) }, {} });
    };
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
            pointer(sp::InputEvent::Kind::PointerDown, event.button.x, event.button.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT)
            pointer(sp::InputEvent::Kind::PointerUp, event.button.x, event.button.y);
        break;
    case SDL_MOUSEMOTION:
        pointer(sp::InputEvent::Kind::PointerMove, event.motion.x, event.motion.y);
        break;
    default:
        break;
    }
}

} // namespace starpick
