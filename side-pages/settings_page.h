#pragma once

#include "platform/display/clip.h"
#include "platform/module.h"

#include <array>

namespace starpick {

class Host;

// The settings page `pages/p2_1` (one layout per screen profile): four rows
// with a switch each for the settings rock, sound, vibrate and sensitive, and a
// back button. Each switch click flips its setting and saves the whole file;
// the back button returns to a fresh main screen, which reads the new values.
class SettingsPage final : public sp::Module {
public:
    explicit SettingsPage(sp::Runtime& runtime);

    static constexpr int rowCount = 4;
    // A switch's `fag`: its shown state, also its frame.
    static constexpr unsigned off = 1;
    static constexpr unsigned on = 2;

    // One row's switch: the two-frame clip `allMc/btn<id>/btn`, its row number
    // `id` (1 to 4, the settings index + 1) and its state `fag`.
    struct Switch {
        sp::Clip* btn { nullptr };
        unsigned id { 0 };
        unsigned fag { off };
    };
    std::array<Switch, rowCount> switches {};
    sp::DisplayObject* backBtn { nullptr };

    // A click on the switch of row `id`: flip it, store 1 or 0, save.
    void onSwitchClick(unsigned id);
    // The back button: stop listening and return to the main screen.
    void onBack();

private:
    void init() override;
    void removed() override;
    void stopListening();
    Host* host() const;
};

} // namespace starpick
