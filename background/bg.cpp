/*
 * Builds and animates a layered night sky. init makes the holders, fills them with stars, and
 * hooks onFrame to the stage's tick and drift to the accelerometer; removed undoes both hooks.
 * Field stars are reached as children of starContainer, while twinkle stars are also held in
 * stars_arr, with their fade steps at the same indexes in alpha_Arr. Random choices draw from the
 * runtime's one generator, so changing the order of draws changes the sky that a given seed
 * produces.
 */
#include "background/bg.h"

#include "host/host.h"
#include "platform/runtime.h"

#include <algorithm>
#include <cmath>

namespace starpick {

namespace {

// The depth a star field star is born at: an integer from 100 to 650.
double fresh_depth(sp::Random& random) { return std::round(random.next() * 550) + 100; }

std::shared_ptr<sp::Container> make_holder(char const* name)
{
    auto holder = std::make_shared<sp::Container>();
    holder->name = name;
    holder->source = "bg";
    return holder;
}

} // namespace

Bg::Bg(sp::Runtime& runtime)
    : sp::Module(runtime)
{
    name = "bg";
}

void Bg::init()
{
    auto& rt = runtime();
    auto& stage = rt.stage();
    sw = static_cast<unsigned>(stage.stage_width());
    sh = static_cast<unsigned>(stage.stage_height());

    bgContainer = make_holder("bgContainer");
    starContainer = make_holder("starContainer");
    myClip = make_holder("myClip");
    starContainer->projection = sp::Projection { { sw / 2.0, sh / 2.0 }, fieldOfView, double(sw) };
    add_child(bgContainer);
    add_child(starContainer);
    add_child(myClip);

    build_star_field();
    registerOnFrame(stage, *this);

    // The centre is also the rest point in drift, so a sample of zero brings the picture back
    // here.
    bgContainer->x = sw / 2.0;
    bgContainer->y = sh / 2.0;
    if (Host* host = host_of(rt))
        host->loadModule(*bgContainer, "pic/bg" + host->Prefix + ".jpg");

    for (int i = 0; i < twinkleNum; ++i)
        stars_add();

    // No support check: without a sensor no samples come.
    m_accelerometer
        = rt.services().accelerometer->subscribe(sp::guarded(this, [this](sp::Acceleration const& a) { drift(a); }));
}

void Bg::removed()
{
    // Out of the tree the scene stops all of its work: the tick, the sensor, the drift.
    unregisterOnFrame(runtime().stage(), *this);
    // The subscription ends before the tweens are killed, so no later sample can start a new
    // drift.
    m_accelerometer.reset();
    if (bgContainer)
        runtime().tweens().kill_tweens_of(*bgContainer);
}

std::shared_ptr<sp::Clip> Bg::make_star(char const* clip_name)
{
    auto made = runtime().library().create(clip_name);
    if (!made) {
        runtime().debug("bg: " + made.error().message);
        return nullptr;
    }
    return *made;
}

void Bg::build_star_field()
{
    auto& rt = runtime();
    auto& random = rt.random();
    for (unsigned i = 0; i < starNum; ++i) {
        auto star = make_star("stars_unit");
        // Each pass asks for the same clip, so the first failure ends the build with one debug
        // message instead of 40.
        if (!star)
            return;
        // Rounding gives the two end colours half the share of the middle ones: 0.1 * 3 rounds to
        // 0, 0.4 * 3 to 1.
        auto pick = static_cast<std::size_t>(std::round(random.next() * double(colorArr.size() - 1)));
        rt.tweens().to(*star, 0.01, sp::TweenSpec().tint(colorArr[pick], 1));
        star->alpha = 0.6;
        star->x = random.next() * sw;
        star->y = random.next() * sh;
        star->z = fresh_depth(random);
        starContainer->add_child(star);
    }
}

void Bg::stars_add()
{
    auto& random = runtime().random();
    std::shared_ptr<sp::Clip> star;
    // The second draw happens only if the first fails, so the kinds come up at about 50, 35 and 15
    // percent.
    if (random.next() > 0.5) {
        star = make_star("stars_unit2");
        if (star)
            star->y = random.next() * 0.5 * sh;
    } else if (random.next() > 0.3) {
        star = make_star("stars_unit");
        if (star)
            star->y = random.next() * 0.5 * sh;
    } else {
        star = make_star("stars_unit3");
        if (star)
            star->y = random.next() * 0.8 * sh;
    }
    if (!star)
        return;
    star->x = random.next() * sw;
    star->set_scale(random.next() * 0.5 + 0.3);
    star->alpha = 0;
    // Both lists grow together, after the null check, to keep their indexes matched.
    stars_arr.push_back(star);
    alpha_Arr.push_back(0);
    myClip->add_child(star);
}

void Bg::onFrame()
{
    if (!starContainer)
        return;
    auto& random = runtime().random();

    int field = std::min(starContainer->num_children(), int(starNum));
    for (int i = 0; i < field; ++i) {
        sp::DisplayObject& star = *starContainer->child_at(i);
        // Depth falls by 2 to 10 a tick, so a star born at 650 lasts roughly 110 ticks.
        star.z -= random.next() * 8 + 2;
        if (star.z < 0) {
            // Reborn in place, somewhere in a region three screens wide and high.
            star.x = std::round(random.next() * 3 * sw) - sw;
            // The rounded value is a double, so subtracting the unsigned height can go below zero:
            // a height of 1280 gives -1280 to 2560.
            star.y = std::round(random.next() * 3 * sh) - sh;
            star.z = fresh_depth(random);
        }
        star.rotation += 2;
    }

    for (std::size_t i = 0; i < stars_arr.size(); ++i) {
        sp::Clip& star = *stars_arr[i];
        double& step = alpha_Arr[i];
        if (star.alpha > 0)
            star.rotation += 10;
        // The draw comes before the rest test, so each star uses one random number a tick even
        // while fading. A resting star starts in about one tick out of ten.
        if (random.next() > 0.9 && step == 0)
            step = 0.05;
        // Alpha is a display property from 0 to 1: it stops at the ends.
        star.alpha = std::clamp(star.alpha + step, 0.0, 1.0);
        // After about 20 ticks at +0.05 the step turns negative; the next tick leaves 1, so it
        // does not flip twice. Back at 0 the star rests.
        if (star.alpha >= 1)
            step = -step;
        else if (star.alpha <= 0 && step <= 0)
            step = 0;
    }
}

// The picture moves against the tilt: with a width of 720, 0.5 g along x moves it from 360 to 335.
void Bg::drift(sp::Acceleration const& a)
{
    if (!bgContainer)
        return;
    runtime().tweens().to(
        *bgContainer, 0.3, sp::TweenSpec().x(sw / 2.0 - a.x * driftPerG).y(sh / 2.0 - a.y * driftPerG));
}

void register_background_modules(sp::ClassRegistry& classes)
{
    classes.add("bg", [](sp::Runtime& rt) { return std::make_shared<Bg>(rt); });
}

} // namespace starpick
