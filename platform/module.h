#pragma once

#include "platform/display/clip.h"

namespace sp {

class Runtime;

// The root of a module (a screen or clip loaded by path). Its code runs when it
// shows its first frame: if it is on the stage it inits at once, otherwise it
// inits when it is added to the stage. Init first registers for the removal
// from the stage, then does the module's own start work; the removal handler
// stops listening and drops what would keep running.
class Module : public Clip {
public:
    explicit Module(Runtime& runtime, int total_frames = 1);

    Runtime& runtime() const { return *m_runtime; }

protected:
    // The module's own start work, once on the stage.
    virtual void init() { }
    // The module left the stage.
    virtual void removed() { }
    // Runs `action` at `frame` in addition to the module script of frame 1.
    void set_script(int frame, std::function<void()> action);

private:
    void first_frame();
    Runtime* m_runtime;
    bool m_initialised { false };
};

} // namespace sp
