/*
 * Ties module names to factories, each of which builds a new module on the runtime it is handed.
 * The page names must match the base names the menu's entries load, or an entry would find no
 * class here.
 */
#include "side-pages/side_pages.h"

#include "side-pages/demo.h"
#include "side-pages/info_page.h"
#include "side-pages/intro.h"
#include "side-pages/nav.h"
#include "side-pages/settings_page.h"

namespace starpick {

void register_side_pages_modules(sp::ClassRegistry& classes)
{
    classes.add("nav", [](sp::Runtime& rt) { return std::make_shared<Nav>(rt); });
    classes.add("intro", [](sp::Runtime& rt) { return std::make_shared<Intro>(rt); });
    classes.add("pages/p2_1", [](sp::Runtime& rt) { return std::make_shared<SettingsPage>(rt); });
    // One class serves both information pages; the kind passed here decides whether set-up hooks
    // the text drag.
    classes.add(
        "pages/p2_4", [](sp::Runtime& rt) { return std::make_shared<InfoPage>(rt, InfoPage::Kind::Scrolling); });
    classes.add("pages/p2_2", [](sp::Runtime& rt) { return std::make_shared<InfoPage>(rt, InfoPage::Kind::Static); });
    classes.add("demo", [](sp::Runtime& rt) { return std::make_shared<Demo>(rt); });
}

} // namespace starpick
