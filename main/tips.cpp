// The main screen's dialogs in the Host's tip layer: the notice tip and the
// toast, and the screen's side of the wait's tips (main/request_wait.h) and of
// the detail view's question (main/detail_view.h). The layer holds one dialog
// at a time; each clears what it replaces.

#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"
#include "ui/dialogs.h"

#include <utility>

namespace starpick {

namespace {

constexpr char const* toast_name = "autoTip";
constexpr double toast_seconds = 2;
constexpr double toast_fade_seconds = 0.5;
constexpr double slide_seconds = 0.5;
constexpr double notice_drop = 25;

} // namespace

void MainScreen::createTxtTip4() { m_wait.loading_tip(); }

void MainScreen::createTxtTip1(std::function<void()> retry) { m_wait.error_tip(std::move(retry)); }

// With `dismissed` the button runs that step alone, as the first load does to retry; without it
// the button refreshes the basket from the start.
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
    // The views below are closed before the answer is reported, and the answer before the next
    // request: getInfosXML puts itself off for as long as m_wait awaits an answer.
    once_on_click(runtime().stage(), *knowBtn, sp::guarded(this, [this, dismissed = std::move(dismissed)] {
        m_wait.hide_dimming();
        m_wait.remove_first_tip();
        bool closed_a_view = false;
        for (char const* view : { "importation", "detailed0", "detailed1" }) {
            if (auto* child = subMainContainer->child_by_name(view)) {
                child->remove_from_parent();
                closed_a_view = true;
            }
        }
        // auto_alpha also makes the button visible again, which a plain alpha tween would not do.
        // With no view closed the button is left as it is.
        if (closed_a_view)
            runtime().tweens().to(*starsBtn, 0.5, sp::TweenSpec().scale(1).auto_alpha(1));
        if (dismissed) {
            m_wait.answered(RequestWait::Answer::Done);
            dismissed();
        } else {
            // The refresh that follows stands in for one that waited behind the notice.
            m_wait.answered(RequestWait::Answer::Refreshes);
            getInfosXML(contentListUrl("all"), 0);
        }
    }));
}

void MainScreen::createConfirmTip(std::string const& message, std::function<void()> confirmed)
{
    m_details.confirm(message, std::move(confirmed));
}

// Shows a message that goes away without a click: 2 s at full alpha, then a 0.5 s fade, so it is
// removed after about 2.5 s.
void MainScreen::createTxtTip2(std::string const& message)
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    // An earlier toast's fade ends by removing the first tip, whichever that is by then. It has to
    // be stopped first or it could take the new toast away early.
    m_wait.stop_toast_fade();
    m_wait.remove_first_tip();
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
    runtime().tweens().to(
        *toast, toast_fade_seconds, sp::TweenSpec().alpha(0).delay(toast_seconds).on_complete(sp::guarded(this, [this] {
            m_wait.remove_first_tip();
        })));
}

void MainScreen::createTxtTip6(std::string const& email) { showSuccess("main/Success0Tip", &email); }

void MainScreen::createTxtTip7() { showSuccess("main/Success1Tip", nullptr); }

// Shared by both success tips; a null `email` means the clip has no address to show. The form is
// first slid aside, and the step given to show_success removes it and takes the claimed item off
// the count.
void MainScreen::showSuccess(std::string const& clip, std::string const* email)
{
    bool shown = m_wait.show_success(clip, email, sw, [this] {
        if (auto* form = subMainContainer->child_by_name("importation"))
            form->remove_from_parent();
        startModeAction();
        // The guard keeps a count of 0 from being taken below zero.
        if (totalNum > 0)
            --totalNum;
        if (auto* txt = bagBtn->child_as<sp::TextField>("txt"))
            txt->set_text(std::to_string(totalNum));
    });
    // When the tip could not be shown the form stays where it is, so the user still has something
    // on the screen to act on.
    if (!shown)
        return;
    // The target is minus the form's own width: one 480 wide ends at x = -480, clear of the left
    // edge when its origin is on its left side.
    if (auto* form = subMainContainer->child_by_name("importation"))
        runtime().tweens().to(*form, slide_seconds, sp::TweenSpec().x(-form->width()));
}

} // namespace starpick
