#include "app/page_commands.h"

#include "app/dump.h"
#include "host/app_shell.h"
#include "platform/display/gestures.h"

#include <algorithm>

namespace starpick {

PageCommands::PageCommands(sp::Runtime& runtime, Device device, Answer answer)
    : m_runtime(runtime)
    , m_device(std::move(device))
    , m_answer(std::move(answer))
{
}

std::deque<PageCommands::Piece> PageCommands::pieces_of(Command const& c) const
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
        auto path = sp::swipe_path(m_device.width(), m_device.height(), c.direction);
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

void PageCommands::add(int id, std::string const& line)
{
    auto parsed = parse_command(line, 1);
    if (!parsed) {
        m_answer(id, false, parsed.error().message);
        return;
    }
    if (*parsed && (*parsed)->kind == Command::Kind::Screenshot) {
        m_answer(id, false, "screenshot: the page takes no screenshots (the browser does)");
        return;
    }
    Pending pending;
    pending.id = id;
    if (*parsed)
        pending.pieces = pieces_of(**parsed);
    m_pending.push_back(std::move(pending));
    // What needs no frame (a dump, a blank line) is answered at once.
    run();
}

void PageCommands::run()
{
    sp::Runtime& runtime = m_runtime;
    while (!m_pending.empty()) {
        Pending& front = m_pending.front();
        if (front.pieces.empty()) {
            int const id = front.id;
            std::string output = std::move(front.output);
            m_pending.pop_front();
            m_answer(id, true, output);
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
            m_device.inject(piece.sample);
            break;
        case Piece::Kind::Dump:
            front.output += describe_host(runtime) + "\n" + dump_display_tree(runtime.stage());
            break;
        case Piece::Kind::Background:
            m_device.set_active(false);
            break;
        case Piece::Kind::Foreground:
            m_device.set_active(true);
            break;
        }
        front.pieces.pop_front();
    }
}

void PageCommands::ticked()
{
    if (m_input_queued) {
        m_input_queued = false;
        m_pending.front().pieces.pop_front();
    }
}

} // namespace starpick
