/*
 * Moves display objects' properties over time. A TweenSpec collects the targets, and the engine
 * turns it into a running tween that reads its start values when it starts, not when it is
 * planned. Each update works out the progress from the app time, eases it and writes the values to
 * the object. A starting tween takes over the properties it shares with started tweens of the same
 * object. Tweens are only marked dead during a pass and erased after it, and completion steps run
 * last, so they may freely add or kill tweens.
 */
#include "platform/anim/tween.h"

#include "base/assert.h"

#include <algorithm>
#include <cmath>

namespace sp {

// Maps progress to eased progress. Input is clamped to [0, 1], and the curves begin at 0 and end
// at 1, but BackOut and ElasticOut pass 1 on the way: BackOut gives about 1.088 at t = 0.5.
// Callers must accept values beyond the target.
double ease(Ease e, double t)
{
    constexpr double pi = 3.14159265358979323846;
    t = std::clamp(t, 0.0, 1.0);
    switch (e) {
    case Ease::Linear:
        return t;
    case Ease::QuadIn:
        return t * t;
    case Ease::QuadOut:
        return t * (2 - t);
    case Ease::QuadInOut:
        return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::CubicOut: {
        double u = t - 1;
        return u * u * u + 1;
    }
    case Ease::SineInOut:
        return -(std::cos(pi * t) - 1) / 2;
    case Ease::BackOut: {
        constexpr double s = 1.70158;
        double u = t - 1;
        return u * u * ((s + 1) * u + s) + 1;
    }
    case Ease::ElasticOut:
        // The formula gives about 1.0005 at t = 1, so the ends are returned exactly.
        if (t == 0 || t == 1)
            return t;
        return std::pow(2, -10 * t) * std::sin((t * 10 - 0.75) * (2 * pi / 3)) + 1;
    }
    return t;
}

namespace {

double get(DisplayObject const& o, TweenProp p)
{
    switch (p) {
    case TweenProp::X:
        return o.x;
    case TweenProp::Y:
        return o.y;
    case TweenProp::Z:
        return o.z;
    case TweenProp::ScaleX:
        return o.scale_x;
    case TweenProp::ScaleY:
        return o.scale_y;
    case TweenProp::Alpha:
        return o.alpha;
    case TweenProp::Rotation:
        return o.rotation;
    case TweenProp::Tint:
        return o.tint.amount;
    }
    return 0;
}

// The counterpart of get: a property added to one needs its case in the other. For a tint both
// handle only the amount; apply moves the colour.
void put(DisplayObject& o, TweenProp p, double v)
{
    switch (p) {
    case TweenProp::X:
        o.x = v;
        break;
    case TweenProp::Y:
        o.y = v;
        break;
    case TweenProp::Z:
        o.z = v;
        break;
    case TweenProp::ScaleX:
        o.scale_x = v;
        break;
    case TweenProp::ScaleY:
        o.scale_y = v;
        break;
    case TweenProp::Alpha:
        o.alpha = v;
        break;
    case TweenProp::Rotation:
        o.rotation = v;
        break;
    case TweenProp::Tint:
        o.tint.amount = v;
        break;
    }
}

// A quadratic Bezier spline from `a` through the control values, ending at the
// last one, at progress p in [0, 1]. With n values there are n - 1 segments;
// segment i runs from joint i to joint i + 1 with control value i, the inner
// joints lying halfway between consecutive control values.
double spline(double a, std::vector<double> const& v, double p)
{
    std::size_t n = v.size();
    if (n == 0)
        return a;
    // A single value has no control point, so the path is a straight line to it.
    if (n == 1)
        return a + (v[0] - a) * p;
    std::size_t segments = n - 1;
    double scaled = p * static_cast<double>(segments);
    // At p = 1 the index would be one past the last segment; the cap keeps the last one with t =
    // 1, which gives its end. Example: a = 0, values 10, 20, 30 and p = 0.25 give segment 0 with t
    // = 0.5, running from 0 to the joint 15 with control 10, so the result is 8.75.
    std::size_t i = std::min(static_cast<std::size_t>(scaled), segments - 1);
    double t = scaled - static_cast<double>(i);
    double start = i == 0 ? a : (v[i - 1] + v[i]) / 2;
    double end = i + 1 == segments ? v[n - 1] : (v[i] + v[i + 1]) / 2;
    double ctrl = v[i];
    double u = 1 - t;
    return u * u * start + 2 * t * u * ctrl + t * t * end;
}

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t)
{
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

} // namespace

// Keeps one target for a property: a second call replaces the value and drops a path set before.
// The takeover in start relies on properties to tell targets apart.
TweenSpec& TweenSpec::set(TweenProp p, double v)
{
    auto it = std::find_if(m_targets.begin(), m_targets.end(), [&](auto& t) { return t.prop == p; });
    if (it != m_targets.end()) {
        it->end = v;
        it->path.clear();
    } else {
        m_targets.push_back({ p, v, {} });
    }
    return *this;
}

TweenSpec& TweenSpec::path(TweenProp prop, std::vector<double> values)
{
    SP_ASSERT(!values.empty());
    // The end is read before the values are moved away. set then makes sure the target exists, so
    // the search below always finds it.
    double end = values.back();
    set(prop, end);
    auto it = std::find_if(m_targets.begin(), m_targets.end(), [&](auto& t) { return t.prop == prop; });
    it->path = std::move(values);
    return *this;
}

TweenSpec& TweenSpec::bezier(std::vector<Point> const& points)
{
    std::vector<double> xs, ys;
    for (auto& p : points) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    // X and Y become separate paths of equal length driven by the same eased progress, which
    // together trace the curve. An empty list fails the assertion in path.
    path(TweenProp::X, std::move(xs));
    return path(TweenProp::Y, std::move(ys));
}

TweenId TweenEngine::to(DisplayObject& target, double seconds, TweenSpec plan)
{
    auto t = std::make_unique<Running>();
    t->id = m_next_id++;
    // The object must already be owned by a shared_ptr. The tween doesn't keep it alive; the raw
    // pointer serves only to compare identity and is not dereferenced.
    t->target = target.weak_from_this();
    SP_ASSERT(!t->target.expired());
    t->raw = &target;
    // Time counts from the last update, not from the moment of the call. Negative delays and
    // durations become 0, and a duration of 0 reaches its end at the next update.
    t->created = m_now;
    t->delay = micros_from_ms(std::max(0.0, plan.m_delay) * 1000.0);
    t->duration = micros_from_ms(std::max(0.0, seconds) * 1000.0);
    t->plan = std::move(plan);
    TweenId id = t->id;
    m_tweens.push_back(std::move(t));
    Running& r = *m_tweens.back();
    // Without a delay the takeover and the reading of start values happen now; the first new value
    // is written by the next update.
    if (r.delay == 0)
        start(r);
    return id;
}

void TweenEngine::start(Running& t)
{
    t.started = true;
    auto target = t.target.lock();
    if (!target)
        return;
    // The new tween takes its properties away from every started tween of the object.
    for (auto& other : m_tweens) {
        // Tweens still in their delay are left alone: they have no start values yet, and take over
        // in their turn when they start.
        if (other.get() == &t || other->dead || !other->started || other->raw != t.raw)
            continue;
        auto& targets = other->plan.m_targets;
        // `from` runs parallel to the targets, so both lose the same index; going backwards keeps
        // the indexes still to visit valid. A tween of x and alpha that loses x goes on fading.
        for (std::size_t i = targets.size(); i-- > 0;) {
            bool clash = std::any_of(t.plan.m_targets.begin(), t.plan.m_targets.end(),
                [&](auto& mine) { return mine.prop == targets[i].prop; });
            if (clash) {
                targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(i));
                other->from.erase(other->from.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // A tween that has lost its last target ends without its completion step.
        if (targets.empty())
            other->dead = true;
    }
    t.from.clear();
    for (auto& tg : t.plan.m_targets)
        t.from.push_back(get(*target, tg.prop));
    t.tint_from = target->tint;
}

void TweenEngine::apply(Running& t, double progress)
{
    auto target = t.target.lock();
    if (!target)
        return;
    double e = ease(t.plan.m_ease, progress);
    for (std::size_t i = 0; i < t.plan.m_targets.size(); ++i) {
        auto& tg = t.plan.m_targets[i];
        double v = tg.path.empty() ? t.from[i] + (tg.end - t.from[i]) * e : spline(t.from[i], tg.path, e);
        // Ends on the exact target, free of rounding in the interpolation. A path needs no such
        // step, as its spline at 1 is its last value.
        if (progress >= 1 && tg.path.empty())
            v = tg.end;
        put(*target, tg.prop, v);
        if (tg.prop == TweenProp::Tint && t.plan.m_tint) {
            Color a = t.tint_from.color, b = t.plan.m_tint->color;
            // The colour moves with the amount; from no tint it is the target colour at once.
            double ct = t.tint_from.amount <= 0 ? 1.0 : e;
            target->tint.color = { mix(a.r, b.r, ct), mix(a.g, b.g, ct), mix(a.b, b.b, ct) };
        }
        // Auto-alpha shows the object from the start of a fade towards a value
        // above 0, and hides it when the value reaches 0.
        if (tg.prop == TweenProp::Alpha && t.plan.m_auto_alpha)
            target->visible = target->alpha > 0 || (tg.end > 0 && progress < 1);
    }
}

void TweenEngine::update(Micros now)
{
    m_now = now;
    m_updating = true;
    // Tweens made by completion steps during this pass start from the next update.
    std::size_t count = m_tweens.size();
    std::vector<std::function<void()>> completions;
    for (std::size_t i = 0; i < count; ++i) {
        // Callbacks may add tweens and make the vector grow; this reference holds because each
        // Running has its own allocation.
        Running& t = *m_tweens[i];
        if (t.dead)
            continue;
        if (t.target.expired()) {
            t.dead = true;
            continue;
        }
        Micros elapsed = now - t.created;
        if (!t.started) {
            if (elapsed < t.delay)
                continue;
            start(t);
            if (t.dead)
                continue;
        }
        // Progress counts from the end of the delay, not from the frame that noticed it: with a 2
        // s delay and a 0.5 s duration, a first frame at 2.1 s already shows progress 0.2.
        Micros run = elapsed - t.delay;
        double progress = t.duration <= 0 ? 1.0 : std::clamp(double(run) / double(t.duration), 0.0, 1.0);
        apply(t, progress);
        if (t.plan.m_on_update)
            t.plan.m_on_update();
        if (progress >= 1) {
            t.dead = true;
            // Moved out because the tween is erased before the step runs. Once collected, the step
            // runs even if an earlier one kills tweens of the same object.
            if (t.plan.m_on_complete)
                completions.push_back(std::move(t.plan.m_on_complete));
        }
    }
    m_updating = false;
    std::erase_if(m_tweens, [](auto& t) { return t->dead; });
    // Completion steps run after the pass, in the order their tweens finished.
    for (auto& done : completions)
        done();
}

// Stops the object's tweens, delayed ones included, where they are: values don't jump to their
// ends and no completion step is called from here.
void TweenEngine::kill_tweens_of(DisplayObject const& target)
{
    for (auto& t : m_tweens) {
        if (t->raw == &target)
            t->dead = true;
    }
    // During a pass an erase would shift the entries under update's index, so update does it
    // afterwards.
    if (!m_updating)
        std::erase_if(m_tweens, [](auto& t) { return t->dead; });
}

void TweenEngine::kill(TweenId id)
{
    for (auto& t : m_tweens) {
        if (t->id == id)
            t->dead = true;
    }
    if (!m_updating)
        std::erase_if(m_tweens, [](auto& t) { return t->dead; });
}

bool TweenEngine::is_tweening(DisplayObject const& target) const
{
    // A tween still waiting out its delay counts as well; dead ones can remain listed until the
    // pass ends and have to be left out.
    return std::any_of(m_tweens.begin(), m_tweens.end(), [&](auto& t) { return !t->dead && t->raw == &target; });
}

std::size_t TweenEngine::active_count() const
{
    return static_cast<std::size_t>(std::count_if(m_tweens.begin(), m_tweens.end(), [](auto& t) { return !t->dead; }));
}

} // namespace sp
