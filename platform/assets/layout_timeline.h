#pragma once

#include "platform/anim/tween.h"
#include "platform/display/clip.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sp {

// The numeric properties a keyframe can set. A tint colour is three channels.
enum class KeyProp : std::uint8_t { X, Y, Z, ScaleX, ScaleY, Rotation, Alpha, TintR, TintG, TintB, TintAmount };
inline constexpr std::size_t key_prop_count = 11;

// One authored keyframe of a child: the values it sets at its frame, and the
// ease from it to the child's next key of each property.
struct Keyframe {
    int frame { 1 };
    std::array<double, key_prop_count> values {};
    std::bitset<key_prop_count> has {};
    std::optional<bool> visible;
    Ease ease { Ease::Linear };

    void set(KeyProp p, double v)
    {
        values[static_cast<std::size_t>(p)] = v;
        has.set(static_cast<std::size_t>(p));
    }
};

// What the layout says about the animation of one child of a clip.
struct ChildAnimation {
    int child_index { 0 }; // position in the clip's authored child list
    std::vector<Keyframe> keys; // sorted by frame, at most one a frame
    int from { 0 }, to { 0 }; // shown only in [from, to]; 0 0 = always
    bool static_visible { true }; // visibility where no key sets it
};

// The animation of a clip's children sampled once per frame, so that entering a
// frame costs a few stores per animated child and nothing else. Shared by every
// instance of the clip.
class TrackSet {
public:
    TrackSet(int total_frames, std::vector<ChildAnimation> const& children);

    // The number of frame samples that `children` would take (to refuse huge layouts).
    static std::size_t sample_count(int total_frames, std::vector<ChildAnimation> const& children);

    int total_frames() const { return m_total; }
    std::size_t size() const { return m_children.size(); }
    // The authored child index that the i-th animation drives.
    int child_index(std::size_t i) const { return m_children[i].child_index; }
    // Sets `target` to the i-th animation's state at `frame` (1-based, clamped).
    void apply(std::size_t i, DisplayObject& target, int frame) const;

private:
    struct Numeric {
        KeyProp prop { KeyProp::X };
        int first { 1 }; // frame of the first key; earlier frames hold samples[0]
        std::vector<double> samples; // one per frame from `first` to the last key
    };
    struct Child {
        int child_index { 0 };
        std::vector<Numeric> numeric;
        std::vector<std::uint8_t> visible; // per frame from 1, or empty when visibility is not animated
    };
    int m_total { 1 };
    std::vector<Child> m_children;
};

// The timeline of one clip instance: the shared tracks bound to that instance's
// children. A child that code has taken out of the clip is no longer animated.
class LayoutTimeline final : public Timeline {
public:
    LayoutTimeline(std::shared_ptr<TrackSet const> tracks, std::vector<std::weak_ptr<DisplayObject>> targets);
    int total_frames() const override { return m_tracks->total_frames(); }
    void apply(Clip& clip, int frame) const override;

private:
    std::shared_ptr<TrackSet const> m_tracks;
    std::vector<std::weak_ptr<DisplayObject>> m_targets; // parallel to the tracks
};

} // namespace sp
