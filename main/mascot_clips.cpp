// The seventeen mascot clips and their frame actions. Each clip reaches the
// main screen through its module's parent, the mascot holder; when the module
// is no longer there, its actions end the clip quietly instead.

#include "main/mascot_clips.h"

#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace starpick {

namespace {

// The rounded random pick among a few one-character variants.
std::string pick_variant(sp::Runtime& rt, std::vector<char> const& choices)
{
    return std::string(1, choices[rounded_pick(rt.random().next(), choices.size())]);
}

void show_nav_and_bag(MainScreen& screen, bool shown)
{
    if (Host* host = host_of(screen.runtime()))
        host->navContainer.visible = shown;
    screen.bagBtn->visible = shown;
}

} // namespace

MascotClip::MascotClip(sp::Runtime& runtime, std::string code_)
    : sp::Module(runtime)
    , code(std::move(code_))
{
}

sp::Clip* MascotClip::anim() const { return static_cast<sp::Clip*>(m_anim.lock().get()); }

void MascotClip::setTxt(std::string const& text)
{
    if (m_txt)
        m_txt->set_text(text);
    if (m_bubble)
        m_bubble->visible = !text.empty();
    if (!text.empty())
        keepBubbleOnScreen();
}

void MascotClip::keepBubbleOnScreen()
{
    if (!m_bubble || !m_txt || !m_bubble->parent() || !stage())
        return;
    m_bubble->x = m_bubbleAt.x;
    m_bubble->y = m_bubbleAt.y;
    m_txt->x = m_txtAt.x;
    m_txt->y = m_txtAt.y;
    // Near an edge of the sky the bubble would be cut off: it keeps a small
    // margin to each side and to the top (its tail then points a little off).
    double width = runtime().stage().stage_width();
    double margin = width * 0.02;
    sp::Rect r = m_bubble->bounds_in(nullptr);
    double dx = 0, dy = 0;
    if (r.x < margin)
        dx = margin - r.x;
    else if (r.x + r.w > width - margin)
        dx = width - margin - (r.x + r.w);
    if (r.y < margin)
        dy = margin - r.y;
    // The menu's set button lies above the sky in the top-left corner: a
    // bubble that would pass under it moves to its right.
    if (Host* h = host_of(runtime()); h && h->navContainer.visible) {
        auto* menu = dynamic_cast<sp::Container*>(h->navContainer.child_at(0));
        sp::DisplayObject* setBtn = menu ? menu->find("btn0/setBtn") : nullptr;
        if (setBtn && setBtn->visible) {
            sp::Rect b = setBtn->bounds_in(nullptr);
            double x = r.x + dx, y = r.y + dy;
            bool overlaps = x < b.right() && x + r.w > b.x && y < b.bottom() && y + r.h > b.y;
            if (overlaps)
                dx += b.right() + margin - x;
        }
    }
    if (dx == 0 && dy == 0)
        return;
    sp::Container const& space = *m_bubble->parent();
    sp::Point from = space.global_to_local({ r.x, r.y });
    sp::Point to = space.global_to_local({ r.x + dx, r.y + dy });
    m_bubble->x += to.x - from.x;
    m_bubble->y += to.y - from.y;
    m_txt->x += to.x - from.x;
    m_txt->y += to.y - from.y;
}

std::string MascotClip::txtText() const { return m_txt ? m_txt->text() : std::string(); }

MainScreen* MascotClip::reach()
{
    sp::Container* holder = parent();
    auto* screen = holder ? dynamic_cast<MainScreen*>(holder->parent()) : nullptr;
    if (screen && screen->starManContainer == holder)
        return screen;
    quit();
    return nullptr;
}

void MascotClip::quit()
{
    sp::Clip* clip = anim();
    if (!clip)
        return;
    clip->stop();
    m_removed = remove_child(*clip);
    m_anim.reset();
}

void MascotClip::on(int frame, std::function<void(MainScreen&)> fn)
{
    sp::Clip* clip = anim();
    if (!clip)
        return;
    auto action = [this, fn = std::move(fn)] {
        if (MainScreen* screen = reach())
            fn(*screen);
    };
    if (frame == 1)
        m_first = action;
    clip->set_frame_action(frame, std::move(action));
}

