// What starts a pick: the shake detector on the accelerometer, the sky tap and
// the ten-minute timer; and the dragging of the mascot.

#include "host/host.h"
#include "main/main_screen.h"
#include "main/mascot_clips.h"
#include "platform/runtime.h"
#include "ui/menu_steps.h"

namespace starpick {

namespace {

constexpr double auto_period_ms = 600000;
// The cap is tested before the step is added, so a speed counted in tens from 0 stops at exactly
// 50, while 45 would go to 55 and then to 50. Keep the cap a multiple of the step.
constexpr std::uint32_t speeds_step = 10;
constexpr std::uint32_t speeds_cap = 50;

} // namespace

// A shake in another mode only switches to mode 2 and puts up that mascot; the pick starts with a
// later shake, once the clip is there to play.
void MainScreen::updateHandler(sp::Acceleration const& sample)
{
    if (!shakeDetector.updateHandler(sample, runtime().now()))
        return;

    speeds = speeds < speeds_cap ? speeds + speeds_step : speeds_cap;
    if (autoMode != 2) {
        autoMode = 2;
        createStarMan("2");
        if (autoTimer)
            autoTimer->stop();
        return;
    }
    // This check is what makes the unchecked cast of child 0 below valid.
    if (!holdsShakeClip())
        return;
    auto* shake = static_cast<ShakeClip*>(starManContainer->child_at(0));
    sp::Clip* anim = shake->anim();
    // Frame 1 and frames from 44 on accept a new throw; a shake during frames 2 to 43 leaves the
    // clip and the draw alone.
    if (!anim || (anim->current_frame() != 1 && anim->current_frame() <= 43))
        return; // in flight: the shake only adds energy
    anim->goto_and_play(1);
    if (isSending == 0)
        RequestData();
}

void MainScreen::createAccelerometer()
{
    accl = runtime().services().accelerometer;
    if (accl && accl->is_supported())
        listenToAccelerometer();
}

void MainScreen::listenToAccelerometer()
{
    // A live subscription is kept, so repeated calls don't deliver each sample twice.
    // stopListening empties the handle, which lets a later call subscribe again.
    if (!accl || m_accl_sub)
        return;
    m_accl_sub = accl->subscribe(sp::guarded(this, [this](sp::Acceleration const& a) { updateHandler(a); }));
}

void MainScreen::stopListening() { m_accl_sub.reset(); }

void MainScreen::createAutoTimer()
{
    // A repeat count of 0 runs without end, and the first tick comes a full period after start. A
    // tick that finds a draw still pending is skipped, not queued.
    autoTimer = std::make_unique<sp::Timer>(runtime().timers(), auto_period_ms, 0);
    autoTimer->on_tick = [this] {
        if (isSending == 0)
            RequestData();
    };
    autoTimer->start();
    autoMode = 1;
    createStarMan(randomIdleCode());
}

void MainScreen::createBg()
{
    bg->on_click.add(sp::key_of(this), sp::guarded(this, [this](sp::PointerEvent const& e) { onSkyTap(e); }));
}

void MainScreen::onSkyTap(sp::PointerEvent const& e)
{
    Host& h = host();
    // The first tap after another mode stops the timer and brings up the menu and the bag; further
    // taps skip this.
    if (autoMode != 0) {
        autoMode = 0;
        if (autoTimer)
            autoTimer->stop();
        h.navContainer.visible = true;
        bagBtn->visible = true;
    }
    // The mascot goes to the tap point, or as near to it as the whole mascot
    // stays on the screen and clear of the menu's set button.
    sp::Point local = starManContainer->parent()->global_to_local(e.stage_point);
    sp::Point kept = starManOnScreen(local);
    starManContainer->x = kept.x;
    starManContainer->y = kept.y;
    // Catches already counted are used up before a new draw: with dataNum at 2, two taps show "02"
    // without a request and the third shows "01" and may ask for one.
    if (dataNum > 0) {
        --dataNum;
        createStarMan("02");
    } else {
        createStarMan("01");
        if (isSending == 0)
            RequestData();
    }
    if (auto* txt = bagBtn->child_as<sp::TextField>("txt"))
        txt->set_text(std::to_string(totalNum));
    close_menu(h);
    createClick(e.stage_point);
}

void MainScreen::createStarManContainerMove()
{
    auto stop_drag = [this] {
        runtime().stage().on_release.remove(sp::key_of(starManContainer));
        runtime().stage().stop_drag();
    };
    starManContainer->on_press.add(sp::key_of(this), sp::guarded(this, [this, stop_drag](sp::PointerEvent const& e) {
        oldX = e.stage_point.x;
        oldY = e.stage_point.y;
        auto& stage = runtime().stage();
        // The pointer can be let go off the mascot, so the stage listens too while a drag lasts.
        // Its handler has the mascot's key, which is how stop_drag finds it from either release.
        stage.on_release.add(
            sp::key_of(starManContainer), sp::guarded(this, [stop_drag](sp::PointerEvent const&) { stop_drag(); }));
        stage.start_drag(*starManContainer);
    }));
    starManContainer->on_release.add(
        sp::key_of(this), sp::guarded(this, [stop_drag](sp::PointerEvent const&) { stop_drag(); }));
}

} // namespace starpick
