#pragma once

#include "platform/anim/timer.h"
#include "platform/device/sensors.h"
#include "platform/display/clip.h"
#include "platform/module.h"
#include "ui/shake_detector.h"

#include <array>
#include <memory>
#include <optional>

namespace starpick {

class Host;

// The demo walkthrough `demo` (one layout per screen profile): one timeline
// that stops at nine scripted frames and waits for a tap, a shake or a short
// timed flight, then plays on; at its end it returns to the main screen. The
// tap pick places the mascot `thisxingzi` where the user taps and flies the star
// `thisStar` to the point T; the shake pick bounces `thisxingzi2` around the
// screen on the demo's own accelerometer, then flies the star again.
class Demo final : public sp::Module {
public:
    explicit Demo(sp::Runtime& runtime);

    // The steps A to I.
    static constexpr int stepCount = 9;
    enum Step { A, B, C, D, E, F, G, H, I };
    // The stop frames of the 480x800 and 1080x1920 timelines; the 720x1280
    // one stops three frames earlier.
    static constexpr std::array<int, stepCount> stopFrames { 333, 363, 382, 428, 498, 548, 581, 634, 826 };
    static constexpr int shorterBy720 = 3;

    // A profile's layout constants.
    struct Layout {
        sp::Point target; // T, where the flying star heads
        sp::Point shakeOffset; // the shake mascot from the tap mascot
        sp::Point velocity; // the shake mascot's vx, vy per bounce tick
        double lowestY; // the smallest y the shake mascot may start at
        double margin; // L, the bounce margin at the left and top
        sp::Point tip1Offset; // tishikuan1 from the shake mascot
        sp::Point tip2Offset; // tishikuan2 from the shake mascot
    };
    // By profile number: 0 720x1280, 1 480x800, 2 1080x1920.
    static Layout const& layoutFor(int profile);

    static constexpr double tickMs = 25;
    static constexpr int flightTicks = 40;
    static constexpr int bounceTicks = 60;
    // Without an accelerometer, a tap on the shake mascot after this wait
    // counts as the shake.
    static constexpr double tapInsteadOfShakeMs = 3000;

    // The frame of a step on this demo's profile.
    int frameOf(Step step) const;

    // The shake mascot's velocity, in pixels per bounce tick.
    double vx { 0 }, vy { 0 };
    ShakeDetector shakeDetector; // always at the threshold of 60

    // One accelerometer sample while the shake step listens.
    void updateHandler(sp::Acceleration const& a);
    bool listeningForShake() const { return m_accl != nullptr; }
    bool shaken() const { return m_shaken; }
    // The timers of the star flight and the bounce, while they run.
    sp::Timer* flightTimer() const { return m_flight.get(); }
    sp::Timer* bounceTimer() const { return m_bounce.get(); }

private:
    void init() override;
    void removed() override;
    Host* host() const;
    sp::DisplayObject* part(char const* name) const { return child_by_name(name); }

    void stepA();
    void stepB();
    void stepC();
    void waitForTap(char const* button);
    void stepI();
    void onTapPick(sp::PointerEvent const& e);
    // Flies thisStar to T in 40 ticks; then hides it and plays on.
    void startFlight();
    void startShakeSequence();
    void bounceTick();
    void offerTapInsteadOfShake();
    void stopEverything();
    // One pixel of the 720-wide profile in stage pixels.
    double unit() const;
    // A named part's box (x, y, width, height), empty when there is none.
    sp::Rect boxOf(char const* name) const;
    // Puts a tip box at the mascot plus `offset`, kept on the screen and clear
    // of the shake step's heading (`headingC`) and of the mascot.
    void placeTip(sp::DisplayObject& tip, sp::DisplayObject const& mascot, sp::Point offset);
    // Moves the resting mascot up or down so it stays clear of step D's heading
    // (`headingD`) and of the line below (`hintD`).
    void restClearOfHeadings(sp::DisplayObject& mascot);

    Layout m_layout {};
    int m_profile { 0 };
    bool m_shaken { false };
    std::unique_ptr<sp::AccelerometerSource::Subscription> m_accl;
    std::unique_ptr<sp::Timer> m_flight;
    std::unique_ptr<sp::Timer> m_bounce;
    std::unique_ptr<sp::Timer> m_tapWait;
    // The button whose one tap the timeline waits for, if any.
    sp::DisplayObject* m_waitingOn { nullptr };
};

} // namespace starpick
