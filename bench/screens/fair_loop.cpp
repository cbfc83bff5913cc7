/*
 * Turns one frame of a display tree into a flat list of ready-made textures and fills, then
 * replays that list with plain SDL calls. The constructor does the costly part: it walks the
 * stage, and add_item brings each item to its drawn size and hands any pixels it makes to
 * add_pixels, which trims and places them. Whatever lies under the last opaque op that covers the
 * target is then dropped. draw only reads the list, so later changes to the stage don't show.
 */
#include "bench/screens/fair_loop.h"

#include "platform/display/graphics.h"
#include "platform/display/text_field.h"
#include "platform/render/draw_walk.h"
#include "platform/render/text_raster.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>

namespace sp::bench {

namespace {

constexpr double pi = 3.14159265358979323846;
// A fill at most this opaque (of 255) changes no channel by more than 3: a hit area.
constexpr int unseen_alpha = 3;

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

Color tinted(Color c, Tint const& t)
{
    if (t.amount <= 0)
        return c;
    double a = std::min(1.0, t.amount);
    return { to_byte(c.r * (1 - a) + t.color.r * a), to_byte(c.g * (1 - a) + t.color.g * a),
        to_byte(c.b * (1 - a) + t.color.b * a) };
}

// Nearest-neighbour scaling of straight RGBA pixels to w x h.
std::vector<std::uint8_t> stretched(std::vector<std::uint8_t> const& rgba, int sw, int sh, int w, int h)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        // Samples at pixel centres: 4 rows drawn as 2 read rows 1 and 3. The min keeps rounding
        // from reaching past the last row.
        int v = std::min(sh - 1, static_cast<int>((y + 0.5) * sh / h));
        for (int x = 0; x < w; ++x) {
            int u = std::min(sw - 1, static_cast<int>((x + 0.5) * sw / w));
            std::copy_n(
                &rgba[(static_cast<std::size_t>(v) * sw + u) * 4], 4, &out[(static_cast<std::size_t>(y) * w + x) * 4]);
        }
    }
    return out;
}

// An SVG document rasterised to fit w x h (its aspect kept, so one side may come out smaller).
std::vector<std::uint8_t> rasterise(std::string const& svg, int& w, int& h)
{
    std::vector<std::uint8_t> out;
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    SDL_Surface* raw = rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
    // IMG_LoadSizedSVG_RW leaves the stream open, so it is closed here, on failure too.
    if (rw)
        SDL_RWclose(rw);
    SDL_Surface* s = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    SDL_FreeSurface(raw);
    if (!s)
        return out;
    // The real size replaces the requested one, so the caller's w and h match the pixels. On
    // failure both stay as they were and the result is empty.
    w = s->w;
    h = s->h;
    out.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::copy_n(static_cast<std::uint8_t const*>(s->pixels) + y * s->pitch, w * 4, out.data() + y * w * 4);
    SDL_FreeSurface(s);
    return out;
}

// stride is the source's row length in bytes, which lets rgba point into a larger picture and
// upload just a part of it. The caller owns the texture; it is null when SDL can't create one.
SDL_Texture* texture_of(SDL_Renderer* r, std::uint8_t const* rgba, int w, int h, int stride, SDL_BlendMode mode)
{
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t)
        return nullptr;
    std::vector<std::uint8_t> same(static_cast<std::size_t>(w) * h * 4);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, stride, SDL_PIXELFORMAT_ARGB8888, same.data(), w * 4);
    SDL_UpdateTexture(t, nullptr, same.data(), w * 4);
    SDL_SetTextureBlendMode(t, mode);
    return t;
}

} // namespace

