/*
 * Shows four stored settings as two-frame switches and writes each change back at once. Set-up
 * copies the host's values into the switches; from then on a click flips the switch's own state,
 * updates the host's array and has the host write its data. Going back and being removed both drop
 * the click listeners.
 */
#include "side-pages/settings_page.h"

#include "host/host.h"
#include "platform/runtime.h"
#include "ui/menu_steps.h"

namespace starpick {

SettingsPage::SettingsPage(sp::Runtime& runtime)
    : sp::Module(runtime)
{
    name = "p2_1";
}

Host* SettingsPage::host() const { return host_of(runtime()); }

void SettingsPage::init()
{
    Host* h = host();
    backBtn = find("allMc/btn0");
    if (!h || !backBtn) {
        runtime().debug("p2_1: the layout lacks allMc/btn0");
        return;
    }
    backBtn->hand_cursor = true;
    backBtn->on_click.add(sp::key_of(this), [this](sp::PointerEvent const&) { onBack(); });

    for (unsigned id = 1; id <= rowCount; ++id) {
        // Rows count from 1 and both arrays from 0: row 3 uses allMc/btn3/btn, switches[2] and
        // statusArr[2].
        Switch& s = switches[id - 1];
        s.id = id;
        s.btn = dynamic_cast<sp::Clip*>(find("allMc/btn" + std::to_string(id) + "/btn"));
        if (!s.btn) {
            runtime().debug("p2_1: the layout lacks the switch of row " + std::to_string(id));
            continue;
        }
        // Any non-zero value shows as on ("2" as well as "1"); the page itself writes 1 and 0.
        s.fag = h->statusArr[id - 1].is_nonzero() ? on : off;
        // The state doubles as the frame number: off is frame 1, on is frame 2.
        s.btn->goto_and_stop(static_cast<int>(s.fag));
        s.btn->hand_cursor = true;
        s.btn->on_click.add(sp::key_of(this), [this, id](sp::PointerEvent const&) { onSwitchClick(id); });
    }
}

void SettingsPage::onSwitchClick(unsigned id)
{
    Host* h = host();
    if (!h || id < 1 || id > rowCount)
        return;
    Switch& s = switches[id - 1];
    // The shown state decides, not the stored value: a stored 2 shows as on, so the first click
    // stores 0 and the next 1.
    if (s.fag == off) {
        s.fag = on;
        h->statusArr[id - 1] = 1;
    } else {
        s.fag = off;
        h->statusArr[id - 1] = 0;
    }
    if (s.btn)
        s.btn->goto_and_stop(static_cast<int>(s.fag));
    h->writeData();
}

void SettingsPage::stopListening()
{
    if (backBtn)
        backBtn->on_click.remove(sp::key_of(this));
    for (Switch& s : switches) {
        if (s.btn)
            s.btn->on_click.remove(sp::key_of(this));
    }
}

void SettingsPage::onBack()
{
    stopListening();
    if (Host* h = host())
        return_to_main_screen(*h);
}

void SettingsPage::removed() { stopListening(); }

} // namespace starpick
