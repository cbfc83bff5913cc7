/*
 * Looks after the pixel and artwork data behind the drawable leaves and works out their bounds.
 * Images and vector artwork take their ids from one shared counter, so an id stands for one object
 * of either sort. Pixels dropped by release_pixels() are fetched again by the next rgba() call,
 * which pixel() goes through too.
 */
#include "platform/display/graphics.h"

#include "base/assert.h"

#include <algorithm>
#include <atomic>

namespace sp {

namespace {

std::uint64_t next_asset_id()
{
    static std::atomic<std::uint64_t> counter { 1 };
    return counter++;
}

} // namespace

Image::Image(int width, int height, std::vector<std::uint8_t> rgba, Reload reload)
    : m_width(width)
    , m_height(height)
    , m_rgba(std::move(rgba))
    , m_reload(std::move(reload))
    , m_id(next_asset_id())
{
    SP_ASSERT(width >= 0 && height >= 0);
    SP_ASSERT(m_rgba.size() == static_cast<std::size_t>(width) * height * 4);
}

std::vector<std::uint8_t> const& Image::rgba() const
{
    auto const size = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4;
    if (m_rgba.size() != size) {
        if (m_reload)
            m_rgba = m_reload();
        // The zeros have the right size, so the reload is not tried again until the pixels are
        // next released.
        if (m_rgba.size() != size)
            m_rgba.assign(size, 0); // the file is gone: transparent, as an unreadable picture
    }
    return m_rgba;
}

void Image::release_pixels() const
{
    if (!m_reload)
        return;
    // clear() alone would keep the capacity. References obtained from rgba() must not be used for
    // reading elements after this.
    m_rgba.clear();
    m_rgba.shrink_to_fit();
}

std::uint32_t Image::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    auto const* p = &rgba()[(static_cast<std::size_t>(y) * m_width + x) * 4];
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

VectorArt::VectorArt(std::string svg, Rect view_box, std::string source)
    : m_svg(std::move(svg))
    , m_view_box(view_box)
    , m_source(std::move(source))
    , m_id(next_asset_id())
{
}

Picture::Picture(std::shared_ptr<Image const> image)
    : DisplayObject(DisplayKind::Picture)
    , m_image(std::move(image))
{
    SP_ASSERT(m_image);
}

Rect Picture::content_bounds() const
{
    return { 0, 0, static_cast<double>(m_image->width()), static_cast<double>(m_image->height()) };
}

Symbol::Symbol(std::shared_ptr<VectorArt const> art)
    : DisplayObject(DisplayKind::Symbol)
    , m_art(std::move(art))
{
    SP_ASSERT(m_art);
}

Rect Shape::content_bounds() const
{
    if (m_fills.empty())
        return {};
    // Starting from the first fill keeps the origin out of the union: one fill spanning x 10 to 20
    // must not give 0 to 20.
    Rect r = m_fills.front().rect;
    for (auto const& f : m_fills)
        r = r.united(f.rect);
    return r;
}

} // namespace sp
