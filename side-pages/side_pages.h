#pragma once

#include "platform/assets/library.h"

namespace starpick {

// Registers the side-page module classes (for now the intro pages `intro`).
void register_side_pages_modules(sp::ClassRegistry& classes);

} // namespace starpick