void MascotClip::stopAnim()
{
    if (sp::Clip* clip = anim())
        clip->stop();
}

void MascotClip::replay()
{
    if (sp::Clip* clip = anim())
        clip->goto_and_play(1);
}

void MascotClip::init()
{
    auto* clip = child_as<sp::Clip>("starMan" + code);
    if (!clip) {
        runtime().debug("starMan" + code + ": the layout lacks its inner animation");
        return;
    }
    m_anim = clip->weak_from_this();
    m_txt = child_as<sp::TextField>("txt");
    m_bubble = child_by_name("bubble");
    if (m_bubble)
        m_bubbleAt = { m_bubble->x, m_bubble->y };
    if (m_txt)
        m_txtAt = { m_txt->x, m_txt->y };
    setTxt(txtText());
    bind();
    // The inner animation entered frame 1 when it was built, before its
    // actions were bound: a frame-1 action runs now, as the root comes on display.
    if (m_first && clip->current_frame() == 1)
        m_first();
}

// --- Tap clips, idle clips, the full clip --------------------------------------

namespace {

struct TapFrames {
    char const* code;
    int clear_a, phrase, phrase_group, clear_b, throw_at, end; // throw_at 0: no throw
};

constexpr std::array<TapFrames, 2> tap_frames { {
    { "01", 2, 20, 1, 81, 0, 120 },
    { "02", 16, 17, 0, 76, 28, 140 },
} };

struct IdleFrames {
    char variant;
    int decision;
};
constexpr std::array<IdleFrames, 3> idle_frames { { { '1', 37 }, { '2', 17 }, { '3', 44 } } };

} // namespace

void PlainMascotClip::bind()
{
    for (TapFrames const& f : tap_frames) {
        if (code != f.code)
            continue;
        on(1, [this](MainScreen&) {
            stopAnim();
            // Plays as soon as the root is on display.
            if (on_stage()) {
                if (sp::Clip* clip = anim())
                    clip->play();
                return;
            }
            on_added_to_stage.add(sp::key_of(&code), [this] {
                on_added_to_stage.remove(sp::key_of(&code));
                if (sp::Clip* clip = anim())
                    clip->play();
            });
        });
        on(f.clear_a, [this](MainScreen&) { setTxt(""); });
        int group = f.phrase_group;
        on(f.phrase, [this, group](MainScreen& s) { setTxt(s.phrase(static_cast<std::size_t>(group))); });
        on(f.clear_b, [this](MainScreen&) { setTxt(""); });
        if (f.throw_at)
            on(f.throw_at, [](MainScreen& s) { s.createThrow(); });
        on(f.end, [this](MainScreen& s) {
            stopAnim();
            setTxt("");
            s.autoMode = 1;
            s.createStarMan(s.randomIdleCode());
        });
        return;
    }
    for (IdleFrames const& f : idle_frames) {
        if (code != std::string { '1', f.variant, '1' })
            continue;
        char v = f.variant;
        on(f.decision, [this, v](MainScreen& s) {
            stopAnim();
            if (s.dataNum > 0) {
                --s.dataNum;
                s.stopModeAction1();
                s.createStarMan(std::string { '1', v, '2' });
            } else {
                s.createStarMan(std::string { '1', v, '3' });
            }
        });
        return;
    }
    if (code == "151") {
        on(14, [this](MainScreen& s) { setTxt(s.phrase(4)); });
        on(92, [this](MainScreen&) { setTxt(""); });
        // Frames 94 to 161 repeat for as long as the clip is shown.
        on(161, [this](MainScreen&) {
            if (sp::Clip* clip = anim())
                clip->goto_and_play(94);
        });
    }
}

// --- Catch clips ---------------------------------------------------------------

namespace {

struct CatchFrames {
    char variant;
    int clear, phrase, throw_at, pass, decision;
};
constexpr std::array<CatchFrames, 3> catch_frames { {
    { '1', 31, 32, 60, 76, 79 },
    { '2', 60, 61, 106, 116, 125 },
    { '3', 27, 28, 58, 61, 70 },
} };

} // namespace

