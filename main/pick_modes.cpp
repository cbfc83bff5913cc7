// Pausing and resuming the sky around a catch, and leaving it for the basket
// panel or a side page and coming back.

#include "host/contracts.h"
#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"

namespace starpick {

void MainScreen::stopModeAction1()
{
    bg->visible = false;
    if (auto* sky = sky_scene_in(host().bgContainer))
        unregisterOnFrame(runtime().stage(), *sky);
}

void MainScreen::stopModeAction()
{
    bg->visible = false;
    if (auto* sky = sky_scene_in(host().bgContainer))
        unregisterOnFrame(runtime().stage(), *sky);
    // A toast on screen stays until the tip layer is next cleared.
    if (auto* toast = host().tipContainer.child_by_name("autoTip"))
        runtime().tweens().kill_tweens_of(*toast);
}

void MainScreen::startModeAction1()
{
    bg->visible = true;
    if (auto* sky = sky_scene_in(host().bgContainer))
        registerOnFrame(runtime().stage(), *sky);
    sp::Container& nav = host().navContainer;
    nav.alpha = 1;
    nav.visible = true;
    starManContainer->visible = true;
    bagBtn->visible = true;
}

void MainScreen::startModeAction()
{
    startModeAction1();
    autoMode = 1;
}

} // namespace starpick
