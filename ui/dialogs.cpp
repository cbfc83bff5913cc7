/*
 * Prepares dialogs for opening: finds the point they open at, makes the profile's clip and grows a
 * layer into view. A caller adds the clip to its layer, then grows that layer from the point.
 */
#include "ui/dialogs.h"

#include "host/host.h"
#include "platform/runtime.h"

namespace starpick {

sp::Point centre_point(Host const& host, sp::Stage const& stage)
{
    double sw = host.sw, sh = host.sh;
    if (host.Prefix == "-480-800") {
        bool scaled = static_cast<std::uint32_t>(stage.stage_width()) != host.oldSw
            || static_cast<std::uint32_t>(stage.stage_height()) != host.oldSh;
        // The layout's 480 units span sw, so the visible height is 480 * sh / sw units and y is
        // half of it: 720 by 1280 gives about 426.7. A zero width cannot be divided by and takes
        // the plain centre.
        if (scaled && sw > 0)
            return { 240, 240 * sh / sw };
    }
    return { sw / 2, sh / 2 };
}

void grow_from_centre(sp::Runtime& runtime, sp::Container& layer, sp::Point centre, double from_scale)
{
    layer.x = centre.x;
    layer.y = centre.y;
    // The start values must be set before the tween, which runs from what the layer holds.
    layer.alpha = 0;
    layer.set_scale(from_scale);
    runtime.tweens().to(layer, dialog_grow_seconds, sp::TweenSpec().alpha(1).scale(1));
}

std::shared_ptr<sp::Clip> create_profile_clip(Host& host, std::string const& base)
{
    std::string name = base + std::to_string(host.profileNumber());
    auto clip = host.runtime().library().create(name);
    if (!clip) {
        host.runtime().debug("dialogs: " + clip.error().message);
        return nullptr;
    }
    return clip.release_value();
}

} // namespace starpick