void CatchClip::bind()
{
    for (CatchFrames const& f : catch_frames) {
        if (variant() != f.variant)
            continue;
        std::string const change { '1', f.variant, '4' };
        std::string const wander { '1', f.variant, '3' };
        on(f.clear, [this](MainScreen&) { setTxt(""); });
        on(f.phrase, [this](MainScreen& s) { setTxt(s.phrase(0)); });
        on(f.throw_at, [](MainScreen& s) { s.createThrow(); });
        on(f.pass, [this, change](MainScreen& s) {
            if (num > 5) {
                stopAnim();
                s.createStarMan(change);
            } else {
                ++num;
            }
        });
        on(f.decision, [this, wander](MainScreen& s) {
            stopAnim();
            if (s.dataNum > 0) {
                --s.dataNum;
                s.stopModeAction1();
                replay();
            } else {
                s.createStarMan(wander);
            }
        });
    }
}

// --- Keeping the mascot on the screen -------------------------------------------

namespace {

// How far the mascot's drawing (its glow included) reaches from the holder's
// point, in pixels of the 720-wide profile.
constexpr double mascot_reach = 112;

} // namespace

sp::Point MainScreen::starManOnScreen(sp::Point at) const
{
    double r = mascot_reach * sw / 720.0;
    double w = sw, h = sh;
    auto keep = [](double v, double lo, double hi) { return hi < lo ? (lo + hi) / 2 : std::clamp(v, lo, hi); };
    at.x = keep(at.x, r, w - r);
    at.y = keep(at.y, r, h - r);
    // The menu's set button sits above the sky in the top-left corner: a
    // mascot that would reach under it goes below it.
    Host const* hst = host_of(runtime());
    if (hst && hst->navContainer.visible) {
        auto* menu = dynamic_cast<sp::Container const*>(hst->navContainer.child_at(0));
        sp::DisplayObject const* setBtn = menu ? menu->find("btn0/setBtn") : nullptr;
        if (setBtn && setBtn->visible) {
            sp::Rect g = setBtn->bounds_in(nullptr);
            sp::Point tl = global_to_local({ g.x, g.y });
            sp::Point br = global_to_local({ g.right(), g.bottom() });
            bool under = at.x - r < br.x && at.x + r > tl.x && at.y - r < br.y && at.y + r > tl.y;
            if (under)
                at.y = keep(br.y + r, r, h - r);
        }
    }
    return at;
}

// --- Wander clips --------------------------------------------------------------

namespace {

struct WanderFrames {
    char variant;
    int clear, pass, flight, decision; // flight 0: this variant does not fly
};
constexpr std::array<WanderFrames, 3> wander_frames { {
    { '1', 19, 20, 58, 60 },
    { '2', 53, 54, 0, 186 },
    { '3', 33, 34, 61, 69 },
} };

// Keeps a coordinate 300 px or more inside [0, size]: 400 from an edge it is
// too close to.
double wander_centre(double v, double size)
{
    if (v - 300 < 0)
        return 400;
    if (v + 300 > size)
        return size - 400;
    return v;
}

} // namespace

void WanderClip::bind()
{
    if (MainScreen* s = reach()) {
        xNum = wander_centre(s->starManContainer->x, s->sw);
        yNum = wander_centre(s->starManContainer->y, s->sh);
    }
    for (WanderFrames const& f : wander_frames) {
        if (variant() != f.variant)
            continue;
        std::string const change { '1', f.variant, '4' };
        std::string const catching { '1', f.variant, '2' };
        on(f.clear, [this](MainScreen&) { setTxt(""); });
        on(f.pass, [this, change](MainScreen& s) {
            if (num == 3)
                setTxt(s.phrase(1));
            if (num > 5) {
                stopAnim();
                s.createStarMan(change);
            } else {
                ++num;
            }
        });
        if (f.flight)
            on(f.flight, [this](MainScreen& s) {
                stopAnim();
                wanderFlight(s);
            });
        on(f.decision, [this, catching](MainScreen& s) {
            stopAnim();
            if (s.dataNum > 0) {
                --s.dataNum;
                s.stopModeAction1();
                s.createStarMan(catching);
            } else {
                replay();
            }
        });
    }
}

