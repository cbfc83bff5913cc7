#pragma once

#include "platform/display/display_object.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sp {

class Clip;

// Authored per-frame states of a clip's children (positions, scales, alpha,
// tint, visibility along keyframes). The layout reader makes them.
class Timeline {
public:
    virtual ~Timeline() = default;
    virtual int total_frames() const = 0;
    // Sets the clip's children to their states at `frame` (1-based).
    virtual void apply(Clip& clip, int frame) const = 0;
};

// Keeps every live clip and advances the playing ones once a tick, whether or not
// they are on the stage, in the order the clips were made.
class ClipScheduler {
public:
    ClipScheduler() = default;
    ~ClipScheduler();
    ClipScheduler(ClipScheduler const&) = delete;
    ClipScheduler& operator=(ClipScheduler const&) = delete;

    // Advances every playing clip by one frame (clips made during the pass wait
    // for the next tick).
    void advance_all();
    std::size_t live_count() const;

private:
    friend class Clip;
    void add(Clip* clip);
    void remove(Clip* clip);
    std::vector<Clip*> m_clips;
    bool m_advancing { false };
    bool m_has_holes { false };
};

// A container with a timeline of numbered frames (from 1), actions bound to
// frames, and play/stop/jump.
//
// Rules: an action runs whenever the playhead enters its frame, also after a jump
// back to it; a jump to the frame the playhead stands on runs no action; a playing
// clip at its last frame wraps to frame 1 and enters it; a clip of one frame does
// not re-enter it. When an action navigates its own clip, the jump takes effect
// after the action returns (and may run the target frame's action in turn).
class Clip : public Container {
public:
    explicit Clip(ClipScheduler& scheduler, int total_frames = 1);
    ~Clip() override;

    int current_frame() const { return m_frame; }
    int total_frames() const { return m_total; }
    bool is_playing() const { return m_playing; }

    void play();
    void stop();
    void goto_and_play(int frame);
    void goto_and_stop(int frame);

    // Binds an action to a frame (replacing an earlier one); an empty function clears it.
    void set_frame_action(int frame, std::function<void()> action);

    // Authored child states; also sets the total frame count.
    void set_timeline(std::shared_ptr<Timeline const> timeline);
    void set_total_frames(int total);

    // Enters frame 1: applies its states and runs its action. Factories call it
    // once the clip and its children are made; a clip not begun by then begins
    // at its first tick instead of advancing.
    void begin();
    bool has_begun() const { return m_begun; }

    // One tick: a playing clip moves to the next frame (the scheduler calls it).
    void advance();

private:
    enum class After { Play, Stop };
    friend class ClipScheduler;
    void navigate(int frame, After after);
    void enter(int frame);

    ClipScheduler* m_scheduler;
    std::size_t m_slot { 0 };
    int m_total;
    int m_frame { 1 };
    bool m_playing { true };
    bool m_begun { false };
    bool m_in_action { false };
    struct PendingJump {
        int frame;
        After after;
    };
    std::optional<PendingJump> m_pending;
    std::map<int, std::function<void()>> m_actions;
    std::shared_ptr<Timeline const> m_timeline;
};

} // namespace sp
