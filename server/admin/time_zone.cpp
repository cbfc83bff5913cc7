/*
 * Turns the bytes of a TZif file into ascending transition instants with one offset each, and
 * converts between UTC and the zone's clock by searching that list. load and machine find the
 * bytes and pass them to from_tzif; formatting, day starts and the bounds of days and hours then
 * rest on offset_at and to_utc. A default-built zone has no transitions and so stays at offset 0.
 * The zone shown to a request sits in a thread-local pointer, which ShownZone sets and later puts
 * back.
 */
#include "server/admin/time_zone.h"

#include "server/xml_reply.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace starpick::server::admin {

namespace {

// The caller must have checked that `at + width` lies within `bytes`. A four-byte value passes
// through 32 bits so that its sign survives: FF FF C7 C0 gives -14400, not 4294952896.
std::int64_t big_endian(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    if (width == 4)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
}

std::optional<std::string> file_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zone name as the database spells them: letters, digits and "/_+-", no
// part starting with a dot (so no way out of the folder).
bool is_zone_name(std::string_view name)
{
    if (name.empty() || name.size() > 100 || name.front() == '/')
        return false;
    // Starting as if after a slash makes a dot at the very front count as the start of a part:
    // "../x" and "a/.." are refused, "a.b" passes.
    char before = '/';
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+'
            || c == '-' || c == '/';
        if (!plain && !(c == '.' && before != '/'))
            return false;
        before = c;
    }
    return true;
}

thread_local TimeZone const* t_shown = nullptr;

} // namespace

TimeZone::TimeZone() = default;