FairLoop::FairLoop(SDL_Renderer* renderer, Stage const& stage, Fonts const& fonts, int width, int height)
    : m_renderer(renderer)
    , m_fonts(fonts)
    , m_width(width)
    , m_height(height)
{
    walk_display_tree(stage, stage.stage_to_device(), [this](DrawItem const& item) { add_item(item); });
    auto top = std::find_if(m_ops.rbegin(), m_ops.rend(), [](Op const& o) { return o.covers; });
    if (top != m_ops.rend()) {
        // base() points one past the op found, so prev gives the op itself. With six ops and a
        // cover at index 3, ops 0 to 2 go, m_left_out grows by 3 and the cover becomes the first
        // op.
        auto first = std::prev(top.base());
        for (auto it = m_ops.begin(); it != first; ++it) {
            if (it->texture)
                SDL_DestroyTexture(it->texture);
            if (it->silhouette)
                SDL_DestroyTexture(it->silhouette);
            ++m_left_out;
        }
        m_ops.erase(m_ops.begin(), first);
        m_clear = false;
    }
    m_copies = m_fills = 0;
    for (auto const& o : m_ops)
        (o.texture ? m_copies : m_fills) += o.silhouette ? 2 : 1;
}

// Has to run before the SDL renderer is destroyed, because that frees the renderer's textures too.
FairLoop::~FairLoop()
{
    for (auto const& o : m_ops) {
        if (o.texture)
            SDL_DestroyTexture(o.texture);
        if (o.silhouette)
            SDL_DestroyTexture(o.silhouette);
    }
}