void WanderClip::wanderFlight(MainScreen& s)
{
    sp::Random& random = runtime().random();
    auto offset = [&random] { return std::round(random.next() * 600); };
    auto depth = [&random] { return std::round(random.next() * 2000); };
    std::array<double, 3> xs {}, ys {}, zs {};
    for (int i = 0; i < 3; ++i) {
        // Each point of the path keeps the whole mascot on the screen, so the
        // curve through them does too.
        sp::Point at = s.starManOnScreen({ offset() + xNum - 300, offset() + yNum - 300 });
        xs[i] = at.x;
        ys[i] = at.y;
        zs[i] = depth();
    }
    // The third and fourth passes end the flight in front.
    if (num == 3 || num == 4)
        zs[2] = 0;
    sp::TweenSpec plan;
    plan.path(sp::TweenProp::X, { xs[0], xs[1], xs[2] })
        .path(sp::TweenProp::Y, { ys[0], ys[1], ys[2] })
        .path(sp::TweenProp::Z, { zs[0], zs[1], zs[2] })
        .on_complete(sp::guarded(this, [this] {
            if (sp::Clip* clip = anim())
                clip->play();
        }));
    runtime().tweens().to(*s.starManContainer, 1, std::move(plan));
}

// --- Change clips and the nearly-full clip ---------------------------------------

namespace {

struct ChangeFrames {
    char const* code;
    int pick;
    std::array<char, 3> from;
    std::size_t count;
    int exit;
};
constexpr std::array<ChangeFrames, 4> change_frames { {
    { "114", 6, { '2', '3' }, 2, 31 },
    { "124", 4, { '1', '3' }, 2, 30 },
    { "134", 5, { '1', '2' }, 2, 29 },
    { "141", 10, { '1', '2', '3' }, 3, 90 },
} };

} // namespace

void ChangeClip::bind()
{
    for (ChangeFrames const& f : change_frames) {
        if (code != f.code)
            continue;
        std::vector<char> choices(f.from.begin(), f.from.begin() + static_cast<long>(f.count));
        picked = std::string(1, choices.front());
        bool nearly_full = code == "141";
        on(f.pick, [this, choices, nearly_full](MainScreen& s) {
            picked = pick_variant(runtime(), choices);
            setTxt(s.phrase(nearly_full ? 3 : 2));
        });
        on(f.exit, [this, nearly_full](MainScreen& s) {
            stopAnim();
            if (!nearly_full && s.totalNum == BasketSlots::nearly_full)
                s.createStarMan("141");
            else if (!nearly_full && s.totalNum == BasketSlots::count)
                s.createStarMan("151");
            else
                s.createStarMan("1" + picked + "1");
        });
    }
}

// --- The shake clip --------------------------------------------------------------

ShakeClip::ShakeClip(sp::Runtime& runtime)
    : MascotClip(runtime, "2")
{
}

void ShakeClip::bind()
{
    on(1, [this](MainScreen& s) {
        stopAnim();
        stopFlight();
        show_nav_and_bag(s, true);
    });
    on(2, [this](MainScreen& s) {
        show_nav_and_bag(s, false);
        startFlight();
    });
    on(29, [this](MainScreen& s) {
        stopAnim();
        sp::Clip* clip = anim();
        if (!clip)
            return;
        if (s.speeds >= 1)
            clip->goto_and_play(14);
        else
            clip->play();
    });
    on(43, [this](MainScreen& s) {
        if (s.dataNum == 0)
            return;
        stopAnim();
        --s.dataNum;
        stopFlight();
        s.createThrow();
    });
    on(112, [this](MainScreen& s) {
        stopAnim();
        stopFlight();
        s.autoMode = 1;
        show_nav_and_bag(s, true);
        s.createStarMan(s.randomIdleCode());
    });
}

void ShakeClip::startFlight()
{
    runtime().stage().on_enter_frame.add(sp::key_of(this), [this] { moveStarMan(); });
}

