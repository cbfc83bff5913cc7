/*
 * Checks a tween engine by setting its clock to chosen times and reading the properties of the
 * animated containers. A tween is described by a TweenSpec, handed to the engine with its target
 * and duration in seconds, and moved on by update(), which also ends it and calls its completion.
 * Much of the behaviour concerns several tweens on one object: a property belongs to the tween
 * that started on it last, while the others keep what they have left. Times are absolute, and the
 * tests only move them forward.
 */
#include "platform/anim/tween.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

constexpr Micros ms(double v) { return micros_from_ms(v); }

struct Tweens : ::testing::Test {
    TweenEngine engine;
    std::shared_ptr<Container> box = std::make_shared<Container>();
    // Takes a point in time, not a step: at(500) followed by at(1000) moves on by half a second.
    void at(double t_ms) { engine.update(ms(t_ms)); }
};

TEST_F(Tweens, EasesOutQuadraticallyByDefaultAndLinearWhenAsked)
{
    engine.to(*box, 1.0, TweenSpec().x(100));
    auto other = std::make_shared<Container>();
    engine.to(*other, 1.0, TweenSpec().x(100).ease(Ease::Linear));
    at(500);
    EXPECT_DOUBLE_EQ(box->x, 75.0); // 1 - (1 - 0.5)^2
    EXPECT_DOUBLE_EQ(other->x, 50.0);
    at(1000);
    EXPECT_DOUBLE_EQ(box->x, 100.0);
    // The update that reaches the end value also removes the tween, so no further update is
    // needed.
    EXPECT_FALSE(engine.is_tweening(*box));
}

TEST(Easing, EachPathPassesItsKnownValues)
{
    struct Case {
        Ease ease;
        char const* name;
        double quarter, half, three_quarters;
    };
    // Worked examples: CubicOut at a quarter is 1 - 0.75^3 = 0.578125, and QuadInOut there is 2 *
    // 0.25^2 = 0.125. The two curves that pass 1 on the way still have to end on it.
    constexpr Case cases[] = {
        { Ease::Linear, "Linear", 0.25, 0.5, 0.75 },
        { Ease::QuadIn, "QuadIn", 0.0625, 0.25, 0.5625 },
        { Ease::QuadOut, "QuadOut", 0.4375, 0.75, 0.9375 },
        { Ease::QuadInOut, "QuadInOut", 0.125, 0.5, 0.875 },
        { Ease::CubicOut, "CubicOut", 0.578125, 0.875, 0.984375 },
        { Ease::SineInOut, "SineInOut", 0.146446609407, 0.5, 0.853553390593 },
        { Ease::BackOut, "BackOut", 0.8174096875, 1.0876975, 1.0641365625 }, // overshoots
        { Ease::ElasticOut, "ElasticOut", 0.911611652352, 1.015625, 1.00552427173 },
    };
    for (auto const& c : cases) {
        EXPECT_NEAR(ease(c.ease, 0), 0, 1e-12) << c.name;
        // The irrational values are written with twelve digits, hence a wider tolerance here than
        // at the two ends.
        EXPECT_NEAR(ease(c.ease, 0.25), c.quarter, 1e-9) << c.name;
        EXPECT_NEAR(ease(c.ease, 0.5), c.half, 1e-9) << c.name;
        EXPECT_NEAR(ease(c.ease, 0.75), c.three_quarters, 1e-9) << c.name;
        EXPECT_NEAR(ease(c.ease, 1), 1, 1e-12) << c.name;
    }
}

TEST_F(Tweens, DelayHoldsTheStartValueUntilTheTweenStarts)
{
    bool done = false;
    engine.to(*box, 0.5, TweenSpec().alpha(0).delay(2).on_complete([&] { done = true; }));
    // The start value is read when the delay ends, not when the tween is created; otherwise the
    // fade would jump back to the earlier alpha.
    box->alpha = 0.8; // changed before the delay ends: the tween starts from here
    at(1999);
    EXPECT_DOUBLE_EQ(box->alpha, 0.8);
    at(2250);
    // A quarter second into the half-second fade is p = 0.5; easing out covers 0.75 of the way, so
    // a quarter of 0.8 is left.
    EXPECT_NEAR(box->alpha, 0.8 * 0.25, 1e-9);
    at(2500);
    EXPECT_TRUE(done);
}

