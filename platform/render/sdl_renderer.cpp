#include "platform/render/sdl_renderer.h"

#include "platform/display/graphics.h"
#include "platform/display/text_field.h"
#include "platform/render/sdl_surface.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace sp {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int max_symbol_side = 4096;
// Symbol rasters come in sizes a quarter octave apart, so a tweening scale
// reuses one raster for a while instead of rasterising every frame.
constexpr double buckets_per_octave = 4;

// A channel value rounded half away from zero, as std::lround does, and kept
// within 0 to 255: without a call into the maths library for every channel.
std::uint8_t to_byte(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    // Exact: below 255 the whole part and the fraction are represented exactly.
    auto whole = static_cast<int>(v);
    return static_cast<std::uint8_t>(v - whole >= 0.5 ? whole + 1 : whole);
}

Color tinted(Color c, Tint const& t)
{
    if (t.amount <= 0)
        return c;
    double a = std::min(1.0, t.amount);
    return { to_byte(c.r * (1 - a) + t.color.r * a), to_byte(c.g * (1 - a) + t.color.g * a),
        to_byte(c.b * (1 - a) + t.color.b * a) };
}

SDL_Vertex vertex(Matrix const& m, double x, double y, SDL_Color color, float u = 0, float v = 0)
{
    Point p = m.apply(Point { x, y });
    return SDL_Vertex { SDL_FPoint { static_cast<float>(p.x), static_cast<float>(p.y) }, color, SDL_FPoint { u, v } };
}

// The bits of a float or a double, for digests (the web build's library has no std::bit_cast).
std::uint32_t bits_of(float v)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits;
}
std::uint64_t bits_of(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits;
}

// hypot(a, 0) is |a| exactly; most transforms do not turn.
double scale_x_of(Matrix const& m) { return m.b == 0 ? std::abs(m.a) : std::hypot(m.a, m.b); }
double scale_y_of(Matrix const& m) { return m.c == 0 ? std::abs(m.d) : std::hypot(m.c, m.d); }

// The angle of the transform's x axis in degrees; exactly 0 when it is unturned.
double angle_of(Matrix const& m) { return m.b == 0 && m.a > 0 ? 0.0 : std::atan2(m.b, m.a) * 180.0 / pi; }

// Where a copy of `r` lands, unrotated, for a transform that is a scale followed by a rotation.
SDL_FRect copy_rectangle(Rect const& r, Matrix const& m)
{
    Point centre = m.apply(Point { r.x + r.w / 2, r.y + r.h / 2 });
    float w = static_cast<float>(r.w * scale_x_of(m)), h = static_cast<float>(r.h * scale_y_of(m));
    return SDL_FRect { static_cast<float>(centre.x) - w / 2, static_cast<float>(centre.y) - h / 2, w, h };
}

int bucket_of(double scale) { return static_cast<int>(std::ceil(std::log2(scale) * buckets_per_octave - 1e-9)); }
double bucket_scale(int bucket) { return std::exp2(bucket / buckets_per_octave); }

// An SVG document rasterised to fit width x height (the document's own aspect
// is kept, so the result may be smaller on one side).
struct SvgRaster {
    std::vector<std::uint8_t> rgba;
    int width { 0 };
    int height { 0 };
    // After trim(): where the pixels kept lie in the raster as made, and its size.
    int trim_x { 0 };
    int trim_y { 0 };
    int full_w { 0 };
    int full_h { 0 };
};

// Drops the raster's transparent margins (every pixel kept when none shows).
void trim(SvgRaster& r)
{
    r.full_w = r.width;
    r.full_h = r.height;
    int left = r.width, right = -1, top = r.height, bottom = -1;
    for (int y = 0; y < r.height; ++y) {
        std::uint8_t const* row = r.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) * 4;
        for (int x = 0; x < r.width; ++x) {
            if (row[x * 4 + 3] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0 || (left == 0 && top == 0 && right == r.width - 1 && bottom == r.height - 1))
        return;
    int w = right - left + 1, h = bottom - top + 1;
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        std::memcpy(kept.data() + static_cast<std::size_t>(y) * w * 4,
            r.rgba.data() + (static_cast<std::size_t>(top + y) * r.width + left) * 4, static_cast<std::size_t>(w) * 4);
    }
    r.rgba = std::move(kept);
    r.trim_x = left;
    r.trim_y = top;
    r.width = w;
    r.height = h;
}

// The cache bucket of a raster made at exactly w x h pixels, apart from the
// quarter-octave buckets (-64 to 64).
int exact_bucket(int w, int h) { return 1 << 28 | w << 13 | h; }

SvgRaster rasterise_svg(std::string const& svg, int width, int height)
{
    SvgRaster out;
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    if (!rw)
        return out;
    SurfacePtr raw { IMG_LoadSizedSVG_RW(rw, width, height) };
    SDL_RWclose(rw);
    if (!raw)
        return out;
    SurfacePtr s { SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0) };
    raw.reset();
    if (!s)
        return out;
    out.width = s->w;
    out.height = s->h;
    auto row = static_cast<std::size_t>(s->w) * 4;
    out.rgba.resize(row * static_cast<std::size_t>(s->h));
    SDL_LockSurface(s.get());
    for (int y = 0; y < s->h; ++y)
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * row,
            static_cast<std::uint8_t const*>(s->pixels) + y * s->pitch, row);
    SDL_UnlockSurface(s.get());
    return out;
}

} // namespace

