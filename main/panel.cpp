// The bag button on the sky and the basket panel it opens: its slots, the
// detail replies, the detail views (main/detail_view.h) and the claim form
// (main/claim_form.h), the delete of a discarded record and the claim's
// request with its three outcomes.

#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/reply_reader.h"
#include "protocol/urls.h"
#include "ui/menu_steps.h"

namespace starpick {

namespace {

constexpr double bag_resting_alpha = 0.6;
constexpr double panel_seconds = 0.5;
constexpr double panel_closed_scale = 0.01;
// The panel closes faster when a detail view takes its place.
constexpr double detail_close_seconds = 0.2;
// Shown when a detail reply was read without an error but holds no matching record; it says there
// is no content or that it has expired.
constexpr char const* gone_text = "没有内容或者已过期了！";
constexpr char const* delete_failed_text = "删除失败！";
constexpr char const* expired_text = "您的奖品已过期！";
constexpr char const* server_fault_text = "服务端异常,请重启程序";

} // namespace

void MainScreen::createBagBtn()
{
    bagBtn->on_press.add(sp::key_of(this), sp::guarded(this, [this](sp::PointerEvent const&) {
        bagBtn->alpha = 1;
        // The finger may lift anywhere: the stage hears every release.
        auto& stage = runtime().stage();
        // Keyed by the button and not by the screen, so the removal below takes off just this
        // listener and leaves any others kept under the screen's key. It is added at a press and
        // lasts until the next release.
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
    // The index is captured by value, so each handler keeps its own slot number. What the slot
    // holds is looked up at the tap, so refilling the basket needs no new listeners.
    for (std::size_t i = 0; i < BasketSlots::count; ++i) {
        if (sp::Clip* slot = slots.slot(i))
            slot->on_click.add(
                sp::key_of(this), sp::guarded(this, [this, i](sp::PointerEvent const&) { slotTapped(i); }));
    }
}

void MainScreen::slotTapped(std::size_t index)
{
    // A tap opens nothing itself: it sends a detail request, and the view opens from
    // prizeDetailReply or contentDetailReply. Records that are not prizes take the content route.
    sp::Clip* slot = slots.slot(index);
    if (!slot || slot->current_frame() == 1)
        return; // an empty slot
    Record const& record = slots.arr(index);
    Host& h = host();
    if (kind_of(record) == RecordKind::Prize) {
        // Must be set before the request goes out, because prizeDetailReply picks the record out
        // of the reply by this id.
        currentId = std::string(prize::id(record));
        getOneInfoXML(prizeListUrl(), 1);
        return;
    }
    getOneInfoXML1(
        urls::getContentInfoById(h.serverBase(), content::id(record), h.imei, fraction_text(runtime().random().next())),
        1);
}

void MainScreen::prizeDetailReply(std::string const& reply)
{
    // Two separate checks follow: an error in the result goes to serverFault, while a good result
    // that holds nothing means the prize is not there and shows the gone notice. The panel shrinks
    // away only once a record was found; in the other two cases this method leaves it open.
    auto found = read_prize_detail(reply, currentId);
    if (!found)
        return serverFault(found.error().message);
    if (!*found)
        return createTxtTip0(gone_text);
    m_wait.end_wait();
    runtime().tweens().to(*starsBtn, detail_close_seconds, sp::TweenSpec().scale(panel_closed_scale).auto_alpha(0));
    createDetailed0(std::move(**found));
}

void MainScreen::contentDetailReply(std::string const& reply)
{
    auto found = read_content_detail(reply);
    if (!found)
        return serverFault(found.error().message);
    if (!*found)
        return createTxtTip0(gone_text);
    m_wait.end_wait();
    createDetailed1(std::move(**found));
    runtime().tweens().to(*starsBtn, detail_close_seconds, sp::TweenSpec().scale(panel_closed_scale).auto_alpha(0));
}

void MainScreen::closePanel()
{
    runtime().tweens().to(*starsBtn, panel_seconds, sp::TweenSpec().scale(panel_closed_scale).auto_alpha(0));
    // Restarts the sky that the bag's click stopped: the timer, the meteors, a new idle mascot,
    // and the accelerometer only if its setting is on.
    startModeAction();
    host().navContainer.visible = true;
    starManContainer->visible = true;
    bagBtn->visible = true;
    close_menu(host());
}

// --- The detail views and the delete ----------------------------------------------

void MainScreen::createDetailed0(Record prize) { m_details.open_prize(std::move(prize)); }

void MainScreen::createDetailed1(Record content) { m_details.open_content(std::move(content)); }

void MainScreen::loadPicture(sp::Container& container, std::string const& url)
{
    m_details.load_picture(container, url);
}

void MainScreen::delXML(std::string const& url, unsigned mode)
{
    // The retry calls delXML again with the same address and mode, so each attempt passes through
    // the whole wait: loading tip, dimming, and an error tip if it fails too.
    m_wait.send(
        url, [this, url, mode] { delXML(url, mode); }, [this](std::string const& reply) { deleteReply(reply); });
}

void MainScreen::deleteReply(std::string const& reply)
{
    // The refused delete's notice keeps the dimming, so nothing under it takes
    // a tap until its dismissal, which refreshes the basket.
    if (read_delete(reply) == DeleteOutcome::Failed)
        return createTxtTip0(delete_failed_text);
    m_wait.hide_dimming();
    // The basket is brought up to date by asking for the list again, not by emptying the slot
    // here.
    getInfosXML(contentListUrl("all"), 0);
}

// --- The claim ---------------------------------------------------------------------

void MainScreen::createImportation(Record prize) { m_claim.open(std::move(prize)); }

void MainScreen::subtimXML(std::string const& url, unsigned mode)
{
    // The mode travels with both the retry and the reply, so a claim that succeeds on its second
    // attempt still ends in the success tip that fits its mode.
    m_wait.send(
        url, [this, url, mode] { subtimXML(url, mode); },
        [this, mode](std::string const& reply) { claimReply(reply, mode); });
}

void MainScreen::claimReply(std::string const& reply, unsigned mode)
{
    ClaimReply outcome = read_claim(reply);
    switch (outcome.outcome) {
    case ClaimOutcome::Expired:
        createTxtTip0(expired_text);
        return;
    case ClaimOutcome::ServerFault:
        runtime().debug("main: " + outcome.message);
        createTxtTip0(server_fault_text);
        return;
    case ClaimOutcome::Accepted:
        // The tip layer is cleared before the success tip goes up; the other way round, end_wait
        // would remove that tip as well. Mode 0 passes the e-mail address to its tip, any other
        // mode passes nothing.
        m_wait.end_wait();
        if (mode == 0)
            createTxtTip6(userEmail);
        else
            createTxtTip7();
        return;
    }
}

} // namespace starpick
