/*
 * Works out which frame is due from time elapsed since a movable origin. due() shifts that origin
 * when it drops a backlog, and wait() measures from the same origin.
 */
#include "platform/core/frame_pacer.h"

#include <algorithm>

namespace sp {

FramePacer::FramePacer(Clock const& clock, int frame_rate, std::int64_t max_frames_behind)
    : m_clock(clock)
    , m_rate(frame_rate)
    , m_max_behind(max_frames_behind)
    , m_origin(clock.now())
{
}

std::int64_t FramePacer::due(std::int64_t last_frame)
{
    Micros now = m_clock.now();
    std::int64_t due = (now - m_origin) * m_rate / 1'000'000;
    // At 30 fps with limit 4 and last frame 10, due 14 is returned unchanged, while 15 gives 11.
    if (due - last_frame > m_max_behind) {
        // Frame last_frame + 1 falls due now; the frames before it are dropped.
        m_origin = now - frame_start(last_frame + 1);
        ++m_drops;
        return last_frame + 1;
    }
    return due;
}

Micros FramePacer::wait(std::int64_t last_frame) const
{
    return std::max<Micros>(0, m_origin + frame_start(last_frame + 1) - m_clock.now());
}

} // namespace sp