// The vertices and indices of the fan being filled.
struct SdlRenderer::Fan {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, int width, int height, Fonts& fonts)
    : m_renderer(renderer)
    , m_width(width)
    , m_height(height)
    , m_fonts(&fonts)
    , m_cache(renderer, default_cache_budget)
    , m_fan(std::make_unique<Fan>())
{
    SDL_RendererInfo info {};
    m_software = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

SdlRenderer::~SdlRenderer() { m_cache.clear(); }

int SdlRenderer::sampling(bool smooth) const
{
    return smooth && m_quality == RenderQuality::High ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
}

void SdlRenderer::render(Stage& stage)
{
    m_last_stage = stage.weak_from_this();
    SDL_SetRenderTarget(m_renderer, nullptr);
    draw_stage(stage, stage.stage_to_device(), m_width, m_height, Color {}, 255);
    if (m_overlay)
        m_overlay(m_renderer);
    SDL_RenderPresent(m_renderer);
}

std::shared_ptr<Image const> SdlRenderer::snapshot(Stage& stage, int width, int height)
{
    // The snapshot holds the stage in stage units (as it is placed back into a
    // layer of the stage), not in device pixels: under show-all they differ.
    ++m_snapshots;
    return draw_offscreen(stage, width, height, Color {}, 0, Matrix {});
}

std::shared_ptr<Image const> SdlRenderer::read_screen()
{
    if (auto stage = std::dynamic_pointer_cast<Stage>(m_last_stage.lock())) {
        if (auto image = draw_offscreen(*stage, m_width, m_height, Color {}, 255, stage->stage_to_device()))
            return image;
    }
    int w = std::max(m_width, 1), h = std::max(m_height, 1);
    std::vector<std::uint8_t> black(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    for (std::size_t i = 3; i < black.size(); i += 4)
        black[i] = 255;
    return std::make_shared<Image const>(w, h, std::move(black));
}

std::shared_ptr<Image const> SdlRenderer::draw_offscreen(
    Stage& stage, int width, int height, Color clear, std::uint8_t clear_alpha, Matrix const& to_target)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::vector<std::uint8_t> pixels(size, 0);
    SDL_Texture* target = SDL_RenderTargetSupported(m_renderer)
        ? SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height)
        : nullptr;
    if (!target) {
        // Nothing can be drawn off screen: the picture stays transparent.
        return std::make_shared<Image const>(width, height, std::move(pixels));
    }
    SDL_Texture* previous = SDL_GetRenderTarget(m_renderer);
    SDL_SetRenderTarget(m_renderer, target);
    draw_stage(stage, to_target, width, height, clear, clear_alpha);
    int rc = SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), width * 4);
    SDL_SetRenderTarget(m_renderer, previous);
    SDL_DestroyTexture(target);
    if (rc != 0)
        std::fill(pixels.begin(), pixels.end(), 0);
    // Blending over a transparent start leaves colour premultiplied by coverage;
    // dividing it out gives a picture that composites like the stage itself.
    for (std::size_t i = 0; i < size; i += 4) {
        unsigned a = pixels[i + 3];
        if (a == 0) {
            pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
        } else if (a < 255) {
            for (std::size_t c = 0; c < 3; ++c)
                pixels[i + c] = static_cast<std::uint8_t>(std::min(255u, (pixels[i + c] * 255u + a / 2) / a));
        }
    }
    return std::make_shared<Image const>(width, height, std::move(pixels));
}

bool SdlRenderer::covers_target(DrawItem const& item) const
{
    if (item.object->kind() != DisplayKind::Picture || item.alpha < 1 || item.tint.amount > 0)
        return false;
    auto const& image = static_cast<Picture const&>(*item.object).image();
    if (!image)
        return false;
    // Known to be opaque once its texture is made: a new picture is drawn over a clear frame first.
    CachedTexture const* entry = m_cache.peek(TextureKey { TextureSource::Picture, image->id(), 0 });
    if (!entry || (!entry->texture && !entry->deferred) || !entry->opaque)
        return false;
    Matrix const& m = item.matrix;
    if (m.b != 0 || m.c != 0 || !(m.a > 0) || !(m.d > 0))
        return false;
    Point top_left = m.apply(Point { 0, 0 });
    Point bottom_right = m.apply(Point { double(image->width()), double(image->height()) });
    return top_left.x <= 0 && top_left.y <= 0 && bottom_right.x >= m_target_w && bottom_right.y >= m_target_h;
}

bool SdlRenderer::off_target(Rect const& local, Matrix const& m) const
{
    Point corners[4] = { m.apply(Point { local.x, local.y }), m.apply(Point { local.right(), local.y }),
        m.apply(Point { local.right(), local.bottom() }), m.apply(Point { local.x, local.bottom() }) };
    double left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (auto const& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // A pixel's worth of slack: sampling may reach one pixel beyond the exact edge.
    return right < -1 || bottom < -1 || left > m_target_w + 1 || top > m_target_h + 1;
}

void SdlRenderer::draw_stage(
    Stage& stage, Matrix const& to_target, int width, int height, Color clear, std::uint8_t clear_alpha)
{
    ++m_frame;
    m_quality = stage.quality;
    m_focus = stage.focus();
    m_target_w = width;
    m_target_h = height;
    // Cut-outs rely on the software renderer's copies at whole pixels of the
    // target, unscaled, over the whole of it.
    float scale_x = 1, scale_y = 1;
    SDL_RenderGetScale(m_renderer, &scale_x, &scale_y);
    SDL_Rect viewport {};
    SDL_RenderGetViewport(m_renderer, &viewport);
    m_plain_software_target = m_software && scale_x == 1 && scale_y == 1 && viewport.x == 0 && viewport.y == 0
        && !SDL_RenderIsClipEnabled(m_renderer);
    m_items.clear();
    collect_draw_items(stage, to_target, m_items);
    // The sky moves with the phone's tilt, so whether it covers the screen is
    // decided again every frame.
    std::optional<std::size_t> cover;
    for (std::size_t i = m_items.size(); i-- > 0 && !cover;) {
        if (covers_target(m_items[i]))
            cover = i;
    }
    std::size_t first = cover.value_or(0);
    if (cover) {
        ++m_clears_skipped;
    } else {
        SDL_SetRenderDrawColor(m_renderer, clear.r, clear.g, clear.b, clear_alpha);
        SDL_RenderClear(m_renderer);
    }
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    for (std::size_t i = first; i < m_items.size(); ++i)
        draw_item(m_items[i]);

    m_fills_before.swap(m_fills_now);
    m_fills_now.clear();
    m_turns_before.swap(m_turns_now);
    m_turns_now.clear();
    // Symbols not drawn in this frame or the one before are forgotten.
    std::erase_if(m_symbol_sizes, [this](auto const& entry) { return entry.second.drawn + 1 < m_frame; });
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        if (it->second.owner.expired()) {
            m_cache.remove(it->second.key);
            it = m_texts.erase(it);
        } else {
            ++it;
        }
    }
    m_cache.end_frame(m_frame);
}

void SdlRenderer::draw_item(DrawItem const& item)
{
    // Nothing of an object below half a step of alpha shows.
    if (to_byte(item.alpha * 255) == 0)
        return;
    switch (item.object->kind()) {
    case DisplayKind::Picture:
        draw_picture(item);
        break;
    case DisplayKind::Symbol:
        draw_symbol(item);
        break;
    case DisplayKind::Shape:
        draw_shape(item);
        break;
    case DisplayKind::Text:
        draw_text(item);
        break;
    case DisplayKind::Container:
    case DisplayKind::Clip:
        break;
    }
}

