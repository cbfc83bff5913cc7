#pragma once

#include "platform/display/clip.h"
#include "platform/display/geometry.h"
#include "platform/display/stage.h"

#include <memory>
#include <string>

namespace sp {
class Runtime;
}

namespace starpick {

class Host;

// The point dialogs open at, by screen profile: the screen's centre, except for
// the 480x800 layout under show-all, where it is the centre of the part of the
// 480-unit-wide layout that the screen shows.
sp::Point centre_point(Host const& host, sp::Stage const& stage);

// How long a dialog takes to grow to full size.
inline constexpr double dialog_grow_seconds = 0.5;

// Places `layer` at `centre`, transparent and scaled to `from_scale`, and
// tweens it to alpha 1 and scale 1 over dialog_grow_seconds.
void grow_from_centre(sp::Runtime& runtime, sp::Container& layer, sp::Point centre, double from_scale);

// Makes the profile's variant of a library dialog: `base` followed by the
// Host's profile number ("main/KnowTip" gives "main/KnowTip1" on 480x800).
// A clip that cannot be made is told to the debug output and gives null.
std::shared_ptr<sp::Clip> create_profile_clip(Host& host, std::string const& base);

} // namespace starpick