TEST_F(Tweens, StartingTweenTakesOverThePropertyOfARunningOne)
{
    bool first_done = false;
    engine.to(*box, 1.0, TweenSpec().x(100).y(50).on_complete([&] { first_done = true; }));
    at(500);
    // Takes x at 75, where the first tween had brought it, and leads it to -100. Ownership changes
    // for x alone.
    engine.to(*box, 1.0, TweenSpec().x(-100).ease(Ease::Linear));
    // One update jumps past the first tween's end at 1000 ms and lands on the second's end; the
    // first must still set y to its final value and report completion.
    at(1500);
    EXPECT_DOUBLE_EQ(box->x, -100.0); // the second tween owns x
    EXPECT_DOUBLE_EQ(box->y, 50.0); // the first still owned y and finished it
    EXPECT_TRUE(first_done);
}

TEST_F(Tweens, OverwrittenWholeTweenEndsWithoutItsCompletion)
{
    bool first_done = false;
    engine.to(*box, 1.0, TweenSpec().alpha(0).on_complete([&] { first_done = true; }));
    at(100);
    // Alpha was the first tween's only property. With nothing left to animate it is dropped, and
    // its completion is not called even though time later passes its planned end.
    engine.to(*box, 0.5, TweenSpec().alpha(1));
    at(2000);
    EXPECT_FALSE(first_done);
    EXPECT_DOUBLE_EQ(box->alpha, 1.0);
}

TEST_F(Tweens, DelayedTweenOverwritesOnlyWhenItStarts)
{
    // A fade in now and a fade out after a delay: the pair plays out in turn.
    box->alpha = 0;
    engine.to(*box, 0.5, TweenSpec().alpha(1).ease(Ease::Linear));
    // Created while the fade in is still pending, this tween must not claim alpha before its delay
    // is over, or the box would never reach 1.
    engine.to(*box, 0.5, TweenSpec().alpha(0).delay(2).ease(Ease::Linear));
    at(500);
    EXPECT_DOUBLE_EQ(box->alpha, 1.0);
    at(2250);
    EXPECT_DOUBLE_EQ(box->alpha, 0.5);
}

TEST_F(Tweens, CancelStopsWhereItIsAndSkipsCompletion)
{
    bool done = false;
    engine.to(*box, 1.0, TweenSpec().x(100).ease(Ease::Linear).on_complete([&] { done = true; }));
    at(250);
    // Killing leaves x where the last update put it, a quarter of the way to 100; it neither goes
    // back nor jumps to the end.
    engine.kill_tweens_of(*box);
    at(2000);
    EXPECT_DOUBLE_EQ(box->x, 25.0);
    EXPECT_FALSE(done);
}

TEST_F(Tweens, AutoAlphaHidesAtZeroAndShowsAboveZero)
{
    box->alpha = 0;
    box->visible = false;
    engine.to(*box, 0.5, TweenSpec().auto_alpha(0.7));
    at(100);
    EXPECT_TRUE(box->visible);
    at(500);
    EXPECT_DOUBLE_EQ(box->alpha, 0.7);
    engine.to(*box, 0.5, TweenSpec().auto_alpha(0));
    // At 0.4 of 0.5 s the alpha is 0.7 * (1 - 0.8)^2 = 0.028: small but above zero, so the box is
    // still shown. It is hidden only once alpha reaches 0.
    at(900);
    EXPECT_TRUE(box->visible);
    at(1000);
    EXPECT_FALSE(box->visible);
}

TEST_F(Tweens, AutoAlphaShowsFromTheStartOfAFadeInButNotOfAFadeOut)
{
    box->alpha = 0;
    box->visible = false;
    engine.to(*box, 0.5, TweenSpec().auto_alpha(1));
    // Visibility here follows the direction and not just the current alpha: a fade towards 1 shows
    // the box while alpha is still 0, whereas the tween below, from 0 to 0, hides its target.
    at(0); // the first update, still at 0
    EXPECT_DOUBLE_EQ(box->alpha, 0);
    EXPECT_TRUE(box->visible);
    auto gone = std::make_shared<Container>();
    gone->alpha = 0;
    engine.to(*gone, 0.5, TweenSpec().auto_alpha(0));
    at(10);
    EXPECT_FALSE(gone->visible);
}

