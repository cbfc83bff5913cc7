// The demo catalogue: content items with Chinese texts in groups 1 to 5 and
// prizes of both delivery kinds, for trying the app end to end.
#pragma once

#include "base/result.h"
#include "server/clock.h"
#include "server/storage.h"

namespace starpick::server {

enum class SeedOutcome { Seeded, AlreadyFilled };

// Adds the demo catalogue when the catalogue is empty; a filled one is left alone.
// Prizes expire between half a year and two years after `now`.
sp::Result<SeedOutcome> seed_demo(Storage& storage, UnixSeconds now);

} // namespace starpick::server