void ShakeClip::stopFlight() { runtime().stage().on_enter_frame.remove(sp::key_of(this)); }

bool ShakeClip::flying() const { return runtime().stage().on_enter_frame.has(sp::key_of(this)); }

void ShakeClip::quit()
{
    stopFlight();
    MascotClip::quit();
}

void ShakeClip::removed() { stopFlight(); }

void ShakeClip::moveStarMan()
{
    MainScreen* s = reach();
    if (!s || s->speeds == 0)
        return;
    --s->speeds;
    double const v = s->speeds;
    double const w = s->sw, h = s->sh;
    sp::Clip& holder = *s->starManContainer;
    // A mascot wholly on the screen stays so: a step that would carry it past
    // an edge (or under the set button) ends at the edge. The turn at the edge
    // follows on the next step as usual.
    sp::Point const before { holder.x, holder.y };
    bool const was_on_screen = [&] {
        sp::Point kept = s->starManOnScreen(before);
        return kept.x == before.x && kept.y == before.y;
    }();
    auto keep_on_screen = [&] {
        if (!was_on_screen)
            return;
        sp::Point kept = s->starManOnScreen({ holder.x, holder.y });
        holder.x = kept.x;
        holder.y = kept.y;
    };
    sp::Random& random = runtime().random();
    // A drift of 1 to 3 px away from the nearer half.
    auto drift = [&random](bool far_half) { return far_half ? -3 + random.next() * 2 : 1 + random.next() * 2; };
    // The edges turn the flight 50 px from the sides and the top and 150 px
    // from the bottom, and also where the whole mascot just fits on the screen.
    double const reach = mascot_reach * w / 720.0;
    if (holder.x > w - 50 || (was_on_screen && holder.x >= w - reach)) {
        xn = -1.1;
        holder.x += xn * v;
        holder.y += drift(holder.y > h / 2);
        bounce(*s);
    } else if (holder.x < 50 || (was_on_screen && holder.x <= reach)) {
        xn = 1.1;
        holder.x += xn * v;
        holder.y += drift(holder.y > h / 2);
        bounce(*s);
    } else if (holder.y > h - 150 || (was_on_screen && holder.y >= h - reach)) {
        yn = -1.1;
        holder.y += yn * v;
        holder.x += drift(holder.x > w / 2);
        bounce(*s);
    } else if (holder.y < 50 || (was_on_screen && holder.y <= reach)) {
        yn = 1.1;
        holder.y += yn * v;
        holder.x += drift(holder.x > w / 2);
        bounce(*s);
    } else {
        holder.x += xn * v;
        holder.y += yn * v * (random.next() * 2);
    }
    keep_on_screen();
}

void ShakeClip::bounce(MainScreen& s)
{
    Host* host = host_of(s.runtime());
    if (!host)
        return;
    if (host->statusArr[setting::sound].equals_one())
        host->createSound("rock.mp3");
    if (host->statusArr[setting::vibrate].equals_one())
        host->createVibration(500);
}

// --- Registration ------------------------------------------------------------------

void register_mascot_modules(sp::ClassRegistry& classes)
{
    auto plain = [&classes](std::string code) {
        classes.add("starMan" + code, [code](sp::Runtime& rt) { return std::make_shared<PlainMascotClip>(rt, code); });
    };
    for (char const* code : { "01", "02", "111", "121", "131", "151" })
        plain(code);
    for (char const* code : { "112", "122", "132" })
        classes.add(std::string("starMan") + code,
            [code = std::string(code)](sp::Runtime& rt) { return std::make_shared<CatchClip>(rt, code); });
    for (char const* code : { "113", "123", "133" })
        classes.add(std::string("starMan") + code,
            [code = std::string(code)](sp::Runtime& rt) { return std::make_shared<WanderClip>(rt, code); });
    for (char const* code : { "114", "124", "134", "141" })
        classes.add(std::string("starMan") + code,
            [code = std::string(code)](sp::Runtime& rt) { return std::make_shared<ChangeClip>(rt, code); });
    classes.add("starMan2", [](sp::Runtime& rt) { return std::make_shared<ShakeClip>(rt); });
}

} // namespace starpick
