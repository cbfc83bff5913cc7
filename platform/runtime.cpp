/*
 * Advances the app one frame at a time and owns what a frame needs: the schedulers, the assets and
 * library, and the display tree. Input gathers in a queue between ticks; tick() sets the new time,
 * passes the queue to the stage through dispatch() and then steps the schedulers. Members are
 * built from earlier ones, so their declaration order matters.
 */
#include "platform/runtime.h"

#include <cmath>
#include <cstdio>

namespace sp {

Runtime::Runtime(RuntimeOptions options, Random& random, Services services)
    : m_options(std::move(options))
    , m_random(&random)
    , m_services(m_null_services.fill(services))
    , m_assets(std::make_unique<Assets>(m_options.asset_dir))
    , m_library(std::make_unique<Library>(LibraryDeps {
          .assets = *m_assets,
          .classes = m_classes,
          .clips = m_clips,
          .make = [this](ClassRegistry::Factory const& factory) { return factory(*this); },
          .measurer = [this] { return m_measurer; },
      }))
    , m_stage(std::make_shared<Stage>(m_options.device_width, m_options.device_height))
{
}

Runtime::~Runtime()
{
    // The display tree goes first: its clips and timers unregister from the
    // schedulers, which are still alive.
    m_stage->remove_children();
    m_stage.reset();
}

void Runtime::tick()
{
    ++m_frame;
    // Derived from the frame number rather than summed, so rounding never adds up: frame 1 is at
    // 33,333 microseconds, frame 3 at exactly 100,000.
    Micros t = now();
    m_timers.set_now(t);
    m_tweens.set_now(t);
    m_stage->time_ms = ms_from_micros(t);

    m_loop.run_posted();

    // Swapping empties the queue first, so an event queued by a handler waits for the next tick
    // and cannot disturb this loop.
    std::vector<InputEvent> input;
    input.swap(m_input);
    for (auto& e : input)
        dispatch(e);

    m_timers.update(t);
    m_clips.advance_all();
    m_stage->on_enter_frame.emit();
    m_tweens.update(t);
    // Comes last so that it sees any focus change made earlier in the tick. A share of 0.4 on a
    // 1280-pixel screen gives an inset of 512.
    if (m_options.emulated_keyboard_share > 0) {
        double keyboard = std::round(m_options.emulated_keyboard_share * m_stage->device_height());
        m_stage->set_keyboard_inset(m_stage->focus() ? keyboard : 0);
    }
}

void Runtime::queue_input(InputEvent e) { m_input.push_back(std::move(e)); }

void Runtime::dispatch(InputEvent const& e)
{
    switch (e.kind) {
    case InputEvent::Kind::PointerDown:
        m_stage->pointer_down(e.device_point);
        break;
    case InputEvent::Kind::PointerMove:
        m_stage->pointer_move(e.device_point);
        break;
    case InputEvent::Kind::PointerUp:
        m_stage->pointer_up(e.device_point);
        break;
    case InputEvent::Kind::Text:
        m_stage->text_input(e.text);
        break;
    case InputEvent::Kind::Editing:
        m_stage->text_editing(e.text);
        break;
    case InputEvent::Kind::Backspace:
        m_stage->key_backspace();
        break;
    case InputEvent::Kind::Enter:
        m_stage->key_enter();
        break;
    }
}

void Runtime::debug(std::string const& message)
{
    if (debug_sink)
        debug_sink(message);
    else
        std::fprintf(stderr, "[debug] %s\n", message.c_str());
}

} // namespace sp
