#pragma once

#include "platform/display/display_object.h"
#include "platform/display/stage.h"

#include <functional>
#include <vector>

namespace sp {

// One object to draw, with everything the tree above it contributes.
struct DrawItem {
    DisplayObject const* object { nullptr };
    // From the object's own space to device pixels, depth projection included.
    Matrix matrix {};
    // The product of the alphas from the stage down to the object.
    double alpha { 1 };
    // The nearest tint with an amount above 0 on the path (the object's own first).
    Tint tint {};
};

// Visits every object that draws something (pictures, symbols, shapes, text),
// bottom first: children in order, index 0 first. Invisible objects and subtrees
// whose alpha reaches 0 are skipped; so are objects at or behind the eye.
//
// Depth: each object is projected by its nearest projecting ancestor P (a
// container with a projection, else the stage's default). Its matrix is
// W(P) * S * M, where M is the flat transform from the object to P's space,
// S the scale by P's scale_at(sum of z below P) about P's centre, and W(P) the
// matrix P itself was drawn with. This is the rule hit testing uses, so
// `matrix` equals `to_device * object->concatenated_matrix()`.
void walk_display_tree(Stage const& stage, Matrix const& to_device, std::function<void(DrawItem const&)> const& visit);
// The same walk, appending each item to `items` (the renderer's draw list, kept
// from frame to frame so that it allocates nothing once grown).
void collect_draw_items(Stage const& stage, Matrix const& to_device, std::vector<DrawItem>& items);

} // namespace sp
