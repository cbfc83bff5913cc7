#pragma once

#include "platform/device/native.h"

namespace sp {

// Activation and exit on the desktop. Window focus and minimising (or the
// automation's background and foreground) set the state; only changes reach
// on_activate and on_deactivate. The app starts active.
class DesktopLifecycle final : public AppLifecycle {
public:
    explicit DesktopLifecycle(EventLog& events)
        : m_events(&events)
    {
    }

    enum class State { Active, Inactive };
    // Moves to a state, telling the listeners when it changed.
    void set_state(State state);
    State state() const { return m_state; }

    // Emits "exit" and marks the app for ending (the main loop stops after the step).
    void request_exit() override;
    bool exit_requested() const { return m_exit_requested; }

private:
    EventLog* m_events;
    State m_state { State::Active };
    bool m_exit_requested { false };
};
} // namespace sp
