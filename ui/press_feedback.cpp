/*
 * Shows a button's pressed picture through two linked listeners: one on the button, and a one-shot
 * one that each press adds to the stage to hide the picture again. Both hold the picture weakly,
 * so a dialog closed during a press is not kept alive by them.
 */
#include "ui/press_feedback.h"

#include <memory>

namespace starpick {

void attach_press_feedback(sp::Container& button, sp::Stage& stage)
{
    sp::DisplayObject* pressed = button.child_by_name(button_pressed);
    if (!pressed)
        return;
    pressed->visible = false;
    std::weak_ptr<sp::DisplayObject> weak_pressed = pressed->weak_from_this();
    std::weak_ptr<sp::DisplayObject> weak_stage = stage.weak_from_this();
    button.on_press.add(sp::key_of(pressed), [weak_pressed, weak_stage](sp::PointerEvent const&) {
        auto shown = weak_pressed.lock();
        auto on = std::dynamic_pointer_cast<sp::Stage>(weak_stage.lock());
        if (!shown || !on)
            return;
        shown->visible = true;
        // The release may come anywhere: the stage hears every release. The
        // listener takes itself off with its first call.
        auto key = std::make_shared<sp::ListenerKey>(0);
        // The key is known only once add returns, after the listener is built, so both share it
        // through a pointer. The stage is captured plainly because an owning pointer in its own
        // listener list would keep it alive.
        sp::Stage* stage_ptr = on.get();
        *key = on->on_release.add([weak_pressed, key, stage_ptr](sp::PointerEvent const&) {
            if (auto still = weak_pressed.lock())
                still->visible = false;
            stage_ptr->on_release.remove(*key);
        });
    });
}

} // namespace starpick
