/*
 * Brings the main screen back by changing the Host's navigation, background and page layers in
 * place. Closing the menu is one step of that return and also works alone.
 */
#include "ui/menu_steps.h"

#include "host/contracts.h"
#include "host/host.h"
#include "platform/runtime.h"

namespace starpick {

void close_menu(Host& host)
{
    auto* menu = dynamic_cast<sp::Container*>(host.navContainer.child_at(0));
    if (!menu)
        return;
    if (auto* subBtns = menu->find("btn0/subBtns")) {
        // A fold still running would show the group again: it stops where it is.
        host.runtime().tweens().kill_tweens_of(*subBtns);
        subBtns->alpha = 0;
        subBtns->visible = false;
    }
    // The toggle must agree with the hidden group, or the button would still count as open.
    // MenuToggle is not a display type, so the cast crosses from the found object to that
    // interface.
    if (auto* setBtn = dynamic_cast<MenuToggle*>(menu->find("btn0/setBtn")))
        setBtn->fag = 0;
}

void return_to_main_screen(Host& host)
{
    host.navContainer.visible = true;
    close_menu(host);
    if (auto* sky = sky_scene_in(host.bgContainer))
        registerOnFrame(host.runtime().stage(), *sky);
    host.loadModule(host.pageContainer, "main" + host.Prefix);
}

} // namespace starpick
