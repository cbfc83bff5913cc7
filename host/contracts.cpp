/*
 * Links modules through the display tree and ties a scene's frame step to the stage's tick. Each
 * scene takes a key when built, and adding, removing and querying its registration all go by that
 * key. The finders accept a layer's bottom child only if it holds the marker child and has the
 * expected type.
 */
#include "host/contracts.h"

namespace starpick {

SkyScene::SkyScene()
{
    // Keys above every user-space address, so they never meet an object's key
    // (in the browser's 32-bit memory, addresses stay below 2 GiB).
    static sp::ListenerKey counter = sp::ListenerKey(1) << (sizeof(sp::ListenerKey) == 8 ? 62 : 31);
    // The counter is shared by all scenes: with 8-byte keys the first gets 2^62 + 2, the next 2^62
    // + 4.
    counter += 2;
    m_key = counter;
}

void registerOnFrame(sp::Stage& stage, SkyScene& scene)
{
    // SkyScene is no display object itself, so a scene that is not also one is left unregistered.
    auto* object = dynamic_cast<sp::DisplayObject*>(&scene);
    if (!object)
        return;
    std::weak_ptr<sp::DisplayObject> weak = object->weak_from_this();
    sp::ListenerKey key = scene.onFrameKey();
    sp::Stage* on = &stage;
    stage.on_enter_frame.add(key, [weak, key, on] {
        auto alive = weak.lock();
        auto* sky = dynamic_cast<SkyScene*>(alive.get());
        if (!sky) {
            on->on_enter_frame.remove(key); // the scene is gone: its registration goes too
            return;
        }
        sky->onFrame();
    });
}

void unregisterOnFrame(sp::Stage& stage, SkyScene& scene) { stage.on_enter_frame.remove(scene.onFrameKey()); }

bool isOnFrameRegistered(sp::Stage& stage, SkyScene& scene) { return stage.on_enter_frame.has(scene.onFrameKey()); }

SkyScene* sky_scene_in(sp::Container& bgLayer)
{
    auto* bottom = bgLayer.child_at(0);
    if (!bottom || !bottom->is_container() || !static_cast<sp::Container*>(bottom)->child_by_name("myClip"))
        return nullptr;
    return dynamic_cast<SkyScene*>(bottom);
}

BasketScreen* basket_screen_in(sp::Container& pageLayer)
{
    auto* bottom = pageLayer.child_at(0);
    if (!bottom || !bottom->is_container() || !static_cast<sp::Container*>(bottom)->child_by_name("starsBtn"))
        return nullptr;
    return dynamic_cast<BasketScreen*>(bottom);
}

} // namespace starpick
