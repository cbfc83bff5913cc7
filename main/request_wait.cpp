// The wait for the main screen's requests: the one request pattern, the
// loading and error tips, the dimming, and the success tips that hold back
// what would otherwise replace them.

#include "main/request_wait.h"

#include "base/assert.h"
#include "host/host.h"
#include "platform/runtime.h"
#include "ui/dialogs.h"
#include "ui/press_feedback.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace starpick {

namespace {

constexpr double dimmed = 0.7;
constexpr double dim_seconds = 0.5;
constexpr double slide_seconds = 0.5;
// The main screen looks the toast up under this same name when it stops the sky, so the two must
// match.
constexpr char const* toast_name = "autoTip";

// The operation an address asks for, without its query: request progress may
// go to the debug output, the query (which can hold typed details) never does.
std::string operation_of(std::string const& url) { return url.substr(0, url.find('?')); }

} // namespace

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

// Both are kept as references, so the runtime and the owner must outlive this object.
RequestWait::RequestWait(sp::Runtime& runtime, sp::DisplayObject& owner)
    : m_runtime(runtime)
    , m_owner(owner)
{
}

Host& RequestWait::host() const
{
    Host* h = host_of(m_runtime);
    SP_ASSERT(h);
    return *h;
}

// --- Sending -----------------------------------------------------------------

void RequestWait::send(std::string const& url, std::function<void()> retry, ReplyHandler on_reply)
{
    loading_tip();
    show_dimming();
    start(url, true, std::move(retry), std::move(on_reply));
}

void RequestWait::send_unseen(std::string const& url, std::function<void()> failed, ReplyHandler on_reply)
{
    start(url, false, std::move(failed), std::move(on_reply));
}

void RequestWait::start(std::string const& url, bool shown, std::function<void()> on_failure, ReplyHandler on_reply)
{
    m_runtime.debug("main: GET " + operation_of(url));
    // get_text returns the id only after the handler has been built, so the handler reads it
    // through this shared box, filled on return. When the reply comes it takes the id out of
    // m_open, which leaves cancel_all with just the requests still out.
    auto id = std::make_shared<sp::RequestId>(0);
    *id = m_runtime.services().http->get_text(url,
        sp::guarded(&m_owner,
            [this, id, shown, url, on_failure = std::move(on_failure), on_reply = std::move(on_reply)](
                sp::Result<std::string> reply) {
                std::erase(m_open, *id);
                if (!reply) {
                    m_runtime.debug("main: " + operation_of(url) + ": " + reply.error().message);
                    // A shown request hands its failure action to the error tip, where it waits
                    // for a tap; an unseen one runs it straight away, if there is one.
                    if (shown)
                        error_tip(on_failure);
                    else if (on_failure)
                        on_failure();
                    return;
                }
                on_reply(*reply);
            }));
    m_open.push_back(*id);
}

void RequestWait::cancel_all()
{
    for (sp::RequestId id : m_open)
        m_runtime.services().http->cancel(id);
    m_open.clear();
}

// --- The tips of the wait ----------------------------------------------------

void RequestWait::loading_tip()
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    // The fade is stopped before the layer's first child goes, since that child may be the toast
    // itself.
    stop_toast_fade();
    remove_first_tip();
    layer.alpha = 0;
    auto holder = std::make_shared<sp::Container>();
    layer.add_child(holder);
    h.loadModule(*holder, "loader" + h.Prefix, 1);
    grow_from_centre(m_runtime, layer, centre_point(h, m_runtime.stage()), 0.01);
}

void RequestWait::error_tip(std::function<void()> retry)
{
    // For example, a request fails while a success tip is up: its retry is stored and no error tip
    // shows. When the success tip's button reports Answer::Done, answered runs the retry directly,
    // without a second tap.
    if (awaits_answer()) {
        m_after_answer = std::move(retry);
        return;
    }
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    stop_toast_fade();
    // The whole layer is emptied, not just its first dialog; the check above has already ruled out
    // a dialog that still needs its answer.
    layer.remove_children();
    // The dialog's artwork carries the failure's wording; no text is set on it.
    if (auto dialog = create_profile_clip(h, "main/ErrorTip")) {
        dialog->name = "errorTip";
        if (auto* btn = dialog->child_as<sp::Container>("btn"))
            once_on_click(m_runtime.stage(), *btn, sp::guarded(&m_owner, std::move(retry)));
        layer.add_child(dialog);
    }
    grow_from_centre(m_runtime, layer, centre_point(h, m_runtime.stage()), 0.01);
}

