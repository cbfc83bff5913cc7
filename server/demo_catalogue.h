// The demo catalogue: content items with Chinese texts in groups 1 to 5 and
// prizes of both delivery kinds, for trying the app end to end.
#pragma once

#include "base/result.h"
#include "server/clock.h"
#include "server/storage.h"

#include <cstdint>
#include <span>

namespace starpick::server {

enum class SeedOutcome { Seeded, AlreadyFilled };

// One content item of the demo catalogue; `picture` is a file of assets/server/
// that shows what the title names.
struct DemoContent {
    int group;
    char const* title;
    char const* source;
    char const* text;
    char const* picture;
};

// One prize of the demo catalogue; `picture` shows what the description names.
struct DemoPrize {
    char const* short_name; // the console's name for it in lists, filters and the CSV
    char const* description;
    char const* picture;
    DeliveryKind delivery;
    std::int64_t stock;
    double probability;
    int days_valid;
};

// The catalogue seed_demo adds.
std::span<DemoContent const> demo_contents();
std::span<DemoPrize const> demo_prizes();

// Adds the demo catalogue when the catalogue is empty; a filled one is left alone.
// Prizes expire between half a year and two years after `now`.
sp::Result<SeedOutcome> seed_demo(CatalogueStorage& storage, UnixSeconds now);

} // namespace starpick::server