void SdlRenderer::draw_quad(CachedTexture& entry, Rect const& r, DrawItem const& item, std::uint8_t const* source_rgba,
    int scale_mode, SDL_Point const* size_px, Image const* picture)
{
    if (!entry.texture)
        return;
    std::uint8_t a = to_byte(item.alpha * 255);
    if (a == 0)
        return;
    bool tint = item.tint.amount > 0;
    if (tint)
        entry.silhouette = m_cache.make_silhouette(entry, source_rgba);
    if (entry.scale_mode != scale_mode) {
        SDL_SetTextureScaleMode(entry.texture, static_cast<SDL_ScaleMode>(scale_mode));
        if (entry.silhouette)
            SDL_SetTextureScaleMode(entry.silhouette, static_cast<SDL_ScaleMode>(scale_mode));
        entry.scale_mode = scale_mode;
    }
    double amount = std::min(1.0, item.tint.amount);
    std::uint8_t base = tint ? to_byte(255 * (1 - amount)) : 255;
    SDL_Color c { base, base, base, a };
    SDL_Color t { to_byte(item.tint.color.r * amount), to_byte(item.tint.color.g * amount),
        to_byte(item.tint.color.b * amount), a };
    Matrix const& m = item.matrix;

    // A transform without skew or mirroring (scale, then rotation) maps the quad
    // to a rotated rectangle, which SDL's own rotated copy draws more cheaply
    // than textured triangles; anything else goes through the triangles.
    double sx = scale_x_of(m), sy = scale_y_of(m);
    bool rectangle = m.determinant() > 0 && std::abs(m.a * m.c + m.b * m.d) <= 1e-9 * (sx * sy + 1);
    if (rectangle) {
        SDL_FRect dst = copy_rectangle(r, m);
        if (size_px) {
            float w = static_cast<float>(size_px->x), h = static_cast<float>(size_px->y);
            dst = { dst.x + dst.w / 2 - w / 2, dst.y + dst.h / 2 - h / 2, w, h };
        }
        double angle = angle_of(m);
        if (size_px && angle == 0) {
            // At whole pixels, so the copy is not stretched.
            dst.x = std::round(dst.x);
            dst.y = std::round(dst.y);
        }
        // An opaque picture drawn at full alpha covers what lies below: copying
        // it without blending gives the same pixels, much faster.
        int blend = entry.opaque && a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        if (entry.blend_mode != blend) {
            SDL_SetTextureBlendMode(entry.texture, static_cast<SDL_BlendMode>(blend));
            entry.blend_mode = blend;
        }
        auto copy = [&](SDL_Texture* texture, SDL_Color colour) {
            if (angle != 0 && copy_turned(entry, texture, dst, angle, colour))
                return;
            SDL_SetTextureColorMod(texture, colour.r, colour.g, colour.b);
            SDL_SetTextureAlphaMod(texture, colour.a);
            if (angle == 0)
                SDL_RenderCopyF(m_renderer, texture, nullptr, &dst);
            else
                SDL_RenderCopyExF(m_renderer, texture, nullptr, &dst, angle, nullptr, SDL_FLIP_NONE);
        };
        if (angle == 0 && !tint && blend == SDL_BLENDMODE_BLEND && copy_visible_part(entry, dst, a))
            return;
        if (angle == 0 && !tint && picture && copy_stretched_clipped(entry, dst, a, *picture, scale_mode))
            return;
        copy(entry.texture, c);
        if (tint && entry.silhouette)
            copy(entry.silhouette, t);
        return;
    }

    SDL_Vertex v[4] = { vertex(m, r.x, r.y, c, 0, 0), vertex(m, r.right(), r.y, c, 1, 0),
        vertex(m, r.right(), r.bottom(), c, 1, 1), vertex(m, r.x, r.bottom(), c, 0, 1) };
    static constexpr int indices[6] = { 0, 1, 2, 0, 2, 3 };
    // Vertex colours modulate on top of the texture's own modulation, which the
    // rectangle path may have left set.
    if (entry.blend_mode != SDL_BLENDMODE_BLEND) {
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        entry.blend_mode = SDL_BLENDMODE_BLEND;
    }
    SDL_SetTextureColorMod(entry.texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(entry.texture, 255);
    SDL_RenderGeometry(m_renderer, entry.texture, v, 4, indices, 6);
    if (tint && entry.silhouette) {
        SDL_SetTextureColorMod(entry.silhouette, 255, 255, 255);
        SDL_SetTextureAlphaMod(entry.silhouette, 255);
        for (auto& vx : v)
            vx.color = t;
        SDL_RenderGeometry(m_renderer, entry.silhouette, v, 4, indices, 6);
    }
}

bool SdlRenderer::copy_turned(
    CachedTexture const& entry, SDL_Texture* texture, SDL_FRect const& dst, double angle, SDL_Color colour)
{
    if (!m_plain_software_target)
        return false;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(texture, &blend);
    // Where the turned copy's pixels of alpha 0 change nothing (a blend or an
    // addition), its visible part alone gives the same pixels.
    if (blend != SDL_BLENDMODE_BLEND && blend != SDL_BLENDMODE_ADD)
        return false;
    // SDL's rectangle for the copy: truncated.
    int x = static_cast<int>(dst.x), y = static_cast<int>(dst.y);
    int w = static_cast<int>(dst.w), h = static_cast<int>(dst.h);
    if (w <= 0 || h <= 0 || w > max_turned_side || h > max_turned_side)
        return false;
    SDL_ScaleMode scale_mode = SDL_ScaleModeNearest;
    SDL_GetTextureScaleMode(texture, &scale_mode);
    std::uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](std::uint64_t bits) {
        digest = (digest ^ bits) * 1099511628211ull;
        digest ^= digest >> 31;
    };
    mix(entry.serial);
    mix(texture == entry.silhouette ? 1 : 0);
    mix(bits_of(dst.w));
    mix(bits_of(dst.h));
    mix(bits_of(angle));
    mix(static_cast<std::uint64_t>(scale_mode));
    m_turns_now.insert(digest);
    TextureKey key { TextureSource::Turned, digest, 0 };
    CachedTexture* turned = m_cache.find(key, m_frame);
    if (!turned) {
        // Only a copy made at this very angle and size in the frame before is kept.
        if (!m_turns_before.count(digest))
            return false;
        turned = make_turned(key, entry, texture, dst, angle);
        if (!turned)
            return false;
    }
    if (!turned->texture)
        return true; // nothing of it shows
    if (turned->blend_mode != blend) {
        SDL_SetTextureBlendMode(turned->texture, blend);
        turned->blend_mode = blend;
    }
    SDL_SetTextureColorMod(turned->texture, colour.r, colour.g, colour.b);
    SDL_SetTextureAlphaMod(turned->texture, colour.a);
    SDL_Rect at { x + turned->trim_x, y + turned->trim_y, turned->width, turned->height };
    SDL_RenderCopy(m_renderer, turned->texture, nullptr, &at);
    ++m_turned_copies;
    return true;
}

