// What a claim of a prize entry answers, the same on every backend: the
// backend looks the entry up (only the caller's own) and, for a redeemed one,
// the delivery details stored with it; this decides, and the backend stores
// the claim only when told to.
#pragma once

#include "server/storage.h"

#include <optional>

namespace starpick::server {

struct ClaimDecision {
    ClaimOutcome outcome { ClaimOutcome::NotFound };
    // True when the claim is to be stored now (the entry redeemed with
    // `details`, its mail queued); false when the answer changes nothing.
    bool store { false };
};

// The answer to a claim with `details` at `now` of `entry` (nothing when
// there is no such entry of the caller's). `stored` holds the details kept
// with a redeemed entry: a claim with the very same is a retry whose answer
// was lost, accepted again without a change; a redeemed entry is answered so
// before its expiry or its details are looked at. An entry expires at the
// second `expires_at`; a Full delivery needs a postcode and a postal address.
ClaimDecision decide_claim(std::optional<PrizeEntry> const& entry, std::optional<DeliveryDetails> const& stored,
    DeliveryDetails const& details, UnixSeconds now);

} // namespace starpick::server
