/*
 * Keeps the display tree and computes where its objects land. A container's child list owns the
 * children, and each child points back through m_parent, so every change updates both sides before
 * stage handlers run; those handlers may change the tree again. Matrices are built by walking the
 * parent links: bounds use the flat local matrices alone, while concatenated_matrix() also
 * projects depth.
 */
#include "platform/display/display_object.h"

#include "base/assert.h"
#include "platform/display/stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sp {

namespace {

constexpr double pi = 3.14159265358979323846;

// The projection a container gives its descendants: its own, or for the stage
// the default one. Other containers pass their ancestors' on.
std::optional<Projection> projection_for(Container const& c)
{
    if (c.projection)
        return *c.projection;
    if (auto* s = dynamic_cast<Stage const*>(&c))
        return s->default_projection();
    return std::nullopt;
}

// The rightmost matrix acts first: move the centre to the origin, scale, move back. With centre
// (100, 50) and k 0.5, the point (300, 50) lands on (200, 50).
Matrix scale_about(Point centre, double k)
{
    return Matrix::translation(centre.x, centre.y) * Matrix::scaling(k, k) * Matrix::translation(-centre.x, -centre.y);
}

} // namespace

int DisplayObject::index_in_parent() const { return m_parent ? m_parent->index_of(*this) : -1; }

void DisplayObject::remove_from_parent()
{
    if (m_parent)
        m_parent->remove_child(*this);
}

Matrix DisplayObject::local_matrix() const
{
    // Most objects never turn, and those that do keep an angle for many frames:
    // the trigonometry runs only when the angle changed.
    // Compared bit for bit, so that -0 keeps the sign its sine gives it.
    if (std::memcmp(&rotation, &m_cos_rotation, sizeof rotation) != 0) {
        double r = rotation * pi / 180.0;
        m_cos = std::cos(r);
        m_sin = std::sin(r);
        m_cos_rotation = rotation;
    }
    double cs = m_cos, sn = m_sin;
    // Scales first, then turns, then moves: at 90 degrees with scale_x 2, the object's x axis maps
    // to about (0, 2).
    return { cs * scale_x, sn * scale_x, -sn * scale_y, cs * scale_y, x, y };
}

// Applies each local matrix from this object up to, but not including, `space`. A null space takes
// in the root's matrix as well; a space that is not on the way up gives bounds in the root's own
// coordinates.
Rect DisplayObject::bounds_in(DisplayObject const* space) const
{
    Matrix m;
    for (DisplayObject const* o = this; o && o != space; o = o->parent()) {
        if (!o->parent() && space)
            break;
        m = o->local_matrix() * m;
    }
    return m.apply(content_bounds());
}

void DisplayObject::set_width(double w)
{
    Rect b = content_bounds();
    double current = width();
    // Multiplying keeps the sign of a mirrored scale: going from width 50 to 200 multiplies
    // scale_x by 4. A width of 0 cannot be multiplied up, so the scale then comes from the
    // content: 80 wide and w 40 gives 0.5. Content without width leaves the scale alone.
    if (current > 0)
        scale_x *= w / current;
    else if (b.w > 0)
        scale_x = w / b.w;
}

void DisplayObject::set_height(double h)
{
    Rect b = content_bounds();
    double current = height();
    if (current > 0)
        scale_y *= h / current;
    else if (b.h > 0)
        scale_y = h / b.h;
}

Matrix DisplayObject::concatenated_matrix() const
{
    // The path from the root down to this object.
    std::vector<DisplayObject const*> chain;
    for (DisplayObject const* o = this; o; o = o->parent())
        chain.push_back(o);
    std::reverse(chain.begin(), chain.end());

    // Depth is projected by the nearest projecting ancestor P: the object's flat
    // transform into P's space, scaled about P's centre by f / (f + z) where z is
    // the depth accumulated below P.
    Matrix projector; // P's own transform to the stage
    Matrix flat; // from the current node to P's space
    double depth = 0;
    std::optional<Projection> proj;
    Matrix result;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        DisplayObject const* o = chain[i];
        flat = flat * o->local_matrix();
        depth += o->z;
        Matrix persp;
        // With f = 500, a parent at z 200 and its child at z 300 below P give the child a depth of
        // 500, so it is drawn at 500 / 1000, half size. At depth 0, or with no projecting
        // ancestor, persp stays the identity.
        if (depth != 0 && proj)
            persp = scale_about(proj->centre, proj->scale_at(depth));
        result = projector * persp * flat;
        if (o->is_container()) {
            // Switches projection only after this node's result is fixed, so a container's own z
            // is projected by its ancestor and its projection reaches only its descendants. The
            // flat matrix and depth restart because projector already holds everything above.
            if (auto own = projection_for(static_cast<Container const&>(*o))) {
                proj = own;
                projector = result;
                flat = Matrix {};
                depth = 0;
            }
        }
    }
    return result;
}