void RequestWait::show_dimming()
{
    sp::Container& masker = host().masker;
    // A retry from the error tip arrives here with the dimming still up, as error_tip leaves it
    // alone; starting again from alpha 0 would flash the screen bright.
    if (masker.visible)
        return;
    masker.alpha = 0;
    m_runtime.tweens().to(masker, dim_seconds, sp::TweenSpec().auto_alpha(dimmed));
}

void RequestWait::hide_dimming()
{
    sp::Container& masker = host().masker;
    // A fade-in still running would otherwise go on raising the alpha after it is set to 0.
    m_runtime.tweens().kill_tweens_of(masker);
    masker.alpha = 0;
    masker.visible = false;
}

void RequestWait::end_wait()
{
    host().tipContainer.remove_children();
    hide_dimming();
}

void RequestWait::remove_first_tip()
{
    sp::Container& layer = host().tipContainer;
    if (layer.num_children() > 0)
        layer.remove_child_at(0);
}

void RequestWait::stop_toast_fade()
{
    if (auto* toast = host().tipContainer.child_by_name(toast_name))
        m_runtime.tweens().kill_tweens_of(*toast);
}

// --- The success tips --------------------------------------------------------

bool RequestWait::show_success(
    std::string const& clip, std::string const* email, double from_x, std::function<void()> closed)
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    stop_toast_fade();
    // The first tip goes before the new clip is created, so a false result still leaves that tip
    // removed.
    remove_first_tip();
    auto dialog = create_profile_clip(h, clip);
    if (!dialog)
        return false;
    dialog->name = "successTip";
    if (auto* txt = dialog->child_as<sp::TextField>("txt"); txt && email) {
        txt->personal = true;
        txt->set_text(*email);
    }
    // A dialog that was still growing would show the tip shrunk or faint.
    m_runtime.tweens().kill_tweens_of(layer);
    layer.alpha = 1;
    layer.set_scale(1);
    layer.x = from_x;
    layer.y = 0;
    layer.add_child(dialog);
    m_runtime.tweens().to(layer, slide_seconds, sp::TweenSpec().x(0));
    auto* btn = dialog->child_as<sp::Container>("btn");
    if (!btn)
        return true;
    once_on_click(m_runtime.stage(), *btn, sp::guarded(&m_owner, [this, closed = std::move(closed)] {
        // The order matters: the tip comes off first, so awaits_answer no longer finds it when
        // `closed` or the waiting retry runs, and a new failure can show its own error tip instead
        // of being stored again.
        remove_first_tip();
        closed();
        answered(Answer::Done);
    }));
    return true;
}

bool RequestWait::success_showing() const { return host().tipContainer.child_by_name("successTip") != nullptr; }

// --- Dialogs that wait for the user's answer ---------------------------------

bool RequestWait::awaits_answer() const
{
    sp::Container const& layer = host().tipContainer;
    // These must match the names given to the dialogs. "errorTip" is not among them, so a later
    // failure replaces an error tip already showing instead of being held back.
    for (char const* name : { "successTip", "knowTip", "confirmTip" }) {
        if (layer.child_by_name(name))
            return true;
    }
    return false;
}

void RequestWait::after_answer(std::function<void()> waiting) { m_after_answer = std::move(waiting); }

void RequestWait::answered(Answer answer)
{
    // The slot is emptied before the call, so if the action stores a new one, that one is kept;
    // clearing it afterwards would wipe it. With Answer::Refreshes the stored action is dropped
    // without running.
    auto waiting = std::exchange(m_after_answer, nullptr);
    if (waiting && answer == Answer::Done)
        waiting();
}

} // namespace starpick
