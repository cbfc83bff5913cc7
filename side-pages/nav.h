#pragma once

#include "platform/display/display_object.h"
#include "platform/module.h"
#include "ui/menu_steps.h"

#include <array>
#include <string>

namespace starpick {

class Host;

// The set button of the menu: an authored clip that carries the open/closed
// toggle `fag` other modules clear when they close the menu.
class SetButton final : public sp::Clip, public MenuToggle {
public:
    explicit SetButton(sp::ClipScheduler& clips)
        : sp::Clip(clips)
    {
    }
};

// The navigation menu `nav` (one layout per screen profile), alone in the
// navigation layer above the main screen: the set button `btn0/setBtn` folds
// the group `btn0/subBtns` of five entries in and out; an entry stops the main
// screen, hides the layer and loads its side page in place of the main screen.
class Nav final : public sp::Module {
public:
    explicit Nav(sp::Runtime& runtime);

    // The set button's alpha at rest and while a finger is down on it.
    static constexpr double restAlpha = 0.6;
    static constexpr double pressedAlpha = 1;
    // How long the group takes to fade in or out, in seconds.
    static constexpr double foldSeconds = 0.5;
    static constexpr int entryCount = 5;

    // The side page entry `id` opens, by its base name (the profile suffix follows).
    static std::string pageOf(unsigned id);

    // The set button (adopted from the layout at set-up) and the entries.
    SetButton* setBtn { nullptr };
    sp::Container* subBtns { nullptr };
    std::array<sp::DisplayObject*, entryCount> entries {};
    // Each entry's `id`, parallel to `entries`.
    std::array<unsigned, entryCount> ids { 0, 1, 2, 3, 4 };

    // A click on the set button: open or close the group.
    void onSetClick();
    // A click on an entry: leave the main screen for the entry's page.
    void onSubClick(unsigned id);

private:
    void init() override;
    void removed() override;
    void createSetBtn();
    void createSubBtns();
    void onSetPress();
    Host* host() const;
};

} // namespace starpick
