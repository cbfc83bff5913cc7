// The main screen's dialogs in the Host's tip layer: the loading tip, the error
// tip, the notice tip, the toast and the two success tips. The layer holds one
// dialog at a time; each clears what it replaces.

#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"
#include "ui/dialogs.h"
#include "ui/press_feedback.h"

#include <utility>

namespace starpick {

namespace {

constexpr char const* toast_name = "autoTip";
constexpr double toast_seconds = 2;
constexpr double toast_fade_seconds = 0.5;
constexpr double slide_seconds = 0.5;
constexpr double notice_drop = 25;

// Gives a dialog's button its pressed look and a click handler that takes
// itself off with its first call, so the button acts once however often it is
// tapped.
void once_on_click(sp::Stage& stage, sp::Container& button, std::function<void()> action)
{
    attach_press_feedback(button, stage);
    sp::ListenerKey key = sp::key_of(&button);
    sp::Container* target = &button;
    button.on_click.add(key, [target, key, action = std::move(action)](sp::PointerEvent const&) {
        auto keep = action; // the handler is destroyed by its own removal
        target->on_click.remove(key);
        keep();
    });
}

} // namespace

void MainScreen::removeFirstTip()
{
    sp::Container& layer = host().tipContainer;
    if (layer.num_children() > 0)
        layer.remove_child_at(0);
}

void MainScreen::stopToastFade()
{
    if (auto* toast = host().tipContainer.child_by_name(toast_name))
        runtime().tweens().kill_tweens_of(*toast);
}

void MainScreen::createTxtTip4()
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    stopToastFade();
    removeFirstTip();
    layer.alpha = 0;
    auto holder = std::make_shared<sp::Container>();
    layer.add_child(holder);
    h.loadModule(*holder, "loader" + h.Prefix, 1);
    grow_from_centre(runtime(), layer, centre_point(h, runtime().stage()), 0.01);
}

void MainScreen::createTxtTip1(std::function<void()> retry)
{
    if (successShowing()) {
        m_afterSuccess = std::move(retry);
        return;
    }
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    stopToastFade();
    layer.remove_children();
    // The dialog's artwork carries the failure's wording; no text is set on it.
    if (auto dialog = create_profile_clip(h, "main/ErrorTip")) {
        dialog->name = "errorTip";
        if (auto* btn = dialog->child_as<sp::Container>("btn"))
            once_on_click(runtime().stage(), *btn, sp::guarded(this, std::move(retry)));
        layer.add_child(dialog);
    }
    grow_from_centre(runtime(), layer, centre_point(h, runtime().stage()), 0.01);
}

void MainScreen::createTxtTip0(std::string const& message, std::function<void()> dismissed)
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    layer.remove_children();
    auto dialog = create_profile_clip(h, "main/KnowTip");
    if (!dialog)
        return;
    dialog->name = "knowTip";
    if (auto* txt0 = dialog->child_as<sp::TextField>("txt0")) {
        txt0->y += notice_drop;
        txt0->set_text(message);
    }
    if (auto* txt = dialog->child_as<sp::TextField>("txt"))
        txt->set_text("");
    grow_from_centre(runtime(), layer, centre_point(h, runtime().stage()), 0.1);
    layer.add_child(dialog);
    auto* knowBtn = dialog->child_as<sp::Container>("knowBtn");
    if (!knowBtn)
        return;
    knowBtn->hand_cursor = true;
    once_on_click(runtime().stage(), *knowBtn, sp::guarded(this, [this, dismissed = std::move(dismissed)] {
        hideDimming();
        removeFirstTip();
        bool closed_a_view = false;
        for (char const* view : { "importation", "detailed0", "detailed1" }) {
            if (auto* child = subMainContainer->child_by_name(view)) {
                child->remove_from_parent();
                closed_a_view = true;
            }
        }
        if (closed_a_view)
            runtime().tweens().to(*starsBtn, 0.5, sp::TweenSpec().scale(1).auto_alpha(1));
        if (dismissed)
            dismissed();
        else
            getInfosXML(contentListUrl("all"), 0);
    }));
}

