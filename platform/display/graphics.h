#pragma once

#include "platform/display/display_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sp {

// A raster picture: straight (not premultiplied) RGBA, 8 bits a channel, rows top
// first. Pictures are immutable once made; the renderer keys its textures by id.
// A picture that can read its pixels again (one decoded from a file) may let
// them go once they are uploaded: they come back on the next use.
class Image {
public:
    // Reads the pixels again: width x height x 4 bytes, or nothing when they are
    // gone (the picture then reads as transparent).
    using Reload = std::function<std::vector<std::uint8_t>()>;

    Image(int width, int height, std::vector<std::uint8_t> rgba, Reload reload = {});
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The pixels, read again first when they were released.
    std::vector<std::uint8_t> const& rgba() const;
    std::uint64_t id() const { return m_id; }
    // The pixel at (x, y) as 0xRRGGBBAA.
    std::uint32_t pixel(int x, int y) const;
    // Frees the pixels when they can be read again; otherwise does nothing.
    void release_pixels() const;
    // Whether the pixels are in memory now.
    bool holds_pixels() const { return !m_rgba.empty() || m_width == 0 || m_height == 0; }

private:
    int m_width;
    int m_height;
    // The one event thread reads and releases them; the picture stays the same.
    mutable std::vector<std::uint8_t> m_rgba;
    Reload m_reload;
    std::uint64_t m_id;
};

// Vector artwork (an SVG document) with its view box in its own units. It is
// rasterised at the scale it is drawn.
class VectorArt {
public:
    VectorArt(std::string svg, Rect view_box, std::string source);
    std::string const& svg() const { return m_svg; }
    Rect view_box() const { return m_view_box; }
    std::string const& source() const { return m_source; }
    std::uint64_t id() const { return m_id; }

private:
    std::string m_svg;
    Rect m_view_box;
    std::string m_source;
    std::uint64_t m_id;
};

// A picture placed with its top-left corner at the origin.
class Picture final : public DisplayObject {
public:
    explicit Picture(std::shared_ptr<Image const> image);
    std::shared_ptr<Image const> const& image() const { return m_image; }
    Rect content_bounds() const override;
    // Smooth (bilinear) sampling when scaled.
    bool smoothing { true };

private:
    std::shared_ptr<Image const> m_image;
};

// An SVG symbol drawn over its view box (so a view box of "-50 -50 100 100"
// draws centred on the origin).
class Symbol final : public DisplayObject {
public:
    explicit Symbol(std::shared_ptr<VectorArt const> art);
    std::shared_ptr<VectorArt const> const& art() const { return m_art; }
    Rect content_bounds() const override { return m_art->view_box(); }

private:
    std::shared_ptr<VectorArt const> m_art;
};

// Filled vector shapes drawn in code: rectangles, rounded rectangles, ellipses.
class Shape final : public DisplayObject {
public:
    enum class Figure { Rect, RoundRect, Ellipse };
    struct Fill {
        Figure figure { Figure::Rect };
        Rect rect {};
        double radius { 0 };
        Color color {};
        double alpha { 1 };
    };

    Shape()
        : DisplayObject(DisplayKind::Shape)
    {
    }
    void fill_rect(Rect r, Color c, double a = 1) { m_fills.push_back({ Figure::Rect, r, 0, c, a }); }
    void fill_round_rect(Rect r, double radius, Color c, double a = 1)
    {
        m_fills.push_back({ Figure::RoundRect, r, radius, c, a });
    }
    void fill_ellipse(Rect r, Color c, double a = 1) { m_fills.push_back({ Figure::Ellipse, r, 0, c, a }); }
    void clear() { m_fills.clear(); }
    std::vector<Fill> const& fills() const { return m_fills; }
    Rect content_bounds() const override;

private:
    std::vector<Fill> m_fills;
};

} // namespace sp
