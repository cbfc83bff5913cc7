/*
 * Moves clips from frame to frame. advance_all() calls advance() on each registered clip, which
 * either begins it or steps its playhead; steps and jumps both end in enter(), which applies the
 * timeline first and then runs the frame's action. Clips register themselves when constructed and
 * deregister when destroyed, and actions may do both in the middle of a pass.
 */
#include "platform/display/clip.h"

#include "base/assert.h"

#include <algorithm>

namespace sp {

namespace {
// An action chain longer than this (actions jumping to frames whose actions jump
// again) is a programming error; the chain stops there instead of hanging.
constexpr int max_chained_jumps = 64;
} // namespace

ClipScheduler::~ClipScheduler()
{
    // Clips that outlive the scheduler stop being scheduled.
    for (Clip* c : m_clips) {
        if (c)
            c->m_scheduler = nullptr;
    }
}

void ClipScheduler::add(Clip* clip)
{
    clip->m_slot = m_clips.size();
    m_clips.push_back(clip);
}

void ClipScheduler::remove(Clip* clip)
{
    SP_ASSERT(clip->m_slot < m_clips.size() && m_clips[clip->m_slot] == clip);
    // A null hole keeps the other clips' slots and the index of a running advance_all() valid;
    // erasing would shift them.
    m_clips[clip->m_slot] = nullptr;
    m_has_holes = true;
}

std::size_t ClipScheduler::live_count() const
{
    return static_cast<std::size_t>(std::count_if(m_clips.begin(), m_clips.end(), [](Clip* c) { return c; }));
}

void ClipScheduler::advance_all()
{
    SP_ASSERT(!m_advancing);
    m_advancing = true;
    // The walk goes by index up to a fixed count, because an action that makes a clip can
    // reallocate the vector.
    std::size_t count = m_clips.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (Clip* c = m_clips[i])
            c->advance();
    }
    m_advancing = false;
    // Closes the holes in order: [A, null, C] becomes [A, C], and C's slot drops from 2 to 1.
    if (m_has_holes) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < m_clips.size(); ++i) {
            if (Clip* c = m_clips[i]) {
                c->m_slot = out;
                m_clips[out++] = c;
            }
        }
        m_clips.resize(out);
        m_has_holes = false;
    }
}

Clip::Clip(ClipScheduler& scheduler, int total_frames)
    : Container(DisplayKind::Clip)
    , m_scheduler(&scheduler)
    , m_total(std::max(1, total_frames))
{
    m_scheduler->add(this);
}

Clip::~Clip()
{
    if (m_scheduler)
        m_scheduler->remove(this);
}

void Clip::set_timeline(std::shared_ptr<Timeline const> timeline)
{
    // Nothing is applied here: the children keep their states until the clip next enters a frame.
    // A null timeline leaves the total as it was.
    m_timeline = std::move(timeline);
    if (m_timeline)
        m_total = std::max(1, m_timeline->total_frames());
}

void Clip::set_total_frames(int total) { m_total = std::max(1, total); }

void Clip::set_frame_action(int frame, std::function<void()> action)
{
    if (action)
        m_actions[frame] = std::move(action);
    else
        m_actions.erase(frame);
}

void Clip::begin()
{
    if (m_begun)
        return;
    m_begun = true;
    m_frame = 1;
    enter(1);
}

void Clip::advance()
{
    if (!m_begun) {
        begin();
        return;
    }
    if (!m_playing || m_total <= 1)
        return;
    // With 3 frames the playhead goes 1, 2, 3, 1. The comparison is >= because set_total_frames()
    // can shrink the total below the current frame.
    enter(m_frame >= m_total ? 1 : m_frame + 1);
}

void Clip::play() { m_playing = true; }

void Clip::stop() { m_playing = false; }

void Clip::goto_and_play(int frame) { navigate(frame, After::Play); }

void Clip::goto_and_stop(int frame) { navigate(frame, After::Stop); }

void Clip::navigate(int frame, After after)
{
    frame = std::clamp(frame, 1, m_total);
    // Only one jump is held, so if an action calls goto_and_play(3) and then goto_and_stop(5), the
    // clip stops at 5.
    if (m_in_action) {
        // A jump from inside this clip's own action takes effect once it returns.
        m_pending = PendingJump { frame, after };
        return;
    }
    m_begun = true;
    m_playing = after == After::Play;
    if (frame == m_frame)
        return;
    enter(frame);
}

void Clip::enter(int frame)
{
    // Keeps this clip alive while its actions run, even if one takes it off the tree.
    std::shared_ptr<DisplayObject> keep;
    // shared_from_this() throws when no shared_ptr owns the clip, so such a clip runs without the
    // extra hold.
    if (!weak_from_this().expired())
        keep = shared_from_this();

    for (int chain = 0; chain < max_chained_jumps; ++chain) {
        m_frame = frame;
        if (m_timeline)
            m_timeline->apply(*this, frame);
        auto it = m_actions.find(frame);
        if (it == m_actions.end())
            return;
        auto action = it->second; // the action may replace itself
        m_in_action = true;
        action();
        m_in_action = false;
        if (!m_pending)
            return;
        PendingJump jump = *m_pending;
        m_pending.reset();
        // The jump decides the play state last, overriding a play() or stop() from the same
        // action. If frame 3's action calls goto_and_stop(7), the next round enters 7 with the
        // clip stopped.
        m_playing = jump.after == After::Play;
        if (jump.frame == m_frame)
            return;
        frame = jump.frame;
    }
}

} // namespace sp
