#include "side-pages/demo.h"

#include "host/host.h"
#include "platform/display/text_field.h"
#include "platform/runtime.h"
#include "ui/menu_steps.h"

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

    double half = runtime().stage().stage_width() / 2.0;
    if (mascot->x > half) {
        if (auto* tip = part("tishikuan1")) {
            tip->x = mascot->x + m_layout.tip1Offset.x;
            tip->y = mascot->y + m_layout.tip1Offset.y;
        }
    } else if (mascot->x < half) {
        if (auto* tip = part("tishikuan2")) {
            tip->x = mascot->x + m_layout.tip2Offset.x;
            tip->y = mascot->y + m_layout.tip2Offset.y;
        }
    }

    shakeDetector.SPEED_SHRESHOLD = 60;
    shakeDetector.reset();
    sp::AccelerometerSource* sensor = runtime().services().accelerometer;
    if (sensor && sensor->is_supported())
        m_accl = sensor->subscribe(sp::guarded(this, [this](sp::Acceleration const& a) { updateHandler(a); }));
    else
        offerTapInsteadOfShake();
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
