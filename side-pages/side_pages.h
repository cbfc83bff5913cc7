#pragma once

#include "platform/assets/library.h"

namespace starpick {

// Registers the side-page module classes: the menu `nav`, the intro pages
// `intro`, the settings page `pages/p2_1`, the information pages `pages/p2_4`
// and `pages/p2_2`, and the demo `demo`.
void register_side_pages_modules(sp::ClassRegistry& classes);

} // namespace starpick
