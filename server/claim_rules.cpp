/*
 * Decides a claim through a chain of tests in which the first match wins, so their order is part
 * of the rule; only the last return asks for storing.
 */
#include "server/claim_rules.h"

namespace starpick::server {

ClaimDecision decide_claim(std::optional<PrizeEntry> const& entry, std::optional<DeliveryDetails> const& stored,
    DeliveryDetails const& details, UnixSeconds now)
{
    if (!entry)
        return { .outcome = ClaimOutcome::NotFound };
    if (entry->redeemed) {
        // Without stored details no retry can be recognised, and the entry answers
        // AlreadyRedeemed.
        bool retry = stored && *stored == details;
        return { .outcome = retry ? ClaimOutcome::Accepted : ClaimOutcome::AlreadyRedeemed };
    }
    if (now >= entry->expires_at)
        return { .outcome = ClaimOutcome::Expired };
    if (entry->delivery == DeliveryKind::Full && (details.address.empty() || details.postcode.empty()))
        return { .outcome = ClaimOutcome::Incomplete };
    return { .outcome = ClaimOutcome::Accepted, .store = true };
}

} // namespace starpick::server