CachedTexture* SdlRenderer::make_turned(
    TextureKey const& key, CachedTexture const& entry, SDL_Texture* texture, SDL_FRect const& dst, double angle)
{
    // SDL turns a copy into a new surface and blends that at the copy's
    // rectangle moved by an offset that depends on the size and the angle
    // alone. The same copy made with no blending onto transparency leaves that
    // surface's pixels as they are, at the same offset from the rectangle.
    int w = static_cast<int>(dst.w), h = static_cast<int>(dst.h);
    // The turned copy stays within half the diagonal of the rectangle's
    // centre; a few pixels more allow for SDL's rounding of its rectangle.
    int diagonal = static_cast<int>(std::ceil(std::hypot(double(w), double(h))));
    int margin_x = (diagonal - w) / 2 + 4, margin_y = (diagonal - h) / 2 + 4;
    int tw = w + 2 * margin_x, th = h + 2 * margin_y;
    SDL_Texture* target = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, tw, th);
    if (!target)
        return nullptr;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(texture, &blend);
    Uint8 r = 255, g = 255, b = 255, a = 255;
    SDL_GetTextureColorMod(texture, &r, &g, &b);
    SDL_GetTextureAlphaMod(texture, &a);
    Uint8 draw_r = 0, draw_g = 0, draw_b = 0, draw_a = 0;
    SDL_GetRenderDrawColor(m_renderer, &draw_r, &draw_g, &draw_b, &draw_a);
    SDL_Texture* previous = SDL_GetRenderTarget(m_renderer);
    SDL_SetRenderTarget(m_renderer, target);
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 0);
    SDL_RenderClear(m_renderer);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_FRect at { static_cast<float>(margin_x), static_cast<float>(margin_y), dst.w, dst.h };
    SvgRaster turned;
    turned.width = tw;
    turned.height = th;
    turned.rgba.resize(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4);
    int rc = SDL_RenderCopyExF(m_renderer, texture, nullptr, &at, angle, nullptr, SDL_FLIP_NONE);
    if (rc == 0)
        rc = SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, turned.rgba.data(), tw * 4);
    SDL_SetRenderTarget(m_renderer, previous);
    SDL_DestroyTexture(target);
    SDL_SetTextureBlendMode(texture, blend);
    SDL_SetTextureColorMod(texture, r, g, b);
    SDL_SetTextureAlphaMod(texture, a);
    SDL_SetRenderDrawColor(m_renderer, draw_r, draw_g, draw_b, draw_a);
    if (rc != 0)
        return nullptr;
    trim(turned);
    bool untrimmed = turned.width == tw && turned.height == th;
    if (!untrimmed
        && (turned.trim_x == 0 || turned.trim_y == 0 || turned.trim_x + turned.width == tw
            || turned.trim_y + turned.height == th))
        return nullptr; // reaching the edge, it may have been cut: drawn by SDL instead
    CachedTexture* made = nullptr;
    if (untrimmed) {
        // Untrimmed, though its margin is transparent: nothing of it shows.
        made = &m_cache.insert(key, entry.owner, nullptr, 0, 0, m_frame);
    } else {
        made = &m_cache.insert(key, entry.owner, turned.rgba.data(), turned.width, turned.height, m_frame);
        made->trim_x = turned.trim_x - margin_x;
        made->trim_y = turned.trim_y - margin_y;
    }
    return made;
}

bool SdlRenderer::copy_visible_part(CachedTexture& entry, SDL_FRect const& dst, std::uint8_t alpha)
{
    if (!m_cut_outs || !m_plain_software_target || !TextureCache::cuts_out(entry)
        || entry.scale_mode != SDL_ScaleModeNearest)
        return false;
    // The software renderer puts a copy at whole pixels, truncating its rectangle;
    // partly outside the target it stretches through a surface of its own, which
    // is left to it.
    int x = static_cast<int>(dst.x), y = static_cast<int>(dst.y);
    int w = static_cast<int>(dst.w), h = static_cast<int>(dst.h);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > m_target_w || y + h > m_target_h)
        return false;
    auto put = [&](SDL_Texture* texture, SDL_Rect const* source, SDL_Rect const& target) {
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, alpha);
        SDL_RenderCopy(m_renderer, texture, source, &target);
    };
    ++m_cut_out_copies;
    if (w == entry.width && h == entry.height) {
        // Not stretched: the visible rectangle alone, where the whole copy would put it.
        SDL_Rect source { entry.visible_x, entry.visible_y, entry.visible_w, entry.visible_h };
        put(entry.texture, &source,
            SDL_Rect { x + entry.visible_x, y + entry.visible_y, entry.visible_w, entry.visible_h });
        return true;
    }
    CutOut const* cut = m_cache.cut_out(entry, w, h, m_frame);
    if (!cut)
        return false;
    if (cut->texture) {
        SDL_SetTextureBlendMode(cut->texture, SDL_BLENDMODE_BLEND);
        put(cut->texture, nullptr, SDL_Rect { x + cut->x, y + cut->y, cut->w, cut->h });
    }
    return true;
}

bool SdlRenderer::stretches_past_edge(SDL_FRect const& dst, int width, int height) const
{
    if (!m_plain_software_target)
        return false;
    // The software renderer's own rectangle for the copy: truncated.
    SDL_Rect d { static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w), static_cast<int>(dst.h) };
    if (d.w <= 0 || d.h <= 0 || (d.w == width && d.h == height))
        return false;
    // Stretched within the target, SDL copies it directly; past an edge it would
    // first stretch the whole picture into a surface of its own.
    return d.x < 0 || d.y < 0 || d.x + d.w > m_target_w || d.y + d.h > m_target_h;
}

bool SdlRenderer::copy_stretched_clipped(
    CachedTexture& entry, SDL_FRect const& dst, std::uint8_t alpha, Image const& picture, int scale_mode)
{
    if (!stretches_past_edge(dst, entry.full_w, entry.full_h))
        return false;
    SDL_Rect d { static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w), static_cast<int>(dst.h) };
    // Held whole while that is at most four targets' worth (the sky drifting
    // with the tilt reuses it), else only the part on the target.
    SDL_Rect part { 0, 0, d.w, d.h };
    if (static_cast<std::size_t>(d.w) * static_cast<std::size_t>(d.h)
        > 4 * static_cast<std::size_t>(m_target_w) * static_cast<std::size_t>(m_target_h)) {
        SDL_Rect target { 0, 0, m_target_w, m_target_h };
        if (!SDL_IntersectRect(&d, &target, &part))
            return true;
        part.x -= d.x;
        part.y -= d.y;
    }
    bool made = entry.scaled && entry.scaled_w == d.w && entry.scaled_h == d.h && entry.scaled_mode == scale_mode
        && entry.part_x == part.x && entry.part_y == part.y && entry.part_w == part.w && entry.part_h == part.h;
    // Only a new drawn size needs the pixels (read again from the package if they were let go).
    SDL_Texture* stretched = made
        ? entry.scaled
        : m_cache.make_scaled(entry, picture.rgba().data(), d.w, d.h, scale_mode, part.x, part.y, part.w, part.h);
    if (!stretched)
        return false;
    SDL_SetTextureBlendMode(stretched, entry.opaque && alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(stretched, 255, 255, 255);
    SDL_SetTextureAlphaMod(stretched, alpha);
    SDL_Rect at { d.x + part.x, d.y + part.y, part.w, part.h };
    SDL_RenderCopy(m_renderer, stretched, nullptr, &at);
    ++m_clipped_copies;
    return true;
}

