#pragma once

#include "platform/runtime.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace starpick {

class Host;

// Adds one subsystem's module classes to a registry: each subsystem offers its
// own (register_update_modules, register_background_modules, ...).
using ModuleInstaller = std::function<void(sp::ClassRegistry&)>;

// Registers the start-up modules and those of `installers` with the runtime,
// then puts the shell root, the Host, on the stage as the display root's first
// child. The Host then starts itself (layers, screen profile, device
// identifier, first loads). The caller names the subsystems, so the host
// depends on none of them. `server_url` is the content server's base address
// (scheme and host, no trailing slash), which the device running the app knows.
Host& install_app(sp::Runtime& runtime, std::string server_url, std::vector<ModuleInstaller> const& installers = {});

// One line describing the Host's shared fields for the automation dump:
// "host Prefix=-720-1280 sw=720 sh=1280 oldSw=720 oldSh=1280 stage=720x1280 imei=... statusArr=1,1,0,0,0,1 isSetting=0
// isDemo=0"
std::string describe_host(sp::Runtime& runtime);

} // namespace starpick
