// The time zone the console shows its times in: every time on a page, every
// date of a filter and every hour of the chart, while the database keeps UTC.
// Zones come from the system's zone database (TZif files), so any IANA name
// works, and one process can serve consoles of different zones side by side.
#pragma once

#include "base/result.h"
#include "server/clock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace starpick::server::admin {

class TimeZone {
public:
    // UTC.
    TimeZone();

    // The zone of IANA name `name` ("Asia/Shanghai") from the zone folder
    // (`$TZDIR`, or /usr/share/zoneinfo).
    static sp::Result<TimeZone> load(std::string_view name);
    // The machine's zone: `$TZ` when it names one, else /etc/localtime; UTC when neither reads.
    static TimeZone machine();
    // A zone read from the bytes of a TZif file, named `name`.
    static sp::Result<TimeZone> from_tzif(std::string_view name, std::string_view bytes);

    std::string const& name() const { return m_name; }
    // Seconds east of UTC at instant `utc`.
    std::int64_t offset_at(UnixSeconds utc) const;
    // The instant at which the zone's clocks show `local` (seconds since
    // 1970-01-01 00:00:00 on the zone's clock); in a gap or an overlap, one
    // of the two readings.
    UnixSeconds to_utc(UnixSeconds local) const;
    // "YYYY-MM-DD HH:MM:SS" on the zone's clock.
    std::string format(UnixSeconds utc) const;
    // The instant the zone's day that holds `utc` begins.
    UnixSeconds day_start(UnixSeconds utc) const;

private:
    std::string m_name { "UTC" };
    std::vector<std::int64_t> m_transitions {}; // instants, ascending
    std::vector<std::int64_t> m_offsets {}; // in force from each transition on
    std::int64_t m_initial_offset { 0 }; // before the first transition
};

// The instants the zone's last `days` days begin, the oldest first and the
// one that holds `now` last, and then the instant the next day begins: the
// bounds of those days, each 23, 24 or 25 hours long as the zone's clocks go.
std::vector<UnixSeconds> day_bounds(TimeZone const& zone, UnixSeconds now, int days);
// The bounds of the last `hours` hours on the zone's clock, the one that holds
// `now` last: an hour begins where the zone's offset puts it (at :30 in
// Asia/Kolkata), and each is an hour long.
std::vector<UnixSeconds> hour_bounds(TimeZone const& zone, UnixSeconds now, int hours);

// The zone of the console request this thread answers (UTC outside one).
TimeZone const& shown_zone();

// Makes `zone` the shown one for this thread while it lives.
class ShownZone {
public:
    explicit ShownZone(TimeZone const& zone);
    ~ShownZone();
    ShownZone(ShownZone const&) = delete;
    ShownZone& operator=(ShownZone const&) = delete;

private:
    TimeZone const* m_before;
};

// "YYYY-MM-DD HH:MM:SS" in the shown zone.
std::string shown_time(UnixSeconds utc);

} // namespace starpick::server::admin
