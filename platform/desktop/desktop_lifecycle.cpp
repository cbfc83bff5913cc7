/*
 * Tracks whether the app is active and whether exit was requested, reporting only real changes.
 */
#include "platform/desktop/desktop_lifecycle.h"

namespace sp {

void DesktopLifecycle::set_state(State state)
{
    if (state == m_state)
        return;
    // Stored before emitting, so a listener that reads state() gets the new value.
    m_state = state;
    if (state == State::Active)
        on_activate.emit();
    else
        on_deactivate.emit();
}

void DesktopLifecycle::request_exit()
{
    if (m_exit_requested)
        return;
    m_exit_requested = true;
    m_events->line("exit");
}

} // namespace sp
