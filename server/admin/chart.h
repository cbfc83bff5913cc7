// The console's chart of the numbers per day, drawn on the server as SVG:
// the page needs no script and no chart library, and the picture is the
// same in every browser and in the tests.
#pragma once

#include "server/storage.h"

#include <cstdint>
#include <span>
#include <string>

namespace starpick::server::admin {

inline constexpr int chart_width = 720;
inline constexpr int chart_height = 260;

// The top of the value axis for a largest value of `largest`: 1, 2 or 5
// times a power of ten, at least 1 (so an empty month draws flat lines).
std::int64_t axis_top(std::int64_t largest);

// An <svg> element with one line for each of draws, wins, logins and claims
// over `days` (oldest first), a value axis from 0 to axis_top() and a legend.
std::string numbers_chart(std::span<DayNumbers const> days);

// The same over hours (each entry's `day` the hour's first second), every
// sixth hour named.
std::string hourly_chart(std::span<DayNumbers const> hours);

// One prize's bars in the chart per prize.
struct PrizeBars {
    std::string name {};
    std::int64_t draws { 0 }; // draws during which it could be won
    std::int64_t wins { 0 };
    std::int64_t claims { 0 };
    std::int64_t stock { 0 };
};

// An <svg> element with a group of four horizontal bars per prize: the draws
// during which it could be won with the wins per such draw, on a scale of its
// own, and wins, claims and stock left on one scale from 0 to axis_top(); and
// a legend.
std::string prize_chart(std::span<PrizeBars const> prizes);

} // namespace starpick::server::admin
