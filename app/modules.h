#pragma once

namespace starpick {

// Adds every subsystem's module classes to the installers the Host's
// install_app() runs: the update screen, the background scene, the side pages.
void add_app_modules();

} // namespace starpick
