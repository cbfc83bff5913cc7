#include "app/modules.h"

#include "background/bg.h"
#include "host/app_shell.h"
#include "main/main_screen.h"
#include "side-pages/side_pages.h"
#include "update/update_screen.h"

namespace starpick {

void add_app_modules()
{
    auto& installers = module_installers();
    installers.clear();
    installers.push_back(register_update_modules);
    installers.push_back(register_background_modules);
    installers.push_back(register_side_pages_modules);
    installers.push_back(register_main_modules);
}

} // namespace starpick
