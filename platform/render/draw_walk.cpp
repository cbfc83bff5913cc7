#include "platform/render/draw_walk.h"

namespace sp {

namespace {

Matrix scale_about(Point centre, double k)
{
    return Matrix::translation(centre.x, centre.y) * Matrix::scaling(k, k) * Matrix::translation(-centre.x, -centre.y);
}

// What a node passes down to its children.
struct Context {
    Matrix projector {}; // the draw matrix of the nearest projecting ancestor
    Matrix flat {}; // from the node to that ancestor's space
    double depth { 0 }; // z accumulated below that ancestor
    Projection const* projection { nullptr }; // that ancestor's, owned by it (or by the walker for the stage)
    double focal { 0 }; // its focal length, worked out once for the whole subtree
    double alpha { 1 };
    Tint tint {};
};

// Projection::scale_at with the focal length already known.
double scale_at(double focal, double z) { return focal + z > 1e-9 ? focal / (focal + z) : 0.0; }

// Walks the tree, handing each item to `sink` (a callable taking a DrawItem):
// no per-object call through a std::function, no copy of a projection.
template <typename Sink> class Walker {
public:
    Walker(Stage const& stage, Sink& sink)
        : m_stage(stage)
        , m_stage_projection(stage.default_projection())
        , m_sink(sink)
    {
    }

    void node(DisplayObject const& o, Context const& up)
    {
        if (!o.visible || o.alpha <= 0)
            return;
        double alpha = up.alpha * o.alpha;
        if (alpha <= 0)
            return;
        Matrix flat = up.flat * o.local_matrix();
        double depth = up.depth + o.z;

        if (!o.is_container()) {
            Matrix matrix = up.projector * flat;
            if (depth != 0 && up.projection) {
                double k = scale_at(up.focal, depth);
                if (!(k > 0))
                    return;
                matrix = up.projector * scale_about(up.projection->centre, k) * flat;
            }
            m_sink(DrawItem { &o, matrix, alpha, o.tint.amount > 0 ? o.tint : up.tint });
            return;
        }

        auto const& c = static_cast<Container const&>(o);
        Context here;
        here.alpha = alpha;
        here.tint = o.tint.amount > 0 ? o.tint : up.tint;
        Projection const* own = c.projection ? &*c.projection : &o == &m_stage ? &m_stage_projection : nullptr;
        if (own) {
            // The container's own draw matrix becomes its subtree's projector.
            Matrix matrix = up.projector * flat;
            if (depth != 0 && up.projection) {
                double k = scale_at(up.focal, depth);
                // A projector behind the eye collapses its whole subtree to a point.
                if (k <= 0)
                    return;
                matrix = up.projector * scale_about(up.projection->centre, k) * flat;
            }
            here.projector = matrix;
            here.projection = own;
            here.focal = own->focal_length();
        } else {
            here.projector = up.projector;
            here.flat = flat;
            here.depth = depth;
            here.projection = up.projection;
            here.focal = up.focal;
        }
        for (auto const& child : c.children())
            node(*child, here);
    }

private:
    Stage const& m_stage;
    Projection m_stage_projection;
    Sink& m_sink;
};

template <typename Sink> void walk(Stage const& stage, Matrix const& to_device, Sink& sink)
{
    Walker<Sink> walker(stage, sink);
    Context root;
    root.projector = to_device;
    walker.node(stage, root);
}

} // namespace

void walk_display_tree(Stage const& stage, Matrix const& to_device, std::function<void(DrawItem const&)> const& visit)
{
    walk(stage, to_device, visit);
}

void collect_draw_items(Stage const& stage, Matrix const& to_device, std::vector<DrawItem>& items)
{
    auto append = [&items](DrawItem const& item) { items.push_back(item); };
    walk(stage, to_device, append);
}

} // namespace sp