void MainScreen::createConfirmTip(std::string const& message, std::function<void()> confirmed)
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    auto dialog = create_profile_clip(h, "main/ConfirmTip");
    auto* okBtn = dialog ? dialog->child_as<sp::Container>("okBtn") : nullptr;
    auto* cancelBtn = dialog ? dialog->child_as<sp::Container>("cancelBtn") : nullptr;
    if (!okBtn || !cancelBtn) {
        // A package without the question cannot ask it; the action still runs
        // rather than leave the user with no way on.
        runtime().debug("main: no confirmation dialog in the package");
        return confirmed();
    }
    stopToastFade();
    layer.remove_children();
    dialog->name = "confirmTip";
    if (auto* txt0 = dialog->child_as<sp::TextField>("txt0"))
        txt0->set_text(message);
    grow_from_centre(runtime(), layer, centre_point(h, runtime().stage()), 0.1);
    layer.add_child(dialog);
    // The dimming keeps the view below from taking taps while the question shows.
    showDimming();
    once_on_click(runtime().stage(), *okBtn, sp::guarded(this, [this, confirmed = std::move(confirmed)] {
        removeFirstTip();
        confirmed(); // its request keeps the dimming
    }));
    once_on_click(runtime().stage(), *cancelBtn, sp::guarded(this, [this] {
        removeFirstTip();
        hideDimming();
    }));
}

void MainScreen::createTxtTip2(std::string const& message)
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    stopToastFade();
    removeFirstTip();
    auto toast = create_profile_clip(h, "main/AutoTip");
    if (!toast)
        return;
    toast->name = toast_name;
    if (auto* txt = toast->child_as<sp::TextField>("txt"))
        txt->set_text(message);
    sp::Point centre = centre_point(h, runtime().stage());
    layer.x = centre.x;
    layer.y = centre.y;
    layer.add_child(toast);
    runtime().tweens().to(*toast, toast_fade_seconds,
        sp::TweenSpec().alpha(0).delay(toast_seconds).on_complete(sp::guarded(this, [this] { removeFirstTip(); })));
}

bool MainScreen::successShowing() const { return host().tipContainer.child_by_name("successTip") != nullptr; }

void MainScreen::createTxtTip6(std::string const& email) { showSuccess("main/Success0Tip", &email); }

void MainScreen::createTxtTip7() { showSuccess("main/Success1Tip", nullptr); }

void MainScreen::showSuccess(std::string const& clip, std::string const* email)
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    stopToastFade();
    removeFirstTip();
    auto dialog = create_profile_clip(h, clip);
    if (!dialog)
        return;
    dialog->name = "successTip";
    if (auto* txt = dialog->child_as<sp::TextField>("txt"); txt && email) {
        txt->personal = true;
        txt->set_text(*email);
    }
    // A dialog that was still growing would show the tip shrunk or faint.
    runtime().tweens().kill_tweens_of(layer);
    layer.alpha = 1;
    layer.set_scale(1);
    layer.x = sw;
    layer.y = 0;
    layer.add_child(dialog);
    if (auto* form = subMainContainer->child_by_name("importation"))
        runtime().tweens().to(*form, slide_seconds, sp::TweenSpec().x(-form->width()));
    runtime().tweens().to(layer, slide_seconds, sp::TweenSpec().x(0));
    auto* btn = dialog->child_as<sp::Container>("btn");
    if (!btn)
        return;
    once_on_click(runtime().stage(), *btn, sp::guarded(this, [this] {
        removeFirstTip();
        if (auto* form = subMainContainer->child_by_name("importation"))
            form->remove_from_parent();
        startModeAction();
        if (totalNum > 0)
            --totalNum;
        if (auto* txt = bagBtn->child_as<sp::TextField>("txt"))
            txt->set_text(std::to_string(totalNum));
        if (auto waiting = std::exchange(m_afterSuccess, nullptr))
            waiting();
    }));
}

} // namespace starpick
