#pragma once

#include "platform/display/graphics.h"
#include "platform/display/stage.h"

#include <memory>

namespace sp {

// Draws the display tree.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Draws the whole stage to the device's screen (or its headless surface).
    virtual void render(Stage& stage) = 0;
    // Renders the whole stage into a new picture of width x height device pixels
    // over a fully transparent background; the picture composites exactly like
    // the stage it shows (straight alpha).
    virtual std::shared_ptr<Image const> snapshot(Stage& stage, int width, int height) = 0;
    // The last frame rendered by render(), as a picture (for screenshots).
    virtual std::shared_ptr<Image const> read_screen() = 0;
};

} // namespace sp
