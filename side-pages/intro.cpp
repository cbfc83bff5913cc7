#include "side-pages/intro.h"

#include "host/host.h"
#include "platform/runtime.h"
#include "ui/menu_steps.h"

#include <cmath>

namespace starpick {

Intro::Intro(sp::Runtime& runtime)
    : sp::Module(runtime)
{
    name = "intro";
    set_script(setUpFrame, [this] { setUp(); });
    set_script(page1Frame, [this] { restOnPage(); });
    set_script(page2Frame, [this] { restOnPage(); });
    set_script(page3Frame, [this] { awaitTap(); });
}

void Intro::setUp()
{
    if (m_closed)
        return;
    auto& rt = runtime();
    rt.stage().touch_mode = sp::TouchMode::Gesture;

    // Keyed by this intro, so listening again on a return to frame 1 counts once.
    if (auto* btn1 = child_by_name("btn1"))
        btn1->on_swipe.add(sp::key_of(this), [this](sp::SwipeEvent const& e) { onSwipe(e); });
    if (auto* close_btn = child_by_name("close_btn"))
        close_btn->on_click.add(sp::key_of(this), [this](sp::PointerEvent const&) { closeIntro(); });

    if (!Tim) {
        Tim = std::make_unique<sp::Timer>(rt.timers(), advanceMs);
        Tim->on_tick = [this] {
            play();
            Tim->stop();
        };
    } else {
        Tim->reset();
    }
}

void Intro::restOnPage()
{
    stop();
    if (Tim)
        Tim->start();
}

void Intro::awaitTap()
{
    stop();
    if (m_closed)
        return;
    auto& stage = runtime().stage();
    stage.on_press.add(sp::key_of(this), [this](sp::PointerEvent const& e) { onStagePress(e); });
    stage.on_click.add(sp::key_of(this), [this](sp::PointerEvent const& e) { onStageClick(e); });
}

void Intro::onSwipe(sp::SwipeEvent const& e)
{
    int frame = current_frame();
    if (e.direction < 0) {
        if (frame != page3Frame) {
            play();
            Tim->stop();
        }
        return;
    }
    // The tests are exact: from frame 190 itself a swipe back goes to page 1.
    if (frame > page3Start) {
        goto_and_play(page2Start);
        Tim->stop();
    } else if (frame > page1Frame) {
        goto_and_play(setUpFrame);
        Tim->stop();
    }
}

void Intro::onStagePress(sp::PointerEvent const& e)
{
    // The press and the click count only on page 3: after a swipe back from it
    // the listeners are still there, and a tap on page 2 must not close.
    if (current_frame() != page3Frame)
        return;
    oldX = e.stage_point.x;
    oldY = e.stage_point.y;
}

void Intro::onStageClick(sp::PointerEvent const& e)
{
    if (current_frame() != page3Frame)
        return;
    double distance = std::hypot(e.stage_point.x - oldX, e.stage_point.y - oldY);
    if (distance < tapDistance)
        closeIntro();
}

void Intro::stopListening()
{
    if (auto* btn1 = child_by_name("btn1"))
        btn1->on_swipe.remove(sp::key_of(this));
    if (auto* close_btn = child_by_name("close_btn"))
        close_btn->on_click.remove(sp::key_of(this));
    auto& stage = runtime().stage();
    stage.on_press.remove(sp::key_of(this));
    stage.on_click.remove(sp::key_of(this));
}

void Intro::closeIntro()
{
    if (m_closed)
        return;
    m_closed = true;
    stop();
    if (Tim)
        Tim->stop();
    stopListening();

    Host* host = host_of(runtime());
    if (!host)
        return;
    if (host->isSetting == 0) {
        host->navContainer.visible = true;
        host->loadModule(host->navContainer, "nav" + host->Prefix);
        host->loadModule(host->pageContainer, "main" + host->Prefix);
        host->loadModule(host->bgContainer, "bg");
        return;
    }
    return_to_main_screen(*host);
}

void Intro::removed()
{
    // Out of the tree nothing of the intro may go on: no timer, no listeners.
    stop();
    if (Tim)
        Tim->stop();
    stopListening();
}

} // namespace starpick