sp::Result<TimeZone> TimeZone::from_tzif(std::string_view name, std::string_view bytes)
{
    auto bad = [&] { return sp::Error { "time zone " + std::string(name) + ": not a zone file" }; };
    // The header of a block: magic, version, 15 reserved bytes, six counts.
    auto counts = [&](std::size_t at, std::int64_t(&out)[6]) {
        if (bytes.size() < at + 44 || bytes.substr(at, 4) != "TZif")
            return false;
        for (int i = 0; i < 6; ++i)
            out[i] = big_endian(bytes, at + 20 + static_cast<std::size_t>(i) * 4, 4);
        return true;
    };
    std::int64_t c[6]; // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    if (!counts(0, c))
        return bad();
    std::size_t at = 44;
    std::size_t time_width = 4;
    if (bytes[4] >= '2') {
        // Skip the 32-bit block for the 64-bit one after it.
        at += static_cast<std::size_t>(c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
        if (!counts(at, c))
            return bad();
        at += 44;
        time_width = 8;
    }
    auto [isut, isstd, leaps, times, types, chars] = c;
    (void)isut;
    (void)isstd;
    (void)leaps;
    (void)chars;
    // One type is the minimum because type 0 is read below even when there are no transitions. The
    // size test covers the times, the type indexes and the six-byte type records, the parts of the
    // block that are read here.
    if (types < 1 || times < 0
        || bytes.size() < at + static_cast<std::size_t>(times) * (time_width + 1) + static_cast<std::size_t>(types) * 6)
        return bad();
    TimeZone zone;
    zone.m_name = name;
    std::size_t type_at = at + static_cast<std::size_t>(times) * time_width;
    std::size_t info_at = type_at + static_cast<std::size_t>(times);
    // Only the first four bytes of a type record, its offset from UTC, are used; the daylight flag
    // and the abbreviation index are left alone.
    auto offset_of_type = [&](std::size_t type) { return big_endian(bytes, info_at + type * 6, 4); };
    for (std::int64_t i = 0; i < times; ++i) {
        auto type = static_cast<unsigned char>(bytes[type_at + static_cast<std::size_t>(i)]);
        if (type >= types)
            return bad();
        // Both vectors grow together, so an offset shares its index with the transition that
        // starts it; offset_at depends on this.
        zone.m_transitions.push_back(big_endian(bytes, at + static_cast<std::size_t>(i) * time_width, time_width));
        zone.m_offsets.push_back(offset_of_type(type));
    }
    zone.m_initial_offset = offset_of_type(0);
    return zone;
}

sp::Result<TimeZone> TimeZone::load(std::string_view name)
{
    // Answered without the zone folder, so UTC works on a machine that has no database. Both
    // spellings give a zone named "UTC".
    if (name == "UTC" || name == "Etc/UTC")
        return TimeZone();
    if (!is_zone_name(name))
        return sp::Error { "time zone " + std::string(name) + ": not a zone name" };
    char const* folder = std::getenv("TZDIR");
    std::string path = std::string(folder && *folder ? folder : "/usr/share/zoneinfo") + "/" + std::string(name);
    auto bytes = file_bytes(path);
    if (!bytes)
        return sp::Error { "time zone " + std::string(name) + ": no such zone" };
    return from_tzif(name, *bytes);
}

TimeZone TimeZone::machine()
{
    // A source that fails to load falls through to the next. A TZ rule such as "EST5EDT,M3.2.0"
    // has a comma, is no zone name, and so leads on to /etc/localtime.
    if (char const* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name = tz;
        if (name.starts_with(':'))
            name.remove_prefix(1);
        if (auto zone = load(name); zone.ok())
            return std::move(zone.value());
    }
    // /etc/localtime is mostly a link into the database, which names the zone.
    std::error_code failed;
    std::string target = std::filesystem::read_symlink("/etc/localtime", failed).string();
    std::string name = "localtime";
    // The 9 is the length of "zoneinfo/". When the file is no link, or points elsewhere, the zone
    // is still read but keeps the name "localtime".
    if (auto at = target.find("zoneinfo/"); !failed && at != std::string::npos)
        name = target.substr(at + 9);
    if (auto bytes = file_bytes("/etc/localtime")) {
        if (auto zone = from_tzif(name, *bytes); zone.ok())
            return std::move(zone.value());
    }
    return TimeZone();
}

std::int64_t TimeZone::offset_at(UnixSeconds utc) const
{
    // The search finds the first transition later than `utc`, so one at exactly `utc` is already
    // in force: with transitions 100 and 200, instant 100 takes the first offset and 99 the
    // initial one.
    auto after = std::upper_bound(m_transitions.begin(), m_transitions.end(), utc);
    if (after == m_transitions.begin())
        return m_initial_offset;
    // Past the last transition the last offset holds (the database lists
    // transitions up to 2037).
    return m_offsets[static_cast<std::size_t>(after - m_transitions.begin() - 1)];
}

// Say the offset goes from 3600 to 7200 at instant 10000. For local 12000 the first lookup wrongly
// gives 7200, but the guess 4800 lies before the change, so the second gives 3600 and the result
// is 8400.
UnixSeconds TimeZone::to_utc(UnixSeconds local) const
{
    // The offset at a first guess of the instant decides; only in a gap or
    // an overlap of an hour could the other reading be meant.
    return local - offset_at(local - offset_at(local));
}

std::string TimeZone::format(UnixSeconds utc) const { return format_time(utc + offset_at(utc)); }

UnixSeconds TimeZone::day_start(UnixSeconds utc) const
{
    UnixSeconds local = utc + offset_at(utc);
    // The remainder of a negative number is negative in C++, so it is shifted into 0 to 86399:
    // local -1 gives 86399 and midnight -86400, not 0.
    UnixSeconds midnight = local - ((local % 86400) + 86400) % 86400;
    return to_utc(midnight);
}

std::vector<UnixSeconds> day_bounds(TimeZone const& zone, UnixSeconds now, int days)
{
    UnixSeconds today = zone.day_start(now);
    UnixSeconds midnight = today + zone.offset_at(today); // on the zone's clock
    std::vector<UnixSeconds> bounds;
    // Steps of 86400 are taken on the zone's clock and converted one by one, which lets a day come
    // out shorter or longer in UTC. Ending at -1 adds the start of tomorrow.
    for (int back = days - 1; back >= -1; --back) {
        UnixSeconds bound = zone.to_utc(midnight - static_cast<std::int64_t>(back) * 86400);
        // A midnight that the clocks skip could read as before the day ahead of it.
        if (!bounds.empty() && bound <= bounds.back())
            bound = bounds.back() + 1;
        bounds.push_back(bound);
    }
    return bounds;
}

std::vector<UnixSeconds> hour_bounds(TimeZone const& zone, UnixSeconds now, int hours)
{
    UnixSeconds local = now + zone.offset_at(now);
    // The offset only fixes where in the hour `now` falls: at offset 19800 and instant 0 the clock
    // is 1800 seconds into its hour, which began at -1800.
    UnixSeconds this_hour = now - ((local % 3600) + 3600) % 3600;
    std::vector<UnixSeconds> bounds;
    for (int back = hours - 1; back >= -1; --back)
        bounds.push_back(this_hour - static_cast<std::int64_t>(back) * 3600);
    return bounds;
}

TimeZone const& shown_zone()
{
    static TimeZone const utc;
    return t_shown ? *t_shown : utc;
}

// Only the address is kept, so `zone` must outlive this object. Nested objects must end in reverse
// order, on the thread that made them, for the earlier zone to return.
ShownZone::ShownZone(TimeZone const& zone)
    : m_before(t_shown)
{
    t_shown = &zone;
}

ShownZone::~ShownZone() { t_shown = m_before; }

std::string shown_time(UnixSeconds utc) { return shown_zone().format(utc); }

} // namespace starpick::server::admin
