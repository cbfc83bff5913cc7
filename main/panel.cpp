// The bag button on the sky and the basket panel it opens.

#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"
#include "ui/menu_steps.h"

namespace starpick {

namespace {

constexpr double bag_resting_alpha = 0.6;
constexpr double panel_seconds = 0.5;
constexpr double panel_closed_scale = 0.01;

} // namespace

void MainScreen::createBagBtn()
{
    bagBtn->on_press.add(sp::key_of(this), sp::guarded(this, [this](sp::PointerEvent const&) {
        bagBtn->alpha = 1;
        // The finger may lift anywhere: the stage hears every release.
        auto& stage = runtime().stage();
        stage.on_release.add(sp::key_of(bagBtn), sp::guarded(this, [this](sp::PointerEvent const&) {
            bagBtn->alpha = bag_resting_alpha;
            runtime().stage().on_release.remove(sp::key_of(bagBtn));
        }));
    }));
    bagBtn->on_click.add(sp::key_of(this), sp::guarded(this, [this](sp::PointerEvent const&) {
        bagBtn->alpha = bag_resting_alpha;
        stopModeAction();
        getInfosXML(contentListUrl("all"), 0);
        runtime().tweens().to(*starsBtn, panel_seconds, sp::TweenSpec().scale(1).auto_alpha(1));
        host().navContainer.visible = false;
        starManContainer->visible = false;
        bagBtn->visible = false;
    }));
}

void MainScreen::createStarsBtn()
{
    auto close = sp::guarded(this, [this](sp::PointerEvent const&) { closePanel(); });
    if (auto* closeBtn = starsBtn->child_by_name("closeBtn"))
        closeBtn->on_click.add(sp::key_of(this), close);
    if (auto* backdrop = starsBtn->child_by_name("bg"))
        backdrop->on_click.add(sp::key_of(this), close);
}

void MainScreen::closePanel()
{
    runtime().tweens().to(*starsBtn, panel_seconds, sp::TweenSpec().scale(panel_closed_scale).auto_alpha(0));
    startModeAction();
    host().navContainer.visible = true;
    starManContainer->visible = true;
    bagBtn->visible = true;
    close_menu(host());
}

} // namespace starpick
