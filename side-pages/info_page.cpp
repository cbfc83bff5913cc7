/*
 * Runs a page whose back button returns to the main screen and, for the scrolling kind, lets the
 * user drag a long text behind a window. Set-up finds the parts and hooks the presses; a press on
 * the text starts a stage drag, and a release anywhere ends it. Removal drops the listeners and
 * ends a drag still running.
 */
#include "side-pages/info_page.h"

#include "host/host.h"
#include "platform/runtime.h"
#include "ui/menu_steps.h"

namespace starpick {

InfoPage::InfoPage(sp::Runtime& runtime, Kind kind)
    : sp::Module(runtime)
    , m_kind(kind)
{
    name = kind == Kind::Scrolling ? "p2_4" : "p2_2";
}

Host* InfoPage::host() const { return host_of(runtime()); }

void InfoPage::init()
{
    backBtn = find("allMc/btn0");
    if (!backBtn) {
        runtime().debug(name + ": the layout lacks allMc/btn0");
        return;
    }
    backBtn->hand_cursor = true;
    backBtn->on_click.add(sp::key_of(this), [this](sp::PointerEvent const&) { onBack(); });
    if (m_kind != Kind::Scrolling)
        return;

    txt = find("allMc/txt");
    masker = find("allMc/masker");
    if (!txt || !masker) {
        runtime().debug(name + ": the layout lacks allMc/txt or allMc/masker");
        return;
    }
    x0 = txt->x;
    y0 = txt->y;
    txt->on_press.add(sp::key_of(this), [this](sp::PointerEvent const&) { onTextPress(); });
}

void InfoPage::onTextPress()
{
    auto& stage = runtime().stage();
    stage.on_release.add(sp::key_of(this), [this](sp::PointerEvent const&) { onRelease(); });
    // x stays at x0; y from where the text's bottom meets the window's bottom
    // up to the start. The heights are read at each press.
    double top = y0 + masker->height() - txt->height();
    stage.start_drag(*txt, sp::Rect { x0, top, 0, y0 - top });
    m_dragging = true;
}

void InfoPage::onRelease()
{
    auto& stage = runtime().stage();
    stage.on_release.remove(sp::key_of(this));
    // The stage has one current drag, so it is stopped only if it is still this text's.
    if (txt && stage.dragged() == txt)
        stage.stop_drag();
    m_dragging = false;
}

void InfoPage::stopListening()
{
    if (backBtn)
        backBtn->on_click.remove(sp::key_of(this));
    if (txt)
        txt->on_press.remove(sp::key_of(this));
    // Leaving in mid-drag would otherwise keep the release listener on the stage, holding a
    // pointer to this page.
    if (m_dragging)
        onRelease();
}

void InfoPage::onBack()
{
    if (backBtn)
        backBtn->on_click.remove(sp::key_of(this));
    if (Host* h = host())
        return_to_main_screen(*h);
}

void InfoPage::removed() { stopListening(); }

} // namespace starpick
