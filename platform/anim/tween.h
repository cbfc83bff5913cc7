#pragma once

#include "platform/core/clock.h"
#include "platform/display/display_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sp {

// Easing paths: the eased progress for a linear progress t in [0, 1].
enum class Ease { Linear, QuadIn, QuadOut, QuadInOut, CubicOut, SineInOut, BackOut, ElasticOut };
double ease(Ease e, double t);

// The properties a tween animates. Alpha covers auto-alpha; Tint is colour and amount.
enum class TweenProp : std::uint8_t { X, Y, Z, ScaleX, ScaleY, Alpha, Rotation, Tint };

// What one tween does, built step by step:
//   TweenSpec().alpha(0).delay(2).on_complete([...] { ... })
class TweenSpec {
public:
    TweenSpec& x(double v) { return set(TweenProp::X, v); }
    TweenSpec& y(double v) { return set(TweenProp::Y, v); }
    TweenSpec& z(double v) { return set(TweenProp::Z, v); }
    TweenSpec& scale_x(double v) { return set(TweenProp::ScaleX, v); }
    TweenSpec& scale_y(double v) { return set(TweenProp::ScaleY, v); }
    TweenSpec& scale(double v) { return set(TweenProp::ScaleX, v).set(TweenProp::ScaleY, v); }
    TweenSpec& alpha(double v) { return set(TweenProp::Alpha, v); }
    // Alpha, with visibility off when the value reaches 0 and on above 0.
    TweenSpec& auto_alpha(double v)
    {
        m_auto_alpha = true;
        return set(TweenProp::Alpha, v);
    }
    TweenSpec& rotation(double degrees) { return set(TweenProp::Rotation, degrees); }
    // Tints towards a colour at an amount (1 = whole tint).
    TweenSpec& tint(Color c, double amount = 1)
    {
        m_tint = Tint { c, amount };
        return set(TweenProp::Tint, amount);
    }
    // A quadratic Bezier spline for one property: from the current value through
    // the control values, ending at the last one. Two values make one quadratic
    // curve (control, end); more make joined segments whose joints lie halfway
    // between consecutive control values.
    TweenSpec& path(TweenProp prop, std::vector<double> values);
    // A path in the plane: x and y along `points` (controls, then the end point).
    TweenSpec& bezier(std::vector<Point> const& points);

    TweenSpec& delay(double seconds)
    {
        m_delay = seconds;
        return *this;
    }
    TweenSpec& ease(Ease e)
    {
        m_ease = e;
        return *this;
    }
    TweenSpec& on_complete(std::function<void()> fn)
    {
        m_on_complete = std::move(fn);
        return *this;
    }
    // Per-tick progress, after the properties were set.
    TweenSpec& on_update(std::function<void()> fn)
    {
        m_on_update = std::move(fn);
        return *this;
    }

private:
    friend class TweenEngine;
    TweenSpec& set(TweenProp p, double v);

    struct Target {
        TweenProp prop;
        double end;
        std::vector<double> path; // empty: straight to `end`
    };
    std::vector<Target> m_targets;
    std::optional<Tint> m_tint;
    bool m_auto_alpha { false };
    double m_delay { 0 };
    Ease m_ease { Ease::QuadOut };
    std::function<void()> m_on_complete;
    std::function<void()> m_on_update;
};

using TweenId = std::uint64_t;

// Runs tweens on the frame tick. A tween holds its target weakly: when the
// target is gone the tween ends silently.
//
// Overwrite rule: when a tween starts (at creation, or when its delay ends) it
// takes its properties away from every other started tween of the same object;
// a tween left with no properties ends without its completion step. Delayed
// tweens that have not started yet are left alone until they start.
class TweenEngine {
public:
    // Starts a tween of `target` over `seconds`; returns its id.
    TweenId to(DisplayObject& target, double seconds, TweenSpec plan);
    // Stops every tween of the object where it is, skipping completion steps.
    void kill_tweens_of(DisplayObject const& target);
    // Stops one tween where it is, skipping its completion step.
    void kill(TweenId id);
    bool is_tweening(DisplayObject const& target) const;
    std::size_t active_count() const;

    // Moves every tween to app time `now` (the runtime calls it once a tick).
    void update(Micros now);
    // The app time new tweens start from.
    void set_now(Micros now) { m_now = now; }

private:
    struct Running;
    void start(Running& t);
    void apply(Running& t, double progress);

    struct Running {
        TweenId id;
        std::weak_ptr<DisplayObject> target;
        DisplayObject const* raw;
        Micros created;
        Micros delay;
        Micros duration;
        bool started { false };
        bool dead { false };
        TweenSpec plan;
        std::vector<double> from; // parallel to plan.m_targets
        Tint tint_from {};
    };
    std::vector<std::unique_ptr<Running>> m_tweens;
    TweenId m_next_id { 1 };
    Micros m_now { 0 };
    bool m_updating { false };
};

} // namespace sp