TEST_F(Tweens, TargetGoneEndsTweenSilently)
{
    bool done = false;
    auto doomed = std::make_shared<Container>();
    engine.to(*doomed, 0.5, TweenSpec().x(10).on_complete([&] { done = true; }));
    // Drops the only owner while the tween is running. The engine must not keep the object alive,
    // touch it afterwards or call the completion.
    doomed.reset();
    at(1000);
    EXPECT_FALSE(done);
    EXPECT_EQ(engine.active_count(), 0u);
}

TEST_F(Tweens, QuadraticBezierThroughOneControlPoint)
{
    // Start (0, 0), control (100, -200), end (300, 0), linear so p is the time fraction.
    engine.to(*box, 1.0, TweenSpec().bezier({ { 100, -200 }, { 300, 0 } }).ease(Ease::Linear));
    struct Case {
        double t;
        double x;
        double y;
    };
    // The last point given is the end and the one before it bends the path. At p = 0.25 the
    // control weighs 2 * 0.25 * 0.75 = 0.375 and the end 0.25^2 = 0.0625; the start adds nothing,
    // being 0.
    for (Case c :
        { Case { 250, 0.375 * 100 + 0.0625 * 300, 0.375 * -200 }, Case { 500, 125, -100 }, Case { 1000, 300, 0 } }) {
        at(c.t);
        EXPECT_NEAR(box->x, c.x, 1e-9) << c.t;
        EXPECT_NEAR(box->y, c.y, 1e-9) << c.t;
    }
}

TEST_F(Tweens, BezierSplineOverThreeControlValues)
{
    // From a = 0 through b = 100, c = 300 to d = 200: the first segment ends at
    // (b + c) / 2 = 200 at p = 1/2, the second ends at d.
    engine.to(*box, 1.0, TweenSpec().path(TweenProp::Z, { 100, 300, 200 }).ease(Ease::Linear));
    at(250); // first segment at t = 0.5: 0.25*0 + 0.5*100 + 0.25*200
    EXPECT_NEAR(box->z, 100, 1e-9);
    // The joint belongs to both segments, so the path passes through 200 without a jump.
    at(500);
    EXPECT_NEAR(box->z, 200, 1e-9);
    at(750); // second segment at t = 0.5: 0.25*200 + 0.5*300 + 0.25*200
    EXPECT_NEAR(box->z, 250, 1e-9);
    at(1000);
    EXPECT_NEAR(box->z, 200, 1e-9);
}

TEST_F(Tweens, TintReachesItsColourAndAmount)
{
    engine.to(*box, 0.01, TweenSpec().tint(Color::hex(0x22AEE9), 1));
    // The duration is a mere 10 ms, so this one update reaches the end, where colour and amount
    // must be exact.
    at(10);
    EXPECT_EQ(box->tint.color, Color::hex(0x22AEE9));
    EXPECT_DOUBLE_EQ(box->tint.amount, 1.0);
}

TEST_F(Tweens, CompletionMayStartTheNextTweenOfTheSameObject)
{
    int rounds = 0;
    // The function hands itself on as the next completion, and captures itself by reference, so it
    // has to outlive the tweens that call it.
    std::function<void()> again = [&] {
        // By the time of the completion x already has its final value, so each round aims 10
        // further: 10, 20, 30. The third call starts nothing, which ends the chain.
        if (++rounds < 3)
            engine.to(*box, 0.1, TweenSpec().x(box->x + 10).on_complete(again));
    };
    engine.to(*box, 0.1, TweenSpec().x(10).on_complete(again));
    for (int t = 0; t <= 1000; t += 33)
        at(t);
    EXPECT_EQ(rounds, 3);
    EXPECT_DOUBLE_EQ(box->x, 30.0);
}

} // namespace
} // namespace sp