// Takes the pixels by value because the tint pass overwrites them. cx, cy is the centre of the
// full w x h box on the target, before trimming.
void FairLoop::add_pixels(std::vector<std::uint8_t> rgba, int w, int h, double cx, double cy, double angle,
    SDL_Color modulation, SDL_Color tint, bool has_tint)
{
    // The trimmed rectangle: every pixel above alpha 0.
    int left = w, right = -1, top = h, bottom = -1;
    bool opaque = true;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t a = rgba[(static_cast<std::size_t>(y) * w + x) * 4 + 3];
            opaque = opaque && a == 255;
            if (a == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        ++m_left_out;
        return;
    }
    int tw = right - left + 1, th = bottom - top + 1;
    // The trimmed part's centre, turned with the item about the drawn box's centre.
    double ox = left + tw / 2.0 - w / 2.0, oy = top + th / 2.0 - h / 2.0;
    // Example: in a 100 x 50 box with only columns 60 to 99 visible, ox is 60 + 20 - 50 = 30. At
    // 90 degrees that offset turns downwards, so the part's centre lands at cx, cy + 30.
    double rad = angle * pi / 180;
    double px = cx + ox * std::cos(rad) - oy * std::sin(rad), py = cy + ox * std::sin(rad) + oy * std::cos(rad);
    Op op;
    op.angle = angle;
    op.rotated = { static_cast<float>(px - tw / 2.0), static_cast<float>(py - th / 2.0), float(tw), float(th) };
    op.dst = { static_cast<int>(std::lround(px - tw / 2.0)), static_cast<int>(std::lround(py - th / 2.0)), tw, th };
    // A turned item reaches at most half its diagonal from its centre (25 for 30 x 40), so this
    // margin may keep an unseen item but doesn't drop a seen one.
    double reach = angle == 0 ? 0 : std::hypot(tw, th) / 2;
    if (op.dst.x + tw + reach < 0 || op.dst.y + th + reach < 0 || op.dst.x - reach > m_width
        || op.dst.y - reach > m_height) {
        ++m_left_out;
        return;
    }
    op.modulation = modulation;
    // Only a solid item can be copied without blending, and only an upright solid one can hide all
    // that lies under it.
    bool solid = opaque && modulation.a == 255 && !has_tint;
    op.covers = solid && angle == 0 && op.dst.x <= 0 && op.dst.y <= 0 && op.dst.x + tw >= m_width
        && op.dst.y + th >= m_height;
    std::uint8_t const* start = rgba.data() + (static_cast<std::size_t>(top) * w + left) * 4;
    op.texture = texture_of(m_renderer, start, tw, th, w * 4, solid ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (has_tint) {
        // The first texture already has its own copy of the pixels, so they can be turned white
        // here with their alpha kept.
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
        op.silhouette = texture_of(m_renderer, start, tw, th, w * 4, SDL_BLENDMODE_ADD);
        op.tint = tint;
    }
    m_ops.push_back(op);
}

void FairLoop::add_item(DrawItem const& d)
{
    std::uint8_t alpha = to_byte(d.alpha * 255);
    if (alpha == 0)
        return;
    Matrix const& m = d.matrix;
    double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    double angle = std::atan2(m.b, m.a) * 180 / pi;
    // Rounding noise would otherwise send an upright item down the rotated path and keep it from
    // counting as a cover.
    if (std::abs(angle) < 1e-9)
        angle = 0;
    // Written as a negation so that NaN scales are refused too.
    if (!(sx > 1e-6) || !(sy > 1e-6))
        return;
    bool tint = d.tint.amount > 0;
    double amount = std::min(1.0, d.tint.amount);
    // The tint takes two passes, a darkened copy and an added silhouette. For a channel of 200, a
    // tint of 100 and an amount of 0.25, the copy is scaled by 191 / 255 to 150 and the silhouette
    // adds 25, which gives 175, the same as tinted.
    std::uint8_t base = tint ? to_byte(255 * (1 - amount)) : 255;
    SDL_Color darkened { base, base, base, alpha };
    SDL_Color tint_colour { to_byte(d.tint.color.r * amount), to_byte(d.tint.color.g * amount),
        to_byte(d.tint.color.b * amount), alpha };
    auto centre_of = [&](Rect const& r) { return m.apply(Point { r.x + r.w / 2, r.y + r.h / 2 }); };

    switch (d.object->kind()) {
    case DisplayKind::Picture: {
        auto const& image = static_cast<Picture const&>(*d.object).image();
        if (!image || image->width() <= 0 || image->height() <= 0)
            return;
        int w = std::max(1, int(std::lround(image->width() * sx))),
            h = std::max(1, int(std::lround(image->height() * sy)));
        auto px = stretched(image->rgba(), image->width(), image->height(), w, h);
        Point c = centre_of({ 0, 0, double(image->width()), double(image->height()) });
        add_pixels(std::move(px), w, h, c.x, c.y, angle, darkened, tint_colour, tint);
        return;
    }
    case DisplayKind::Symbol: {
        auto const& art = static_cast<Symbol const&>(*d.object).art();
        if (!art)
            return;
        Rect box = art->view_box();
        int w = std::max(1, int(std::lround(box.w * sx))), h = std::max(1, int(std::lround(box.h * sy)));
        // rasterise may shrink w or h to keep the aspect; centring on the box below keeps the art
        // in the middle.
        auto px = rasterise(art->svg(), w, h);
        if (px.empty())
            return;
        Point c = centre_of(box);
        add_pixels(std::move(px), w, h, c.x, c.y, angle, darkened, tint_colour, tint);
        return;
    }
    case DisplayKind::Text: {
        auto const& field = static_cast<TextField const&>(*d.object);
        TextRaster raster = rasterise_text(m_fonts, text_signature(field, std::max(sx, sy)));
        if (raster.width <= 0)
            return;
        // The field is drawn in one colour, so the tint is mixed into it here and no silhouette is
        // needed.
        Color colour = tinted(field.color, d.tint);
        Point c = centre_of(raster.placement);
        add_pixels(std::move(raster.rgba), raster.width, raster.height, c.x, c.y, angle,
            SDL_Color { colour.r, colour.g, colour.b, alpha }, {}, false);
        return;
    }
    case DisplayKind::Shape: {
        for (auto const& f : static_cast<Shape const&>(*d.object).fills()) {
            std::uint8_t a = to_byte(f.alpha * d.alpha * 255);
            if (f.rect.empty() || a <= unseen_alpha) {
                ++m_left_out;
                continue;
            }
            Color colour = tinted(f.color, d.tint);
            SDL_Color modulation { 255, 255, 255, a };
            Rect const& r = f.rect;
            if (f.figure == Shape::Figure::Rect && angle == 0) {
                Point p0 = m.apply(Point { r.x, r.y }), p1 = m.apply(Point { r.right(), r.bottom() });
                Op op;
                // Edges are rounded, not sizes: 10.4 to 20.6 becomes 10 to 21, and a neighbour
                // that starts at 20.6 meets it without a gap.
                op.dst = { int(std::lround(p0.x)), int(std::lround(p0.y)),
                    int(std::lround(p1.x)) - int(std::lround(p0.x)), int(std::lround(p1.y)) - int(std::lround(p0.y)) };
                op.modulation = { colour.r, colour.g, colour.b, a };
                SDL_Rect screen { 0, 0, m_width, m_height }, seen {};
                // Also drops fills that rounded to no width or height, since SDL treats them as
                // empty.
                if (!SDL_IntersectRect(&op.dst, &screen, &seen)) {
                    ++m_left_out;
                    continue;
                }
                op.dst = seen;
                m_ops.push_back(op);
                continue;
            }
            // Round rectangles and ellipses: their coverage at pixel centres, at the drawn size.
            int w = std::max(1, int(std::lround(r.w * sx))), h = std::max(1, int(std::lround(r.h * sy)));
            // Limited to half the shorter side, so a radius of 30 on a 100 x 40 box becomes 20 and
            // the corners don't overlap. A turned plain rectangle keeps 0 and is filled whole.
            double rad = f.figure == Shape::Figure::RoundRect ? std::min({ f.radius * sx, w / 2.0, h / 2.0 }) : 0.0;
            std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    double u = x + 0.5, v = y + 0.5;
                    bool inside = true;
                    if (f.figure == Shape::Figure::Ellipse) {
                        double ex = (u - w / 2.0) / (w / 2.0), ey = (v - h / 2.0) / (h / 2.0);
                        inside = ex * ex + ey * ey <= 1;
                    } else if (rad > 0) {
                        // Distances past the corner's centre, 0 along the straight sides. With w =
                        // h = 100 and rad 10, the first pixel has 9.5 in both: 180.5 is more than
                        // 100, so it stays clear.
                        double qx = std::max({ rad - u, u - (w - rad), 0.0 }),
                               qy = std::max({ rad - v, v - (h - rad), 0.0 });
                        inside = qx * qx + qy * qy <= rad * rad;
                    }
                    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                    p[0] = colour.r;
                    p[1] = colour.g;
                    p[2] = colour.b;
                    p[3] = inside ? 255 : 0;
                }
            }
            Point c = centre_of(r);
            add_pixels(std::move(px), w, h, c.x, c.y, angle, modulation, {}, false);
        }
        return;
    }
    case DisplayKind::Container:
    case DisplayKind::Clip:
        return;
    }
}

void FairLoop::draw()
{
    if (m_clear) {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
    }
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    for (auto const& o : m_ops) {
        if (!o.texture) {
            SDL_SetRenderDrawColor(m_renderer, o.modulation.r, o.modulation.g, o.modulation.b, o.modulation.a);
            SDL_RenderFillRect(m_renderer, &o.dst);
            continue;
        }
        auto copy = [&](SDL_Texture* t, SDL_Color c) {
            SDL_SetTextureColorMod(t, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(t, c.a);
            // Upright items are copied to whole pixels at their own size; turned ones keep the
            // fraction, and the null centre turns them about their middle.
            if (o.angle == 0)
                SDL_RenderCopy(m_renderer, t, nullptr, &o.dst);
            else
                SDL_RenderCopyExF(m_renderer, t, nullptr, &o.rotated, o.angle, nullptr, SDL_FLIP_NONE);
        };
        // The darkened copy goes first: it blends over the target and would weaken any tint added
        // before it.
        copy(o.texture, o.modulation);
        if (o.silhouette)
            copy(o.silhouette, o.tint);
    }
    SDL_RenderPresent(m_renderer);
}

} // namespace sp::bench
