/*
 * Queues the page's commands and answers them in order, advancing as far as it can whenever run()
 * is called. Each accepted line becomes a Pending entry with its steps; run() works on the front
 * entry until a step needs a tick or more app time, and answers once its steps are used up. An
 * input step is removed only by ticked(), which makes m_input_queued the link between the two.
 */
#include "app/page_commands.h"

#include "app/dump.h"
#include "host/app_shell.h"

#include <algorithm>

namespace starpick {

PageCommands::PageCommands(sp::Runtime& runtime, Device device, Answer answer)
    : m_runtime(runtime)
    , m_device(std::move(device))
    , m_answer(std::move(answer))
{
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
    // A blank line or comment is queued with no steps, so its empty answer still waits its turn
    // behind earlier commands.
    if (*parsed) {
        auto steps = steps_of(**parsed, m_device.width(), m_device.height());
        pending.steps.assign(steps.begin(), steps.end());
    }
    m_pending.push_back(std::move(pending));
    // What needs no frame (a dump, a blank line) is answered at once.
    run();
}

void PageCommands::run()
{
    sp::Runtime& runtime = m_runtime;
    while (!m_pending.empty()) {
        Pending& front = m_pending.front();
        if (front.steps.empty()) {
            // The entry leaves the queue before the answer goes out, so a callback that adds a
            // command does not find it there. `front` is invalid after the pop, hence the local
            // copies.
            int const id = front.id;
            std::string output = std::move(front.output);
            m_pending.pop_front();
            m_answer(id, true, output);
            continue;
        }
        Step const& step = front.steps.front();
        switch (step.kind) {
        case Step::Kind::Input:
            // run() can be called again before the tick; the flag keeps the same input from being
            // queued twice.
            if (!m_input_queued) {
                runtime.queue_input(step.input);
                m_input_queued = true;
            }
            return; // the next tick takes it
        case Step::Kind::Wait:
            // The deadline is set once, when the wait reaches the front. If the last wait ended at
            // 1100 ms and now() is still 1090, a 50 ms wait runs to 1150, not 1140.
            if (!m_wait_until) {
                // Waits add up exactly, whatever frames other commands took between them.
                m_script_time = std::max(m_script_time, runtime.now()) + sp::micros_from_ms(step.ms);
                m_wait_until = m_script_time;
            }
            if (sp::Runtime::frame_time(runtime.frame() + 1) <= *m_wait_until)
                return;
            m_wait_until.reset();
            break;
        case Step::Kind::Sample:
            m_device.inject(step.sample);
            break;
        case Step::Kind::Dump:
            front.output += describe_host(runtime) + "\n" + dump_display_tree(runtime.stage());
            break;
        case Step::Kind::Background:
            m_device.set_active(false);
            break;
        case Step::Kind::Foreground:
            m_device.set_active(true);
            break;
        case Step::Kind::Screenshot: // refused when the line came
        case Step::Kind::Quit: // a page cannot end
            break;
        }
        front.steps.pop_front();
    }
}

void PageCommands::ticked()
{
    // The flag is set only while the front step is the queued input, and add() appends at the
    // back, so front() exists and the right step is popped.
    if (m_input_queued) {
        m_input_queued = false;
        m_pending.front().steps.pop_front();
    }
}

} // namespace starpick