bool SdlRenderer::copy_trimmed(CachedTexture& entry, DrawItem const& item, Image const& picture, int scale_mode)
{
    Matrix const& m = item.matrix;
    if (!m_plain_software_target || item.tint.amount > 0 || m.b != 0 || m.c != 0 || !(m.a > 0) || !(m.d > 0))
        return false;
    std::uint8_t alpha = to_byte(item.alpha * 255);
    // The software renderer's rectangle for the whole picture, truncated; the
    // part lands where the whole copy would put those pixels.
    SDL_FRect whole = copy_rectangle({ 0, 0, double(entry.full_w), double(entry.full_h) }, m);
    SDL_Rect d { static_cast<int>(whole.x), static_cast<int>(whole.y), static_cast<int>(whole.w),
        static_cast<int>(whole.h) };
    if (d.w <= 0 || d.h <= 0)
        return true;
    if (d.w == entry.full_w && d.h == entry.full_h) {
        SDL_Rect at { d.x + entry.trim_x, d.y + entry.trim_y, entry.width, entry.height };
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        entry.blend_mode = SDL_BLENDMODE_BLEND;
        SDL_SetTextureColorMod(entry.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(entry.texture, alpha);
        SDL_RenderCopy(m_renderer, entry.texture, nullptr, &at);
        return true;
    }
    if (scale_mode != SDL_ScaleModeNearest)
        return false;
    // Stretched: the drawn pixels whose samples lie in the part, on the target,
    // from a copy made as the whole stretch would sample them.
    auto [x0, x1] = TextureCache::drawn_range(entry.full_w, d.w, entry.trim_x, entry.width);
    auto [y0, y1] = TextureCache::drawn_range(entry.full_h, d.h, entry.trim_y, entry.height);
    SDL_Rect drawn { d.x + x0, d.y + y0, x1 - x0, y1 - y0 }, target { 0, 0, m_target_w, m_target_h }, part {};
    if (!SDL_IntersectRect(&drawn, &target, &part))
        return true;
    int px = part.x - d.x, py = part.y - d.y;
    bool made = entry.scaled && entry.scaled_w == d.w && entry.scaled_h == d.h && entry.scaled_mode == scale_mode
        && entry.part_x == px && entry.part_y == py && entry.part_w == part.w && entry.part_h == part.h;
    SDL_Texture* stretched = made
        ? entry.scaled
        : m_cache.make_scaled(entry, picture.rgba().data(), d.w, d.h, scale_mode, px, py, part.w, part.h);
    if (!stretched)
        return false;
    SDL_SetTextureBlendMode(stretched, SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(stretched, 255, 255, 255);
    SDL_SetTextureAlphaMod(stretched, alpha);
    SDL_RenderCopy(m_renderer, stretched, nullptr, &part);
    ++m_clipped_copies;
    return true;
}

void SdlRenderer::draw_picture(DrawItem const& item)
{
    auto const& picture = static_cast<Picture const&>(*item.object);
    auto const& image = picture.image();
    if (!image || image->width() <= 0 || image->height() <= 0)
        return;
    if (off_target({ 0, 0, double(image->width()), double(image->height()) }, item.matrix)) {
        ++m_culled;
        return;
    }
    TextureKey key { TextureSource::Picture, image->id(), 0 };
    CachedTexture* entry = m_cache.find(key, m_frame);
    Rect r { 0, 0, static_cast<double>(image->width()), static_cast<double>(image->height()) };
    Matrix const& m = item.matrix;
    // Drawn so far only stretched past the target's edge, a picture is drawn
    // from its stretched copy alone; its own texture is made when it is first
    // drawn some other way.
    if ((!entry || entry->deferred) && item.tint.amount <= 0 && m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0) {
        SDL_FRect dst = copy_rectangle(r, m);
        if (stretches_past_edge(dst, image->width(), image->height())) {
            if (!entry)
                entry = &m_cache.insert_deferred(
                    key, image, image->rgba().data(), image->width(), image->height(), m_frame);
            if (copy_stretched_clipped(*entry, dst, to_byte(item.alpha * 255), *image, sampling(picture.smoothing))) {
                image->release_pixels();
                return;
            }
        }
    }
    if (!entry)
        entry = &m_cache.insert(key, image, image->rgba().data(), image->width(), image->height(), m_frame);
    if (entry->deferred)
        m_cache.upload_deferred(*entry, image->rgba().data());
    // The pixels are needed again only for a tint's first silhouette.
    bool silhouette = item.tint.amount > 0 && !entry->silhouette && entry->texture;
    if (entry->whole_source && entry->texture) {
        if (!copy_trimmed(*entry, item, *image, sampling(picture.smoothing))) {
            // Turned, tinted or smooth: the part over its own rectangle.
            Rect part { double(entry->trim_x), double(entry->trim_y), double(entry->width), double(entry->height) };
            draw_quad(*entry, part, item, silhouette ? image->rgba().data() : nullptr, sampling(picture.smoothing));
        }
        image->release_pixels();
        return;
    }
    draw_quad(*entry, r, item, silhouette ? image->rgba().data() : nullptr, sampling(picture.smoothing), nullptr,
        image.get());
    // The texture holds the picture now; a picture of the package reads its
    // pixels again if it ever needs them.
    image->release_pixels();
}

void SdlRenderer::draw_symbol(DrawItem const& item)
{
    auto const& symbol = static_cast<Symbol const&>(*item.object);
    auto const& art = symbol.art();
    if (!art)
        return;
    Rect box = art->view_box();
    double sx = scale_x_of(item.matrix), sy = scale_y_of(item.matrix);
    if (box.empty() || !(sx > 1e-6) || !(sy > 1e-6) || !std::isfinite(sx) || !std::isfinite(sy))
        return;
    if (off_target(box, item.matrix)) {
        ++m_culled;
        return;
    }
    // The whole-pixel drawn size, and whether the symbol has kept it long enough
    // (or is new) to get a raster of exactly that size.
    int drawn_w = static_cast<int>(std::clamp(std::round(box.w * sx), 1.0, double(max_symbol_side)));
    int drawn_h = static_cast<int>(std::clamp(std::round(box.h * sy), 1.0, double(max_symbol_side)));
    auto [seen, fresh] = m_symbol_sizes.try_emplace(&symbol, SymbolSize { drawn_w, drawn_h, 0, m_frame });
    SymbolSize& size = seen->second;
    if (!fresh && (size.w != drawn_w || size.h != drawn_h || size.drawn + 1 < m_frame)) {
        size = SymbolSize { drawn_w, drawn_h, m_frame, m_frame };
    }
    size.drawn = m_frame;
    bool settled = fresh || size.since == 0 || m_frame - size.since + 1 >= settled_frames;

    int w = drawn_w, h = drawn_h, bucket = exact_bucket(drawn_w, drawn_h);
    if (!settled) {
        // One uniform raster scale, the larger of the two drawn scales, so the raster
        // keeps the art's aspect and is never coarser than the screen on either axis.
        bucket = std::clamp(bucket_of(std::max(sx, sy)), -64, 64);
        double k = bucket_scale(bucket);
        w = static_cast<int>(std::clamp(std::ceil(box.w * k - 1e-6), 1.0, double(max_symbol_side)));
        h = static_cast<int>(std::clamp(std::ceil(box.h * k - 1e-6), 1.0, double(max_symbol_side)));
    }
    TextureKey key { TextureSource::Symbol, art->id(), bucket };
    CachedTexture* entry = m_cache.find(key, m_frame);
    SvgRaster raster;
    auto make_raster = [&] {
        raster = rasterise_svg(art->svg(), w, h);
        trim(raster);
        ++m_symbol_rasters;
    };
    if (!entry) {
        make_raster();
        entry = &m_cache.insert(
            key, art, raster.rgba.empty() ? nullptr : raster.rgba.data(), raster.width, raster.height, m_frame);
        entry->trim_x = raster.trim_x;
        entry->trim_y = raster.trim_y;
        entry->full_w = raster.full_w;
        entry->full_h = raster.full_h;
    }
    if (item.tint.amount > 0 && !entry->silhouette && raster.rgba.empty() && entry->texture) {
        // The silhouette is made from the raster; rasterise again the first time a tint needs it.
        make_raster();
        if (raster.width != entry->width || raster.height != entry->height)
            raster = {};
    }
    if (entry->full_w <= 0 || entry->full_h <= 0)
        return;
    // The raster covers the whole view box, whatever size it came out at; the
    // texture holds the part of it left after trimming.
    double ux = box.w / entry->full_w, uy = box.h / entry->full_h;
    Rect part { box.x + entry->trim_x * ux, box.y + entry->trim_y * uy, entry->width * ux, entry->height * uy };
    // A raster within a pixel of the drawn size is copied at its own size (the
    // art keeps its aspect, so one side may come out a pixel short).
    SDL_Point own { entry->width, entry->height };
    bool unscaled = std::abs(entry->full_w - box.w * sx) <= 1 && std::abs(entry->full_h - box.h * sy) <= 1;
    draw_quad(*entry, part, item, raster.rgba.empty() ? nullptr : raster.rgba.data(), sampling(true),
        unscaled ? &own : nullptr);
}

void SdlRenderer::fill_polygon(
    std::vector<Point> const& ring, Matrix const& m, Color color, double alpha, DisplayObject const* owner)
{
    std::uint8_t a = to_byte(alpha * 255);
    if (a == 0 || ring.size() < 3)
        return;
    SDL_Color c { color.r, color.g, color.b, a };
    // A fan around the centroid: every figure drawn here is convex.
    Point centre {};
    for (auto const& p : ring) {
        centre.x += p.x;
        centre.y += p.y;
    }
    centre.x /= static_cast<double>(ring.size());
    centre.y /= static_cast<double>(ring.size());
    // Kept from figure to figure, so that a frame's fans allocate nothing.
    std::vector<SDL_Vertex>& v = m_fan->vertices;
    v.clear();
    v.push_back(vertex(m, centre.x, centre.y, c));
    for (auto const& p : ring)
        v.push_back(vertex(m, p.x, p.y, c));
    std::vector<int>& idx = m_fan->indices;
    idx.clear();
    int n = static_cast<int>(ring.size());
    for (int i = 0; i < n; ++i) {
        idx.push_back(0);
        idx.push_back(1 + i);
        idx.push_back(1 + (i + 1) % n);
    }
    if (owner && fill_from_mask(v, idx, c, *owner))
        return;
    SDL_RenderGeometry(
        m_renderer, nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
}

bool SdlRenderer::fill_from_mask(
    std::vector<SDL_Vertex> const& fan, std::vector<int> const& indices, SDL_Color colour, DisplayObject const& owner)
{
    if (!m_software)
        return false;
    float left = fan[0].position.x, right = left, top = fan[0].position.y, bottom = top;
    for (auto const& p : fan) {
        left = std::min(left, p.position.x);
        right = std::max(right, p.position.x);
        top = std::min(top, p.position.y);
        bottom = std::max(bottom, p.position.y);
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
        return false;
    // A pixel's margin all round; the mask sits at whole pixels, so the fan
    // moved by its corner covers the same pixels within it.
    double x0 = std::floor(left) - 1, y0 = std::floor(top) - 1;
    double w = std::ceil(right) + 1 - x0, h = std::ceil(bottom) + 1 - y0;
    if (!(w > 0) || !(h > 0) || w * h > double(1 << 20) || std::abs(x0) > 1e6 || std::abs(y0) > 1e6)
        return false;
    int ox = static_cast<int>(x0), oy = static_cast<int>(y0), mw = static_cast<int>(w), mh = static_cast<int>(h);
    // The outline relative to the mask's corner, as a digest (a word at a time).
    std::uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](std::uint32_t bits) {
        digest = (digest ^ bits) * 1099511628211ull;
        digest ^= digest >> 31;
    };
    mix(static_cast<std::uint32_t>(mw));
    mix(static_cast<std::uint32_t>(mh));
    // The colour is part of the mask (see below); its alpha stays a modulation.
    mix(std::uint32_t(colour.r) << 16 | std::uint32_t(colour.g) << 8 | colour.b);
    // Exact: the integer corner lies on the grid of each coordinate.
    auto shifted = [ox, oy](SDL_Vertex p) {
        p.position.x -= static_cast<float>(ox);
        p.position.y -= static_cast<float>(oy);
        p.color = SDL_Color { 255, 255, 255, 255 };
        return p;
    };
    for (auto const& vertex : fan) {
        SDL_Vertex p = shifted(vertex);
        mix(bits_of(p.position.x));
        mix(bits_of(p.position.y));
    }
    m_fills_now.insert(digest);
    TextureKey key { TextureSource::Fill, digest, 0 };
    CachedTexture* entry = m_cache.find(key, m_frame);
    if (!entry) {
        // Only a fan drawn at this very place in the frame before gets a mask.
        if (!m_fills_before.count(digest))
            return false;
        std::vector<SDL_Vertex> white;
        white.reserve(fan.size());
        for (auto const& vertex : fan)
            white.push_back(shifted(vertex));
        SurfacePtr surface { SDL_CreateRGBSurfaceWithFormat(0, mw, mh, 32, SDL_PIXELFORMAT_ARGB8888) };
        SDL_Renderer* raster = surface ? SDL_CreateSoftwareRenderer(surface.get()) : nullptr;
        std::vector<std::uint8_t> rgba;
        if (raster) {
            SDL_SetRenderDrawBlendMode(raster, SDL_BLENDMODE_NONE);
            SDL_RenderGeometry(raster, nullptr, white.data(), static_cast<int>(white.size()), indices.data(),
                static_cast<int>(indices.size()));
            SDL_RenderFlush(raster);
            rgba.resize(static_cast<std::size_t>(mw) * static_cast<std::size_t>(mh) * 4);
            SDL_ConvertPixels(mw, mh, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch, SDL_PIXELFORMAT_RGBA32,
                rgba.data(), mw * 4);
            SDL_DestroyRenderer(raster);
        }
        surface.reset();
        if (rgba.empty())
            return false;
        // The mask holds the colour itself: modulating white by a colour gives
        // exactly that colour, and SDL's copy without a colour modulation costs
        // less per pixel. Its margins, which blend as nothing, are dropped.
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = colour.r;
            rgba[i + 1] = colour.g;
            rgba[i + 2] = colour.b;
        }
        SvgRaster kept;
        kept.width = mw;
        kept.height = mh;
        kept.rgba = std::move(rgba);
        trim(kept);
        entry = &m_cache.insert(key, owner.weak_from_this(), kept.rgba.data(), kept.width, kept.height, m_frame);
        entry->trim_x = kept.trim_x;
        entry->trim_y = kept.trim_y;
    }
    if (!entry->texture)
        return false;
    if (entry->blend_mode != SDL_BLENDMODE_BLEND) {
        SDL_SetTextureBlendMode(entry->texture, SDL_BLENDMODE_BLEND);
        entry->blend_mode = SDL_BLENDMODE_BLEND;
    }
    SDL_SetTextureColorMod(entry->texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(entry->texture, colour.a);
    SDL_Rect at { ox + entry->trim_x, oy + entry->trim_y, entry->width, entry->height };
    SDL_RenderCopy(m_renderer, entry->texture, nullptr, &at);
    return true;
}

void SdlRenderer::fill_rect(Rect const& r, Matrix const& m, Color color, double alpha)
{
    if (r.empty())
        return;
    if (m.b != 0 || m.c != 0) {
        fill_polygon(
            { { r.x, r.y }, { r.right(), r.y }, { r.right(), r.bottom() }, { r.x, r.bottom() } }, m, color, alpha);
        return;
    }
    std::uint8_t a = to_byte(alpha * 255);
    if (a == 0)
        return;
    // Unrotated, a rectangle is one rectangle fill over the pixels the
    // triangles would cover: those from the floor of each left or top edge up
    // to, not including, the floor of the right or bottom edge.
    Point p0 = m.apply(Point { r.x, r.y }), p1 = m.apply(Point { r.right(), r.bottom() });
    double left = std::max(std::floor(std::min(p0.x, p1.x)), -1.0);
    double top = std::max(std::floor(std::min(p0.y, p1.y)), -1.0);
    double right = std::min(std::floor(std::max(p0.x, p1.x)), double(m_target_w) + 1);
    double bottom = std::min(std::floor(std::max(p0.y, p1.y)), double(m_target_h) + 1);
    if (!(right > left) || !(bottom > top))
        return;
    SDL_Rect rect { static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
        static_cast<int>(bottom - top) };
    SDL_SetRenderDrawColor(m_renderer, color.r, color.g, color.b, a);
    // Opaque, blending gives the colour itself; without it the fill is a plain store.
    if (a == 255)
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(m_renderer, &rect);
    if (a == 255)
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
}

std::vector<Point> const& SdlRenderer::unit_points(int quarter, int steps)
{
    auto [it, made] = m_unit_points.try_emplace(quarter * 1024 + steps);
    std::vector<Point>& points = it->second;
    if (made && quarter < 0) {
        for (int i = 0; i < steps; ++i) {
            double t = 2 * pi * i / steps;
            points.push_back({ std::cos(t), std::sin(t) });
        }
    } else if (made) {
        double start = -pi / 2 + quarter * pi / 2;
        for (int i = 0; i <= steps; ++i) {
            double t = start + (pi / 2) * i / steps;
            points.push_back({ std::cos(t), std::sin(t) });
        }
    }
    return points;
}

void SdlRenderer::draw_shape(DrawItem const& item)
{
    auto const& shape = static_cast<Shape const&>(*item.object);
    Matrix const& m = item.matrix;
    if (off_target(shape.content_bounds(), m)) {
        ++m_culled;
        return;
    }
    double px = std::max(scale_x_of(m), scale_y_of(m)); // device pixels per unit, for curve detail
    for (auto const& f : shape.fills()) {
        Color color = tinted(f.color, item.tint);
        double alpha = f.alpha * item.alpha;
        Rect const& r = f.rect;
        if (r.empty())
            continue;
        if (to_byte(alpha * 255) <= unseen_fill_alpha) {
            ++m_unseen_fills;
            continue;
        }
        std::vector<Point>& ring = m_ring;
        ring.clear();
        switch (f.figure) {
        case Shape::Figure::Rect:
            fill_rect(r, m, color, alpha);
            continue;
        case Shape::Figure::RoundRect: {
            double rad = std::min({ f.radius, r.w / 2, r.h / 2 });
            if (rad <= 0) {
                fill_rect(r, m, color, alpha);
                continue;
            }
            int steps = std::clamp(static_cast<int>(std::ceil(rad * px * pi / 2 / 3)), 2, 32);
            Point corners[4] = { { r.right() - rad, r.y + rad }, { r.right() - rad, r.bottom() - rad },
                { r.x + rad, r.bottom() - rad }, { r.x + rad, r.y + rad } };
            if (m.b == 0 && m.c == 0) {
                // Unrotated: three rectangle fills and a fan of triangles in each
                // corner, over the pixels the whole outline's fan covered.
                fill_rect({ r.x + rad, r.y, r.w - 2 * rad, r.h }, m, color, alpha);
                fill_rect({ r.x, r.y + rad, rad, r.h - 2 * rad }, m, color, alpha);
                fill_rect({ r.right() - rad, r.y + rad, rad, r.h - 2 * rad }, m, color, alpha);
                for (int q = 0; q < 4; ++q) {
                    ring.clear();
                    ring.push_back(corners[q]);
                    for (Point const& u : unit_points(q, steps))
                        ring.push_back({ corners[q].x + rad * u.x, corners[q].y + rad * u.y });
                    fill_polygon(ring, m, color, alpha);
                }
                continue;
            }
            for (int q = 0; q < 4; ++q) {
                for (Point const& u : unit_points(q, steps))
                    ring.push_back({ corners[q].x + rad * u.x, corners[q].y + rad * u.y });
            }
            break;
        }
        case Shape::Figure::Ellipse: {
            double rx = r.w / 2, ry = r.h / 2;
            double perimeter = 2 * pi * std::sqrt((rx * rx + ry * ry) / 2) * px;
            int steps = std::clamp(static_cast<int>(std::ceil(perimeter / 4)), 12, 256);
            for (Point const& u : unit_points(-1, steps))
                ring.push_back({ r.x + rx + rx * u.x, r.y + ry + ry * u.y });
            break;
        }
        }
        // Ellipses stay where they are drawn (badges, buttons): from the second
        // frame at one place they are copied from a mask.
        fill_polygon(ring, m, color, alpha, f.figure == Shape::Figure::Ellipse ? &shape : nullptr);
    }
}

void SdlRenderer::draw_text(DrawItem const& item)
{
    auto const& field = static_cast<TextField const&>(*item.object);
    double s = std::max(scale_x_of(item.matrix), scale_y_of(item.matrix));
    if (!(s > 1e-6) || !std::isfinite(s))
        return;
    TextSignature sig = text_signature(field, s);
    auto owner = field.weak_from_this();
    TextEntry& entry = m_texts[&field];
    auto alive = entry.owner.lock();
    bool fresh = alive.get() == &field && entry.signature == sig;
    CachedTexture* texture = nullptr;
    Matrix const& m = item.matrix;
    // Whether a raster with this placement lands unrotated at its own size, so
    // that it is copied unscaled.
    auto own_size = [&](TextRaster const& raster) {
        Rect const& p = raster.placement;
        return m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0 && m_software && raster.width > 0
            && std::abs(p.w * m.a - raster.width) < 1e-3 && std::abs(p.h * m.d - raster.height) < 1e-3;
    };
    if (fresh && entry.trimmed && !own_size(entry.raster))
        fresh = false; // drawn another way now: the whole raster again
    if (fresh && entry.raster.width > 0) {
        // An evicted raster is made again.
        texture = m_cache.find(entry.key, m_frame);
        fresh = texture != nullptr;
    }
    if (!fresh) {
        if (entry.key.source == TextureSource::Text)
            m_cache.remove(entry.key);
        entry.owner = owner;
        entry.signature = sig;
        entry.raster = rasterise_text(*m_fonts, sig);
        entry.key = TextureKey { TextureSource::Text, m_next_text_id++, 0 };
        entry.trimmed = false;
        entry.trim_x = entry.trim_y = 0;
        if (entry.raster.width > 0 && own_size(entry.raster)) {
            // Copied unscaled, it is uploaded without its transparent margins
            // (the line's padding above and below the glyphs), which would only
            // be blended as nothing.
            SvgRaster ink;
            ink.width = entry.raster.width;
            ink.height = entry.raster.height;
            ink.rgba = std::move(entry.raster.rgba);
            trim(ink);
            entry.trimmed = true;
            entry.trim_x = ink.trim_x;
            entry.trim_y = ink.trim_y;
            texture = &m_cache.insert(entry.key, owner, ink.rgba.data(), ink.width, ink.height, m_frame);
        } else if (entry.raster.width > 0) {
            texture = &m_cache.insert(
                entry.key, owner, entry.raster.rgba.data(), entry.raster.width, entry.raster.height, m_frame);
        }
        entry.raster.rgba.clear();
        entry.raster.rgba.shrink_to_fit();
    }

    Color color = tinted(field.color, item.tint);
    if (texture && texture->texture) {
        std::uint8_t a = to_byte(item.alpha * 255);
        int mode = sampling(true);
        if (texture->scale_mode != mode) {
            SDL_SetTextureScaleMode(texture->texture, static_cast<SDL_ScaleMode>(mode));
            texture->scale_mode = mode;
        }
        SDL_Color c { color.r, color.g, color.b, a };
        Rect const& r = entry.raster.placement;
        if (entry.trimmed) {
            // One unscaled copy of the trimmed texture where the whole raster
            // would land on whole pixels, tinted by the texture's colour.
            Point origin = m.apply(Point { r.x, r.y });
            if (texture->blend_mode != SDL_BLENDMODE_BLEND) {
                SDL_SetTextureBlendMode(texture->texture, SDL_BLENDMODE_BLEND);
                texture->blend_mode = SDL_BLENDMODE_BLEND;
            }
            SDL_SetTextureColorMod(texture->texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(texture->texture, c.a);
            SDL_Rect at { static_cast<int>(std::round(static_cast<float>(origin.x))) + entry.trim_x,
                static_cast<int>(std::round(static_cast<float>(origin.y))) + entry.trim_y, texture->width,
                texture->height };
            SDL_RenderCopy(m_renderer, texture->texture, nullptr, &at);
        } else {
            SDL_Vertex v[4] = { vertex(m, r.x, r.y, c, 0, 0), vertex(m, r.right(), r.y, c, 1, 0),
                vertex(m, r.right(), r.bottom(), c, 1, 1), vertex(m, r.x, r.bottom(), c, 0, 1) };
            if (m.b == 0 && m.c == 0) {
                // Unrotated text lands on whole pixels, so its raster is not blurred by sampling.
                float dx = std::round(v[0].position.x) - v[0].position.x;
                float dy = std::round(v[0].position.y) - v[0].position.y;
                for (auto& vx : v) {
                    vx.position.x += dx;
                    vx.position.y += dy;
                }
            }
            static constexpr int indices[6] = { 0, 1, 2, 0, 2, 3 };
            SDL_RenderGeometry(m_renderer, texture->texture, v, 4, indices, 6);
        }
    }
    for (auto const& u : entry.raster.underlines)
        fill_rect(u, item.matrix, color, item.alpha);
    if (field.type == TextKind::Input && m_focus == &field)
        fill_rect(entry.raster.caret, item.matrix, color, item.alpha);
}

} // namespace sp
