#include "side-pages/side_pages.h"

#include "side-pages/intro.h"

namespace starpick {

void register_side_pages_modules(sp::ClassRegistry& classes)
{
    classes.add("intro", [](sp::Runtime& rt) { return std::make_shared<Intro>(rt); });
}

} // namespace starpick
