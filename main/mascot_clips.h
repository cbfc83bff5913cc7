#pragma once

// The mascot clips: one module per clip code, loaded one at a time into the
// main screen's mascot holder. Each root holds an inner animation named
// "starMan" + code whose frame actions decide which clip comes next; most also
// hold a text field `txt` for the mascot's phrase and a `bubble` shown while
// `txt` is not empty.

#include "platform/assets/library.h"
#include "platform/display/text_field.h"
#include "platform/module.h"

#include <functional>
#include <memory>
#include <string>

namespace starpick {

class MainScreen;

class MascotClip : public sp::Module {
public:
    MascotClip(sp::Runtime& runtime, std::string code);

    // The clip code, such as "113".
    std::string const code;
    // The inner animation, or null once it was removed.
    sp::Clip* anim() const;
    // Shows a phrase in `txt` (the bubble with it); the empty text clears both.
    void setTxt(std::string const& text);
    std::string txtText() const;

    // The main screen this module is held by, or null: when the module is no
    // longer in the mascot holder the clip ends quietly (see quit) instead.
    MainScreen* reach();

protected:
    // Binds the frame actions of the inner animation (its children exist).
    virtual void bind() = 0;
    // Runs `fn` at `frame` of the inner animation, guarded by reach().
    void on(int frame, std::function<void(MainScreen&)> fn);
    // Stops the inner animation and takes it out of the root; nothing else.
    virtual void quit();
    // Stop, replay (frame 1 and play) and the variant digit of a 1v_ code.
    void stopAnim();
    void replay();
    char variant() const { return code.size() == 3 ? code[1] : '1'; }

private:
    void init() override;
    // Moves the bubble and its text sideways and down from their authored
    // place as far as needed to keep the bubble on the screen and clear of
    // the menu's set button.
    void keepBubbleOnScreen();
    sp::TextField* m_txt { nullptr };
    sp::DisplayObject* m_bubble { nullptr };
    sp::Point m_bubbleAt {}, m_txtAt {}; // the authored places
    std::weak_ptr<sp::DisplayObject> m_anim;
    std::function<void()> m_first; // the frame-1 action, if any
    // An inner animation taken out while its own action ran lives on here
    // until the root goes.
    std::shared_ptr<sp::DisplayObject> m_removed;
};

// Catch clips 112, 122, 132: `num` counts the passes since the load.
class CatchClip final : public MascotClip {
public:
    using MascotClip::MascotClip;
    unsigned num { 0 };

private:
    void bind() override;
};

// Wander clips 113, 123, 133: `num` counts the passes; (`xNum`, `yNum`) is the
// centre of the wander flight, kept at least 300 px inside the stage.
class WanderClip final : public MascotClip {
public:
    using MascotClip::MascotClip;
    unsigned num { 0 };
    double xNum { 0 }, yNum { 0 };

private:
    void bind() override;
    void wanderFlight(MainScreen& screen);
};

// Change clips 114, 124, 134 and the nearly-full clip 141 keep the variant
// they picked ("1", "2" or "3") until their exit.
class ChangeClip final : public MascotClip {
public:
    using MascotClip::MascotClip;
    std::string picked;

private:
    void bind() override;
};

// The shake clip 2: flies the mascot holder by the shake energy while shaken.
class ShakeClip final : public MascotClip {
public:
    explicit ShakeClip(sp::Runtime& runtime);
    double xn { 1.1 }, yn { 1.1 }; // the flight direction

    // One step of the shake flight (once a tick while started).
    void moveStarMan();
    void startFlight();
    void stopFlight();
    bool flying() const;

private:
    void bind() override;
    void quit() override;
    void removed() override;
    void bounce(MainScreen& screen);
};

// The tap clips 01, 02, the idle clips and the full clip.
class PlainMascotClip final : public MascotClip {
public:
    using MascotClip::MascotClip;

private:
    void bind() override;
};

// Registers the seventeen mascot modules under "starMan" + code.
void register_mascot_modules(sp::ClassRegistry& classes);

} // namespace starpick
