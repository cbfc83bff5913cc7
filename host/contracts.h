#pragma once

#include "platform/display/display_object.h"
#include "platform/display/stage.h"

#include <string>

namespace starpick {

// What modules offer each other through the display tree. A module finds its
// peer as a layer's bottom child and checks the named child that marks it
// (`myClip` for the background scene, `starsBtn` for the main screen) before it
// uses it.

// The background scene: its per-frame step moves the stars.
class SkyScene {
public:
    SkyScene();
    virtual ~SkyScene() = default;
    virtual void onFrame() = 0;
    // The key of this scene's per-frame registration (unique per scene, never reused).
    sp::ListenerKey onFrameKey() const { return m_key; }

private:
    sp::ListenerKey m_key;
};

// The splash: told by the update screen that start-up may go on.
class SplashScreen {
public:
    virtual ~SplashScreen() = default;
    virtual void removeIndex() = 0;
};

// The main screen: its basket refresh, and leaving its sky before a side page
// replaces it (timer, shake listening, background tick, meteors, mascot stopped).
class BasketScreen {
public:
    virtual ~BasketScreen() = default;
    virtual void getInfosXML(std::string const& url, unsigned mode) = 0;
    virtual void stopModeAction() = 0;
};

// Puts the scene's onFrame on the stage's per-frame tick; registering it again
// keeps one registration.
void registerOnFrame(sp::Stage& stage, SkyScene& scene);
// Takes it off; taking it off when it is not there does nothing.
void unregisterOnFrame(sp::Stage& stage, SkyScene& scene);
bool isOnFrameRegistered(sp::Stage& stage, SkyScene& scene);

// The background scene at the bottom of a background layer, or null (the
// splash, an empty layer).
SkyScene* sky_scene_in(sp::Container& bgLayer);
// The main screen at the bottom of a page layer, or null.
BasketScreen* basket_screen_in(sp::Container& pageLayer);

} // namespace starpick
