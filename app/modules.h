#pragma once

#include "host/app_shell.h"

#include <vector>

namespace starpick {

// Every subsystem's module classes, for install_app(): the update screen, the
// background scene, the side pages and the main screen.
std::vector<ModuleInstaller> app_modules();

} // namespace starpick
