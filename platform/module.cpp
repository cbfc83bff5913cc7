/*
 * Starts a module once: frame 1 calls first_frame(), which runs init() at once on the stage or
 * leaves a one-shot handler to do so on arrival. m_initialised stays set after removal, so adding
 * the module again does not repeat init().
 */
#include "platform/module.h"

#include "platform/runtime.h"

namespace sp {

Module::Module(Runtime& runtime, int total_frames)
    : Clip(runtime.clips(), total_frames)
    , m_runtime(&runtime)
{
    set_frame_action(1, [this] { first_frame(); });
}

void Module::set_script(int frame, std::function<void()> action)
{
    if (frame != 1) {
        set_frame_action(frame, std::move(action));
        return;
    }
    // Frame 1 keeps the lifecycle step; the module's own frame-1 work follows it.
    set_frame_action(1, [this, action = std::move(action)] {
        first_frame();
        if (action)
            action();
    });
}

void Module::first_frame()
{
    // The handler test stops a second pass of frame 1 from queueing another start while the module
    // waits off stage.
    if (m_initialised || on_added_to_stage.has(key_of(this)))
        return;
    auto start = [this] {
        m_initialised = true;
        on_removed_from_stage.add(key_of(this), [this] {
            on_removed_from_stage.remove(key_of(this));
            removed();
        });
        init();
    };
    if (on_stage()) {
        start();
        return;
    }
    on_added_to_stage.add(key_of(this), [this, start] {
        on_added_to_stage.remove(key_of(this));
        start();
    });
}

} // namespace sp
