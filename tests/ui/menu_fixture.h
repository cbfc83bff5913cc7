#pragma once

// A navigation menu as the navigation layer holds it, for the tests of the
// steps that close it (tests/ui/) and of the screens that use them.

#include "ui/menu_steps.h"

#include <memory>

namespace starpick::test {

// `btn0` holding the set button (with the open/closed toggle, as a plain
// container, or not at all) and the open group of sub-buttons `subBtns`.
struct Menu {
    struct Toggle final : sp::Container, MenuToggle { };
    enum class SetButtonKind { Toggle, Plain, Missing };

    explicit Menu(SetButtonKind kind = SetButtonKind::Toggle)
    {
        root = std::make_shared<sp::Container>();
        auto btn0 = std::make_shared<sp::Container>();
        btn0->name = "btn0";
        if (kind == SetButtonKind::Toggle) {
            auto set = std::make_shared<Toggle>();
            set->fag = 1;
            toggle = set.get();
            set->name = "setBtn";
            btn0->add_child(set);
        } else if (kind == SetButtonKind::Plain) {
            auto set = std::make_shared<sp::Container>();
            set->name = "setBtn";
            btn0->add_child(set);
        }
        auto sub = std::make_shared<sp::Container>();
        sub->name = "subBtns";
        subBtns = sub.get();
        btn0->add_child(sub);
        root->add_child(btn0);
    }

    std::shared_ptr<sp::Container> root;
    Toggle* toggle { nullptr };
    sp::Container* subBtns { nullptr };
};

} // namespace starpick::test
