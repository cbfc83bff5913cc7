#pragma once

#include "platform/runtime.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace starpick {

class Host;

// Registers every module class of the app with the runtime and puts the shell
// root, the Host, on the stage as the display root's first child. The Host then
// starts itself (layers, screen profile, device identifier, first loads).
Host& install_app(sp::Runtime& runtime);

// Registrations of the other subsystems' module classes, run by install_app().
// The app's entry point adds them before it installs the app (each subsystem
// offers its own register function), so the host depends on none of them.
std::vector<std::function<void(sp::ClassRegistry&)>>& module_installers();

// The Host on a stage where install_app() has run, or null.
Host* find_host(sp::Runtime& runtime);

// One line describing the Host's shared fields for the automation dump:
// "host Prefix=-720-1280 sw=720 sh=1280 oldSw=720 oldSh=1280 stage=720x1280 imei=... statusArr=1,1,0,0,0,1 isSetting=0
// isDemo=0"
std::string describe_host(sp::Runtime& runtime);

} // namespace starpick