void DisplayObject::set_stage_recursive(Stage* stage)
{
    // Also ends the recursion at a node that a handler has already moved to this stage, so it is
    // not notified twice.
    if (m_stage == stage)
        return;
    bool leaving = m_stage != nullptr && stage == nullptr;
    m_stage = stage;
    if (leaving)
        on_removed_from_stage.emit();
    else
        on_added_to_stage.emit();
    // A handler may have taken this object off again; follow where it is now.
    for_each_child([&](DisplayObject& child) { child.set_stage_recursive(m_stage); });
}

Container::~Container()
{
    // Children held by someone else outlive the container and must not keep a pointer to it.
    for (auto& c : m_children)
        c->m_parent = nullptr;
}

DisplayObject& Container::add_child(DisplayPtr child) { return add_child_at(std::move(child), num_children()); }

DisplayObject& Container::add_child_at(DisplayPtr child, int index)
{
    SP_ASSERT(child);
    SP_ASSERT(child.get() != this);
    // Adding an ancestor below its own descendant would close a loop that the walks along parent()
    // never leave.
    SP_ASSERT(!(child->is_container() && static_cast<Container&>(*child).contains(*this)));
    DisplayObject& ref = *child;
    if (child->m_parent == this) {
        // Moving within the same parent: no stage notifications.
        auto it = std::find(m_children.begin(), m_children.end(), child);
        m_children.erase(it);
        // The index counts positions after the removal: moving A to index 2 in [A, B, C] gives [B,
        // C, A].
        index = std::clamp(index, 0, num_children());
        m_children.insert(m_children.begin() + index, std::move(child));
        return ref;
    }
    if (child->m_parent)
        child->m_parent->remove_child(*child);
    // Clamped only now, because handlers run by the removal above may have changed this child
    // list.
    index = std::clamp(index, 0, num_children());
    child->m_parent = this;
    // Copied and not moved: the local pointer keeps the child alive if a stage handler removes it
    // again.
    m_children.insert(m_children.begin() + index, child);
    if (stage())
        child->set_stage_recursive(stage());
    return ref;
}

DisplayPtr Container::remove_child(DisplayObject& child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](auto& c) { return c.get() == &child; });
    if (it == m_children.end())
        return nullptr;
    // Holds the child while its list entry goes and the handlers run; the list may have been its
    // last owner.
    DisplayPtr keep = *it;
    m_children.erase(it);
    detach(*keep);
    return keep;
}

DisplayPtr Container::remove_child_at(int index)
{
    if (index < 0 || index >= num_children())
        return nullptr;
    DisplayPtr keep = m_children[index];
    m_children.erase(m_children.begin() + index);
    detach(*keep);
    return keep;
}

void Container::remove_children()
{
    // Looks at the list afresh each time, since removal handlers may change it; a child they add
    // here is removed too.
    while (!m_children.empty())
        remove_child_at(0);
}

void Container::detach(DisplayObject& child)
{
    child.m_parent = nullptr;
    if (child.m_stage)
        child.set_stage_recursive(nullptr);
}

DisplayObject* Container::child_at(int index) const
{
    if (index < 0 || index >= num_children())
        return nullptr;
    return m_children[index].get();
}

DisplayPtr Container::child_ptr_at(int index) const
{
    if (index < 0 || index >= num_children())
        return nullptr;
    return m_children[index];
}

DisplayObject* Container::child_by_name(std::string_view name) const
{
    for (auto& c : m_children) {
        if (c->name == name)
            return c.get();
    }
    return nullptr;
}

// Follows names separated by slashes: "panel/icon" finds the child panel, then icon within it. An
// empty path, a missing name or a step below a non-container gives null, while a trailing slash is
// ignored.
DisplayObject* Container::find(std::string_view path) const
{
    Container const* at = this;
    DisplayObject* found = nullptr;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!at)
            return nullptr;
        found = at->child_by_name(part);
        if (!found)
            return nullptr;
        at = found->is_container() ? static_cast<Container const*>(found) : nullptr;
        path = slash == std::string_view::npos ? std::string_view {} : path.substr(slash + 1);
    }
    return found;
}

int Container::index_of(DisplayObject const& child) const
{
    for (int i = 0; i < num_children(); ++i) {
        if (m_children[i].get() == &child)
            return i;
    }
    return -1;
}

bool Container::contains(DisplayObject const& descendant) const
{
    // Starts at the parent, so a container does not contain itself.
    for (Container const* p = descendant.parent(); p; p = p->parent()) {
        if (p == this)
            return true;
    }
    return false;
}

Rect Container::content_bounds() const
{
    Rect r;
    bool any = false;
    for (auto& c : m_children) {
        Rect b = c->bounds_in_parent();
        if (b.w <= 0 && b.h <= 0)
            continue;
        // The first box is taken as it is; uniting it with the default Rect could stretch the
        // result to the origin.
        if (!any) {
            r = b;
            any = true;
        } else {
            r = r.united(b);
        }
    }
    return r;
}

void Container::for_each_child(std::function<void(DisplayObject&)> const& fn)
{
    // The copy keeps the children alive and the loop valid while fn changes the list. Children
    // removed meanwhile are skipped by the parent check, and new ones are not visited.
    auto snapshot = m_children;
    for (auto& c : snapshot) {
        if (c->m_parent == this)
            fn(*c);
    }
}

} // namespace sp
