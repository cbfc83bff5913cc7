// The catalogue's rules that both backends and the console's forms share:
// which content items and prizes may be stored, the odds check of a prize
// save, and how the audit trail writes an item's values.
#pragma once

#include "server/storage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace starpick::server {

// A content item belongs to one of the groups 1 to 5.
inline constexpr int first_content_group = 1;
inline constexpr int last_content_group = 5;

bool content_group_allowed(int group);
// A prize's chance per draw is between 0 and 1, both included (NaN is not).
bool prize_probability_allowed(double probability);
bool prize_stock_allowed(std::int64_t stock);

// What makes `item` unfit for the catalogue (in English, for the storage's
// error), or nothing when it fits.
std::optional<std::string> content_fault(NewContent const& item);
// The same for a prize.
std::optional<std::string> prize_fault(NewPrize const& prize);

// True when `prize` can be drawn at `now`: in stock, not expired (it expires
// at the second `expires_at`) and not paused. Only such prizes count for the
// odds check.
bool drawable_at(NewPrize const& prize, UnixSeconds now);

// How far the odds of the prizes that can be drawn may pass 1: odds that add
// up to 1 in decimal (0.34 + 0.56 + 0.1) may pass it by a rounding step.
inline constexpr double odds_slack = 1e-9;

// The odds of the prizes that can be drawn once `prize` is saved, given
// `others`, the sum of the odds of every other prize that can be drawn at
// `now`.
double odds_with(double others, NewPrize const& prize, UnixSeconds now);
// True when prizes that can be drawn with these odds together would win more
// than certainty: the save is refused.
bool odds_over_one(double odds);

// A content item's values as the audit trail keeps them (the console's
// language, as its audit page shows them).
std::string audit_text(NewContent const& item);
// A prize's values as the audit trail keeps them.
std::string audit_text(NewPrize const& prize);

} // namespace starpick::server
