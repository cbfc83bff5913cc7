/*
 * Lists the four subsystems' register functions for install_app(), in the order update,
 * background, side pages, main.
 */
#include "app/modules.h"

#include "background/bg.h"
#include "main/main_screen.h"
#include "side-pages/side_pages.h"
#include "update/update_screen.h"

namespace starpick {

std::vector<ModuleInstaller> app_modules()
{
    return { register_update_modules, register_background_modules, register_side_pages_modules, register_main_modules };
}

} // namespace starpick
