// The sky's effects: the endless run of meteors, the star thrown into the bag
// and the tap mark.

#include "host/host.h"
#include "main/main_screen.h"
#include "main/mascot_clips.h"
#include "platform/runtime.h"

#include <cmath>
#include <numbers>

namespace starpick {

namespace {

constexpr double meteor_seconds = 3;
constexpr double meteor_drop = 400;
constexpr double throw_seconds_per_px = 0.002;
constexpr double thrown_scale = 0.2;
constexpr int click_last_frame = 11;

double degrees(double radians) { return radians * 180 / std::numbers::pi; }

// The tap mark: plays once and, at frame 11, leaves its holder.
class ClickClip final : public sp::Module {
public:
    explicit ClickClip(sp::Runtime& runtime)
        : sp::Module(runtime)
    {
    }

private:
    void init() override
    {
        set_script(click_last_frame, [this] {
            stop();
            remove_from_parent();
        });
    }
};

} // namespace

void MainScreen::removeMeteors()
{
    auto& tweens = runtime().tweens();
    for (auto const& meteor : meteorContainer->children())
        tweens.kill_tweens_of(*meteor);
    meteorContainer->remove_children();
}

void MainScreen::createMeteor()
{
    removeMeteors();
    auto made = runtime().library().create("main/Meteor" + std::to_string(host().profileNumber()));
    if (!made) {
        runtime().debug("main: " + made.error().message);
        return;
    }
    sp::Clip& meteor = **made;
    meteor.name = "meteor";
    sp::Random& random = runtime().random();
    double const w = sw, h = sh;
    meteor.x = w + 20;
    auto row = static_cast<std::uint32_t>(std::round(random.next() * (h - h / 2)) + h / 2);
    meteor.y = row - meteor_drop;
    meteor.set_scale(random.next() * 0.2 + 0.7);
    meteor.alpha = random.next();
    meteorContainer->add_child(*made);
    meteor.rotation = -degrees(std::atan((row - meteor.y) / (meteor.x + meteor.width() + 10)));
    double end_scale = random.next() * 0.59 + 0.01;
    double end_alpha = random.next() * 0.5;
    runtime().tweens().to(meteor, meteor_seconds,
        sp::TweenSpec()
            .alpha(end_alpha)
            .x(-meteor.width() - 10)
            .y(row)
            .scale(end_scale)
            .on_complete(sp::guarded(this, [this] { createMeteor(); })));
}

void MainScreen::createThrow()
{
    stopModeAction1();
    auto made = runtime().library().create("main/Throw" + std::to_string(host().profileNumber()));
    if (!made) {
        // A package without the thrown star still ends the catch: the star
        // lands at once, so the sky never stays paused.
        runtime().debug("main: " + made.error().message);
        removeThrowMC();
        return;
    }
    sp::Clip& star = **made;
    star.name = "throwMC";
    double x0 = starManContainer->x, y0 = starManContainer->y;
    double bx = bagBtn->x, by = bagBtn->y;
    star.x = x0;
    star.y = y0;
    add_child(*made);
    double d = std::hypot(bx - x0, by - y0);
    sp::Point control { x0 + (bx + 85 - x0) / 2.5, y0 + (by - 450 - y0) / 1.5 };
    runtime().tweens().to(star, d * throw_seconds_per_px,
        sp::TweenSpec()
            .scale(thrown_scale)
            .bezier({ control, sp::Point { bx, by } })
            .on_complete(sp::guarded(this, [this] { removeThrowMC(); })));
}

void MainScreen::removeThrowMC()
{
    if (auto* star = child_by_name("throwMC"))
        remove_child(*star);
    if (holdsShakeClip()) {
        if (sp::Clip* anim = static_cast<ShakeClip*>(starManContainer->child_at(0))->anim())
            anim->play();
    }
    if (auto* txt = bagBtn->child_as<sp::TextField>("txt"))
        txt->set_text(std::to_string(totalNum));
    // The landing animation runs from frame 2 and comes to rest on frame 1.
    bagBtn->set_frame_action(1, [bag = bagBtn] { bag->stop(); });
    bagBtn->goto_and_play(2);
    // A star that lands after the user left the sky (the basket, a detail
    // view, the claim form, a side page) is counted but picks nothing: the
    // return to the sky resumes it.
    if (!m_leftSky)
        startModeAction1();
}

void MainScreen::landThrownStars()
{
    // The bag they fly to is out of view once the sky is left, and a star
    // must not cross the basket opening over it: each lands now, counted.
    while (auto* star = child_by_name("throwMC")) {
        runtime().tweens().kill_tweens_of(*star);
        removeThrowMC();
    }
}

void MainScreen::createClick(sp::Point stage_point)
{
    if (auto* mark = dynamic_cast<ClickClip*>(clickContainer->child_at(0)))
        mark->goto_and_play(1);
    else
        host().loadModule(*clickContainer, "click" + host().Prefix);
    sp::Point local = clickContainer->parent()->global_to_local(stage_point);
    clickContainer->x = local.x;
    clickContainer->y = local.y;
}

void register_click_module(sp::ClassRegistry& classes)
{
    classes.add("click", [](sp::Runtime& rt) { return std::make_shared<ClickClip>(rt); });
}

} // namespace starpick
