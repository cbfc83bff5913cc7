#include "side-pages/demo.h"

#include "host/host.h"
#include "platform/display/text_field.h"
#include "platform/runtime.h"
#include "ui/menu_steps.h"

#include <algorithm>
#include <cmath>

namespace starpick {

namespace {

constexpr Demo::Layout layouts[3] = {
    // 720x1280
    { { 640, 47 }, { 64.5, 104.5 }, { -50, 50 }, 250, 30, { -314, -197 }, { 8, -197 } },
    // 480x800
    { { 430, 30 }, { 19, 46 }, { -20, 20 }, 100, 20, { -172, -107 }, { 20, -107 } },
    // 1080x1920
    { { 960, 70 }, { 43, 110 }, { -50, 50 }, 250, 30, { -405, -262 }, { 24, -262 } },
};

constexpr char const* tapButtons[]
    = { "top_btn", "zaidaoxingxing1", "zaidaoxingxing2", "zaidaoxingxing2_2", "zaidaoxingxing3" };

// Moved out of sight.
constexpr double away = 10000;

// Space kept between a tip box and the step's heading or the mascot, in
// 720-profile pixels.
constexpr double heading_gap = 12;
// Space kept between the resting mascot and the headings of step D: more than
// the 30 px by which the line at the bottom rises into place.
constexpr double rest_gap = 40;
// The glide of the mascot to its resting place.
constexpr double rest_seconds = 0.3;

bool overlaps(sp::Rect const& a, sp::Rect const& b)
{
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

} // namespace

Demo::Demo(sp::Runtime& runtime)
    : sp::Module(runtime)
{
    name = "demo";
}

Demo::Layout const& Demo::layoutFor(int profile) { return layouts[profile >= 0 && profile < 3 ? profile : 0]; }

Host* Demo::host() const { return host_of(runtime()); }

int Demo::frameOf(Step step) const { return stopFrames[step] - (m_profile == 0 ? shorterBy720 : 0); }

void Demo::init()
{
    Host* h = host();
    m_profile = h ? h->profileNumber() : 0;
    m_layout = layoutFor(m_profile);
    set_frame_action(frameOf(A), [this] { stepA(); });
    set_frame_action(frameOf(B), [this] { stepB(); });
    set_frame_action(frameOf(C), [this] { stepC(); });
    set_frame_action(frameOf(D), [this] { waitForTap("top_btn"); });
    set_frame_action(frameOf(E), [this] { waitForTap("zaidaoxingxing1"); });
    set_frame_action(frameOf(F), [this] { waitForTap("zaidaoxingxing2"); });
    set_frame_action(frameOf(G), [this] { waitForTap("zaidaoxingxing2_2"); });
    set_frame_action(frameOf(H), [this] { waitForTap("zaidaoxingxing3"); });
    set_frame_action(frameOf(I), [this] { stepI(); });
}

void Demo::stepA()
{
    stop();
    auto* top = part("top_btn");
    if (!top)
        return;
    top->x = 0;
    top->y = 0;
    m_waitingOn = top;
    top->on_click.add(sp::key_of(this), [this](sp::PointerEvent const& e) { onTapPick(e); });
}

void Demo::onTapPick(sp::PointerEvent const& e)
{
    if (m_waitingOn)
        m_waitingOn->on_click.remove(sp::key_of(this));
    m_waitingOn = nullptr;
    play();
    auto* mascot = child_as<sp::Clip>("thisxingzi");
    if (!mascot)
        return;
    sp::Point at = global_to_local(e.stage_point);
    mascot->x = at.x;
    mascot->y = at.y;
    mascot->goto_and_play(1);
}

void Demo::stepB()
{
    stop();
    auto* mascot = part("thisxingzi");
    auto* star = part("thisStar");
    if (!mascot || !star)
        return;
    star->x = mascot->x - 15;
    star->y = mascot->y + 40;
    startFlight();
}

void Demo::startFlight()
{
    m_flight = std::make_unique<sp::Timer>(runtime().timers(), tickMs, flightTicks);
    m_flight->on_tick = [this] {
        if (auto* star = part("thisStar")) {
            star->x -= (star->x - m_layout.target.x) / 10;
            star->y -= (star->y - m_layout.target.y) / 10;
        }
    };
    m_flight->on_complete = [this] {
        if (auto* star = part("thisStar"))
            star->alpha = 0;
        play();
    };
    m_flight->start();
}

void Demo::stepC()
{
    stop();
    auto* tapMascot = part("thisxingzi");
    auto* mascot = child_as<sp::Clip>("thisxingzi2");
    if (!tapMascot || !mascot)
        return;
    mascot->x = tapMascot->x + m_layout.shakeOffset.x;
    mascot->y = tapMascot->y + m_layout.shakeOffset.y;
    vx = m_layout.velocity.x;
    vy = m_layout.velocity.y;
    mascot->goto_and_stop(1);
    tapMascot->x = away;
    if (mascot->y < m_layout.lowestY)
        mascot->y = m_layout.lowestY;
    // A tap near the right or bottom edge would put the mascot (drawn from its
    // top-left corner) partly off the screen: it stays wholly on it.
    auto& stage = runtime().stage();
    double sw = stage.stage_width(), sh = stage.stage_height();
    mascot->x = std::clamp(mascot->x, 0.0, std::max(0.0, sw - mascot->width()));
    mascot->y = std::clamp(mascot->y, 0.0, std::max(0.0, sh - mascot->height()));

    double half = sw / 2.0;
    if (mascot->x > half) {
        if (auto* tip = part("tishikuan1"))
            placeTip(*tip, *mascot, m_layout.tip1Offset);
    } else if (mascot->x < half) {
        if (auto* tip = part("tishikuan2"))
            placeTip(*tip, *mascot, m_layout.tip2Offset);
    }

    shakeDetector.SPEED_SHRESHOLD = 60;
    shakeDetector.reset();
    sp::AccelerometerSource* sensor = runtime().services().accelerometer;
    if (sensor && sensor->is_supported())
        m_accl = sensor->subscribe(sp::guarded(this, [this](sp::Acceleration const& a) { updateHandler(a); }));
    else
        offerTapInsteadOfShake();
}

double Demo::unit() const { return runtime().stage().stage_width() / 720.0; }

sp::Rect Demo::boxOf(char const* name) const
{
    sp::DisplayObject* object = part(name);
    if (!object)
        return {};
    // The object's own box (a text field's whole box, not only its ink), in the demo's space.
    return { object->x, object->y, object->width(), object->height() };
}

void Demo::placeTip(sp::DisplayObject& tip, sp::DisplayObject const& mascot, sp::Point offset)
{
    auto& stage = runtime().stage();
    double sw = stage.stage_width(), sh = stage.stage_height();
    double gap = heading_gap * unit();
    double w = tip.width(), h = tip.height();
    sp::Rect body { mascot.x, mascot.y, mascot.width(), mascot.height() };
    // Beside and above the mascot as authored, within the screen's width.
    double x = std::clamp(mascot.x + offset.x, 0.0, std::max(0.0, sw - w));
    double y = std::max(0.0, mascot.y + offset.y);
    // Never over the step's heading: below it, and when that would cover the
    // mascot, below the mascot.
    sp::Rect heading = boxOf("headingC");
    if (heading.w > 0 && overlaps({ x, y, w, h }, heading)) {
        y = heading.bottom() + gap;
        if (overlaps({ x, y, w, h }, body))
            y = body.bottom() + gap;
    }
    // Never past the bottom edge (a mascot low on the screen has its box above it).
    if (y + h > sh)
        y = std::max(0.0, body.y - gap - h);
    tip.x = x;
    tip.y = y;
}

void Demo::restClearOfHeadings(sp::DisplayObject& mascot)
{
    sp::Rect top = boxOf("headingD");
    sp::Rect bottom = boxOf("hintD");
    if (top.w <= 0 || bottom.w <= 0)
        return;
    double gap = rest_gap * unit();
    double lowest = bottom.y - gap - mascot.height();
    double highest = top.bottom() + gap;
    if (lowest < highest)
        return; // no room between them: the mascot stays where it is
    double y = std::clamp(mascot.y, highest, lowest);
    if (y != mascot.y)
        runtime().tweens().to(mascot, rest_seconds, sp::TweenSpec().y(y));
}

void Demo::offerTapInsteadOfShake()
{
    // Without a sensor nothing could ever shake the demo on: after a short wait
    // the tip boxes say so, and a tap on the mascot counts as the shake.
    m_tapWait = std::make_unique<sp::Timer>(runtime().timers(), tapInsteadOfShakeMs, 1);
    m_tapWait->on_complete = [this] {
        for (char const* box : { "tishikuan1", "tishikuan2" }) {
            if (auto* line = dynamic_cast<sp::TextField*>(find(std::string(box) + "/txt")))
                line->set_text("没有感应器？\n轻点星宝试试");
        }
        if (auto* mascot = part("thisxingzi2")) {
            mascot->hand_cursor = true;
            mascot->on_click.add(sp::key_of(this), [this](sp::PointerEvent const&) { startShakeSequence(); });
        }
    };
    m_tapWait->start();
}

void Demo::updateHandler(sp::Acceleration const& a)
{
    if (!m_accl || m_shaken)
        return;
    if (shakeDetector.updateHandler(a, runtime().now()))
        startShakeSequence();
}

void Demo::startShakeSequence()
{
    if (m_shaken)
        return;
    m_shaken = true;
    auto* mascot = child_as<sp::Clip>("thisxingzi2");
    if (mascot) {
        mascot->on_click.remove(sp::key_of(this));
        mascot->play();
    }
    if (m_tapWait)
        m_tapWait->stop();
    m_bounce = std::make_unique<sp::Timer>(runtime().timers(), tickMs, bounceTicks);
    m_bounce->on_tick = [this] { bounceTick(); };
    m_bounce->on_complete = [this] {
        auto* star = part("thisStar");
        auto* shakeMascot = part("thisxingzi2");
        if (!star || !shakeMascot)
            return;
        star->x = shakeMascot->x;
        star->y = shakeMascot->y;
        // The mascot rests on through step D, between its heading and the line below.
        restClearOfHeadings(*shakeMascot);
        star->alpha = 1;
        startFlight();
    };
    m_bounce->start();
    // Dropped after the bounce timer is made: this may run inside a sample handler.
    runtime().post(sp::guarded(this, [this] { m_accl.reset(); }));
    for (char const* box : { "tishikuan1", "tishikuan2" }) {
        if (auto* tip = part(box))
            tip->x = away;
    }
}

void Demo::bounceTick()
{
    auto* mascot = part("thisxingzi2");
    if (!mascot)
        return;
    auto& stage = runtime().stage();
    double sw = stage.stage_width(), sh = stage.stage_height();
    mascot->x += vx;
    mascot->y += vy;
    // The margin counts at the left and top; the right and bottom turn at the very edge.
    if (mascot->x < m_layout.margin || mascot->x + mascot->width() >= sw)
        vx = -vx;
    if (mascot->y < m_layout.margin || mascot->y + mascot->height() >= sh)
        vy = -vy;
}

void Demo::waitForTap(char const* button)
{
    stop();
    auto* target = part(button);
    if (!target)
        return;
    m_waitingOn = target;
    target->hand_cursor = true;
    target->on_click.add(sp::key_of(this), [this](sp::PointerEvent const&) {
        if (m_waitingOn)
            m_waitingOn->on_click.remove(sp::key_of(this));
        m_waitingOn = nullptr;
        play();
    });
}

void Demo::stepI()
{
    stop();
    Host* h = host();
    if (h && h->isDemo == 1)
        return_to_main_screen(*h);
}

void Demo::stopEverything()
{
    for (char const* button : tapButtons) {
        if (auto* b = part(button))
            b->on_click.remove(sp::key_of(this));
    }
    if (auto* mascot = part("thisxingzi2"))
        mascot->on_click.remove(sp::key_of(this));
    m_waitingOn = nullptr;
    m_accl.reset();
    for (auto* timer : { m_flight.get(), m_bounce.get(), m_tapWait.get() }) {
        if (timer)
            timer->stop();
    }
}

void Demo::removed()
{
    stop();
    stopEverything();
}

} // namespace starpick
