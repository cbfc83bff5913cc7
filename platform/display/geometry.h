#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sp {

struct Point {
    double x { 0 };
    double y { 0 };
};

struct Rect {
    double x { 0 };
    double y { 0 };
    double w { 0 };
    double h { 0 };

    bool empty() const { return w <= 0 || h <= 0; }
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    double right() const { return x + w; }
    double bottom() const { return y + h; }

    // The smallest rectangle holding this one and `o`.
    Rect united(Rect const& o) const
    {
        double l = std::min(x, o.x), t = std::min(y, o.y);
        return { l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t };
    }
};

// A 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Matrix {
    double a { 1 }, b { 0 }, c { 0 }, d { 1 }, tx { 0 }, ty { 0 };

    static Matrix translation(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static Matrix scaling(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }

    // The transform that applies `rhs` first, then this one.
    Matrix operator*(Matrix const& r) const
    {
        return { a * r.a + c * r.b, b * r.a + d * r.b, a * r.c + c * r.d, b * r.c + d * r.d, a * r.tx + c * r.ty + tx,
            b * r.tx + d * r.ty + ty };
    }

    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }

    double determinant() const { return a * d - b * c; }

    // The inverse; a degenerate transform (zero scale) inverts to all zeros,
    // which maps every point to the origin and so hits nothing.
    Matrix inverted() const
    {
        double det = determinant();
        if (std::abs(det) < 1e-12)
            return { 0, 0, 0, 0, 0, 0 };
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return { ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty) };
    }

    // The bounding box of a rectangle after this transform.
    Rect apply(Rect const& r) const
    {
        Point p[4] = { apply(Point { r.x, r.y }), apply(Point { r.right(), r.y }), apply(Point { r.x, r.bottom() }),
            apply(Point { r.right(), r.bottom() }) };
        double l = p[0].x, t = p[0].y, rr = p[0].x, bb = p[0].y;
        for (auto& q : p) {
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            rr = std::max(rr, q.x);
            bb = std::max(bb, q.y);
        }
        return { l, t, rr - l, bb - t };
    }
};

// An RGB colour, as 0xRRGGBB.
struct Color {
    std::uint8_t r { 0 }, g { 0 }, b { 0 };

    static constexpr Color hex(std::uint32_t rgb)
    {
        return { std::uint8_t((rgb >> 16) & 0xFF), std::uint8_t((rgb >> 8) & 0xFF), std::uint8_t(rgb & 0xFF) };
    }
    constexpr std::uint32_t rgb() const { return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b; }
    bool operator==(Color const&) const = default;
};

// A colour tint: each channel becomes channel * (1 - amount) + colour * amount;
// alpha is untouched. amount 0 is no tint, 1 replaces the colour wholly.
struct Tint {
    Color color {};
    double amount { 0 };
    bool operator==(Tint const&) const = default;
};

// The perspective projection a container gives its descendants that have depth:
// a point p at depth z is drawn at centre + (p - centre) * f / (f + z), scaled by
// f / (f + z), with the focal length f = (width / 2) / tan(fov / 2).
struct Projection {
    Point centre {};
    double field_of_view { 55 }; // degrees
    double width { 0 }; // the width whose half sets the focal length

    double focal_length() const
    {
        constexpr double pi = 3.14159265358979323846;
        return (width / 2) / std::tan(field_of_view * pi / 360.0);
    }
    // The scale at depth z; 0 when the point lies at or behind the eye.
    double scale_at(double z) const
    {
        double f = focal_length();
        return f + z > 1e-9 ? f / (f + z) : 0.0;
    }
};

} // namespace sp
