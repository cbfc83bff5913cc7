// Pausing and resuming the sky around a catch, and leaving it for the basket
// panel or a side page and coming back.

#include "host/contracts.h"
#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"

namespace starpick {

void MainScreen::stillSky()
{
    bg->visible = false;
    if (autoTimer)
        autoTimer->stop();
    stopListening();
    if (auto* sky = sky_scene_in(host().bgContainer))
        unregisterOnFrame(runtime().stage(), *sky);
}

void MainScreen::stopModeAction1()
{
    stillSky();
    removeMeteors();
}

void MainScreen::stopModeAction()
{
    m_leftSky = true;
    stillSky();
    for (auto const& meteor : meteorContainer->children())
        runtime().tweens().kill_tweens_of(*meteor);
    // A toast on screen stays until the tip layer is next cleared.
    if (auto* toast = host().tipContainer.child_by_name("autoTip"))
        runtime().tweens().kill_tweens_of(*toast);
    meteorContainer->remove_children();
    if (starManContainer->num_children() > 0) {
        stopHeldMascot();
        starManContainer->remove_children();
    }
    landThrownStars();
}

void MainScreen::startModeAction1()
{
    bg->visible = true;
    if (autoTimer) {
        autoTimer->stop();
        autoTimer->start();
    }
    if (host().statusArr[setting::rock].equals_one())
        listenToAccelerometer();
    if (auto* sky = sky_scene_in(host().bgContainer))
        registerOnFrame(runtime().stage(), *sky);
    createMeteor();
    sp::Container& nav = host().navContainer;
    nav.alpha = 1;
    nav.visible = true;
    starManContainer->visible = true;
    bagBtn->visible = true;
}

void MainScreen::startModeAction()
{
    m_leftSky = false;
    startModeAction1();
    autoMode = 1;
    createStarMan(randomIdleCode());
}

} // namespace starpick
