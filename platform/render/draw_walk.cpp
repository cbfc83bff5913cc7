#include "platform/render/draw_walk.h"

#include <optional>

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
    std::optional<Projection> projection {};
    double alpha { 1 };
    Tint tint {};
};

class Walker {
public:
    Walker(Stage const& stage, std::function<void(DrawItem const&)> const& visit)
        : m_stage(stage)
        , m_visit(visit)
    {
    }

    void node(DisplayObject const& o, Context const& up)
    {
        if (!o.visible || o.alpha <= 0)
            return;
        Context here = up;
        here.alpha = up.alpha * o.alpha;
        if (here.alpha <= 0)
            return;
        if (o.tint.amount > 0)
            here.tint = o.tint;
        here.flat = up.flat * o.local_matrix();
        here.depth = up.depth + o.z;
        double k = 1;
        Matrix matrix = here.projector * here.flat;
        if (here.depth != 0 && here.projection) {
            k = here.projection->scale_at(here.depth);
            matrix = here.projector * scale_about(here.projection->centre, k) * here.flat;
        }

        if (!o.is_container()) {
            if (k > 0)
                m_visit(DrawItem { &o, matrix, here.alpha, here.tint });
            return;
        }
        auto const& c = static_cast<Container const&>(o);
        std::optional<Projection> own = c.projection;
        if (!own && &o == &m_stage)
            own = m_stage.default_projection();
        if (own) {
            // A projector behind the eye collapses its whole subtree to a point.
            if (k <= 0)
                return;
            here.projection = own;
            here.projector = matrix;
            here.flat = Matrix {};
            here.depth = 0;
        }
        for (auto const& child : c.children())
            node(*child, here);
    }

private:
    Stage const& m_stage;
    std::function<void(DrawItem const&)> const& m_visit;
};

} // namespace

void walk_display_tree(Stage const& stage, Matrix const& to_device, std::function<void(DrawItem const&)> const& visit)
{
    Walker walker(stage, visit);
    Context root;
    root.projector = to_device;
    walker.node(stage, root);
}

} // namespace sp
