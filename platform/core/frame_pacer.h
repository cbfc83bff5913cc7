#pragma once

#include "platform/core/clock.h"

#include <cstdint>

namespace sp {

// Paces frames by a running clock: frame n falls due at origin + n / rate
// seconds. When the loop falls too far behind (a stalled machine), the backlog
// is dropped instead of run, so app time never fast-forwards by seconds.
class FramePacer {
public:
    FramePacer(Clock const& clock, int frame_rate, std::int64_t max_frames_behind = 4);

    // The last frame due now, given the last frame run. A backlog of more than
    // `max_frames_behind` frames is dropped: only the next frame is due then.
    std::int64_t due(std::int64_t last_frame);
    // How long until the frame after `last_frame` falls due (0 when it is due).
    Micros wait(std::int64_t last_frame) const;
    // How many backlogs were dropped so far.
    int drops() const { return m_drops; }

private:
    // The first microsecond at which frame n is due (n / rate seconds, rounded up).
    Micros frame_start(std::int64_t frame) const { return (frame * 1'000'000 + m_rate - 1) / m_rate; }

    Clock const& m_clock;
    int m_rate;
    std::int64_t m_max_behind;
    Micros m_origin;
    int m_drops { 0 };
};

} // namespace sp
