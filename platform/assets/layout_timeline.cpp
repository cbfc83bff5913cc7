/*
 * Turns authored keyframes into per-frame tables once, then shows a frame by copying table values
 * onto display objects. The TrackSet constructor does the easing and fills the tables, while
 * TrackSet::apply only indexes them and holds the first and last keyed values outside the keyed
 * range. LayoutTimeline pairs the shared tracks with the children of one clip instance and
 * forwards a frame to them. TrackSet::sample_count repeats the constructor's sizing without
 * building the tables, so the two must change together.
 */
#include "platform/assets/layout_timeline.h"

#include "base/assert.h"

#include <algorithm>
#include <cmath>

namespace sp {

namespace {

// The keys of one child that set property `p`, in frame order.
std::vector<Keyframe const*> keys_with(std::vector<Keyframe> const& keys, KeyProp p)
{
    // The pointers refer into `keys`, so the result must not outlive that vector. The order is
    // simply that of the input, which must already be sorted.
    std::vector<Keyframe const*> out;
    for (auto const& k : keys) {
        if (k.has.test(static_cast<std::size_t>(p)))
            out.push_back(&k);
    }
    return out;
}

// Rounds, then clamps before the cast: 127.6 gives 128, and -3 gives 0 instead of wrapping.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

std::size_t TrackSet::sample_count(int total_frames, std::vector<ChildAnimation> const& children)
{
    std::size_t count = 0;
    for (auto const& child : children) {
        for (std::size_t p = 0; p < key_prop_count; ++p) {
            auto keys = keys_with(child.keys, static_cast<KeyProp>(p));
            // Only the span between the first and last key is stored: keys at frames 5 and 10 cost
            // 6 samples, a single key costs 1.
            if (!keys.empty())
                count += static_cast<std::size_t>(keys.back()->frame - keys.front()->frame + 1);
        }
        // Asks whether a key sets visibility, not what it sets: an optional holding false still
        // converts to true.
        bool keyed_visibility = std::any_of(child.keys.begin(), child.keys.end(), [](auto& k) { return k.visible; });
        if (child.from > 0 || keyed_visibility)
            count += static_cast<std::size_t>(total_frames);
    }
    return count;
}

TrackSet::TrackSet(int total_frames, std::vector<ChildAnimation> const& children)
    : m_total(std::max(1, total_frames))
{
    for (auto const& animation : children) {
        Child child;
        child.child_index = animation.child_index;

        for (std::size_t p = 0; p < key_prop_count; ++p) {
            auto keys = keys_with(animation.keys, static_cast<KeyProp>(p));
            if (keys.empty())
                continue;
            Numeric track;
            track.prop = static_cast<KeyProp>(p);
            track.first = keys.front()->frame;
            track.samples.reserve(static_cast<std::size_t>(keys.back()->frame - track.first + 1));
            // Each pass fills the frames from key a up to but not including key b, and the last
            // key is appended after the loop. Linear keys 0 at frame 1 and 100 at frame 5 give 0,
            // 25, 50, 75, then 100. A single key skips the loop and leaves one sample.
            for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
                Keyframe const& a = *keys[k];
                Keyframe const& b = *keys[k + 1];
                double va = a.values[p];
                double vb = b.values[p];
                // Between two keys a property follows the ease of the earlier key.
                for (int f = a.frame; f < b.frame; ++f) {
                    double t = static_cast<double>(f - a.frame) / (b.frame - a.frame);
                    track.samples.push_back(va + (vb - va) * ease(a.ease, t));
                }
            }
            track.samples.push_back(keys.back()->values[p]);
            child.numeric.push_back(std::move(track));
        }

        std::vector<Keyframe const*> vis_keys;
        for (auto const& k : animation.keys) {
            if (k.visible)
                vis_keys.push_back(&k);
        }
        if (animation.from > 0 || !vis_keys.empty()) {
            child.visible.resize(static_cast<std::size_t>(m_total));
            std::size_t next = 0;
            // Frames before the first visibility key take that key's value, just as numeric tracks
            // hold their first sample.
            bool held = vis_keys.empty() ? animation.static_visible : *vis_keys.front()->visible;
            for (int f = 1; f <= m_total; ++f) {
                while (next < vis_keys.size() && vis_keys[next]->frame <= f)
                    held = *vis_keys[next++]->visible;
                bool in_span = animation.from == 0 || (f >= animation.from && f <= animation.to);
                child.visible[static_cast<std::size_t>(f - 1)] = in_span && held;
            }
        }

        // Children without animation are dropped, so an index into m_children is not an authored
        // child index; child_index maps back.
        if (!child.numeric.empty() || !child.visible.empty())
            m_children.push_back(std::move(child));
    }
}

void TrackSet::apply(std::size_t i, DisplayObject& target, int frame) const
{
    SP_ASSERT(i < m_children.size());
    Child const& child = m_children[i];
    frame = std::clamp(frame, 1, m_total);
    for (Numeric const& track : child.numeric) {
        // The test comes before the subtraction so that an early frame cannot wrap to a huge
        // index. With keys at 5 and 10, frame 7 reads sample 2, and frame 20 gives 15, which is
        // cut to the last sample, 5.
        std::size_t at = frame <= track.first ? 0 : static_cast<std::size_t>(frame - track.first);
        double v = track.samples[std::min(at, track.samples.size() - 1)];
        switch (track.prop) {
        case KeyProp::X:
            target.x = v;
            break;
        case KeyProp::Y:
            target.y = v;
            break;
        case KeyProp::Z:
            target.z = v;
            break;
        case KeyProp::ScaleX:
            target.scale_x = v;
            break;
        case KeyProp::ScaleY:
            target.scale_y = v;
            break;
        case KeyProp::Rotation:
            target.rotation = v;
            break;
        case KeyProp::Alpha:
            target.alpha = std::clamp(v, 0.0, 1.0);
            break;
        case KeyProp::TintR:
            target.tint.color.r = channel(v);
            break;
        case KeyProp::TintG:
            target.tint.color.g = channel(v);
            break;
        case KeyProp::TintB:
            target.tint.color.b = channel(v);
            break;
        case KeyProp::TintAmount:
            target.tint.amount = std::clamp(v, 0.0, 1.0);
            break;
        }
    }
    // An empty table means visibility is not animated, so the target's own flag stays as it is.
    if (!child.visible.empty())
        target.visible = child.visible[static_cast<std::size_t>(frame - 1)] != 0;
}

LayoutTimeline::LayoutTimeline(
    std::shared_ptr<TrackSet const> tracks, std::vector<std::weak_ptr<DisplayObject>> targets)
    : m_tracks(std::move(tracks))
    , m_targets(std::move(targets))
{
    SP_ASSERT(m_tracks && m_targets.size() == m_tracks->size());
}

void LayoutTimeline::apply(Clip& clip, int frame) const
{
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        // The weak pointer lets a removed child die; one that lives on under another parent is
        // skipped, and is driven again if it returns to this clip.
        std::shared_ptr<DisplayObject> target = m_targets[i].lock();
        if (target && target->parent() == &clip)
            m_tracks->apply(i, *target, frame);
    }
}

} // namespace sp
