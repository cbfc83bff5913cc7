/*
 * Keeps SDL textures made from RGBA pixels, keyed by their source, and counts their bytes against
 * a budget. An insert uploads at once, or defers the upload until the plain texture is needed;
 * silhouettes, cut-outs and stretched copies are then added to the entry on request, from pixels
 * the caller passes again or from a small kept part. Each derived texture is added to both the
 * entry's byte count and the cache's total, and release takes the entry's whole count off again.
 * Lookups stamp the entry with the frame, and end_frame uses those stamps to choose what to evict.
 */
#include "platform/render/texture_cache.h"

#include "platform/render/sdl_surface.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace sp {

namespace {

// The most cut-out sizes kept per texture: a scale tween makes a new one at each drawn size.
constexpr std::size_t max_cut_outs = 4;
// Visible pixels are kept only when they are at most this share of the texture, and this many bytes.
constexpr std::size_t max_visible_share = 2; // one half
// 1 MiB, or 262144 pixels: a visible part of 512 x 512 just fits.
constexpr std::size_t max_visible_bytes = 1u << 20;

// The source index the software renderer's nearest stretch samples for
// destination index i, stretching `from` pixels over `to`: 16.16 fixed
// point steps, starting half a step in.
int stretch_sample(int i, int from, int to)
{
    // Stretching 4 over 8 samples 0,0,1,1,2,2,3,3; shrinking 4 to 2 samples 1 and 3. The shift is
    // done in 64 bits because a size above 32767 would overflow 32. `to` must not be 0, and for i
    // in [0, to) the result stays below `from`.
    std::int64_t step = (static_cast<std::int64_t>(from) << 16) / to;
    return static_cast<int>((step / 2 + i * step) >> 16);
}

// The destination indices whose samples fall in [first, first + count), as
// [begin, end), and each one's sample less `first`.
std::pair<int, int> samples_within(int from, int to, int first, int count, std::vector<int>& samples)
{
    samples.clear();
    // begin == to means no sample found yet; if none ever is, the result is the empty range [to,
    // to).
    int begin = to, end = to;
    for (int i = 0; i < to; ++i) {
        int s = stretch_sample(i, from, to);
        if (s < first)
            continue;
        // Samples never decrease as i grows, so nothing later can fall inside. With 8 shrunk to 4
        // the samples are 1,3,5,7; for first 2 and count 3 only index 1 fits, giving [1, 2) and
        // the sample 1.
        if (s >= first + count)
            break;
        if (begin == to)
            begin = i;
        end = i + 1;
        samples.push_back(s - first);
    }
    return { std::min(begin, end), end };
}

} // namespace

TextureCache::TextureCache(SDL_Renderer* renderer, std::size_t budget_bytes)
    : m_renderer(renderer)
    , m_budget(budget_bytes)
{
}

// SDL textures belong to their renderer, so the cache must be destroyed while the renderer still
// exists.
TextureCache::~TextureCache() { clear(); }

CachedTexture* TextureCache::find(TextureKey const& key, std::uint64_t frame)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    if (it->second.owner.expired()) {
        // Erasing alone would leak, since the entry holds raw SDL pointers that only release
        // destroys.
        release(it->second);
        m_entries.erase(it);
        return nullptr;
    }
    it->second.last_used = frame;
    return &it->second;
}

CachedTexture const* TextureCache::peek(TextureKey const& key) const
{
    auto it = m_entries.find(key);
    // Being const, this reports a dead owner's entry as absent but leaves it for find or end_frame
    // to remove.
    return it == m_entries.end() || it->second.owner.expired() ? nullptr : &it->second;
}

SDL_Texture* TextureCache::upload(
    std::uint8_t const* rgba, int width, int height, std::vector<std::uint8_t>& scratch, std::size_t stride)
{
    // Textures are kept in the renderer's native 32-bit order, so drawing needs no conversion.
    SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!t)
        return nullptr;
    // Converted and uploaded a band of rows at a time, so the conversion never
    // holds a second copy of a large picture.
    std::size_t const row = static_cast<std::size_t>(width) * 4;
    if (stride == 0)
        stride = row;
    // A width of 1000 gives rows of 4000 bytes and bands of 65 rows. A row longer than the band
    // size would give 0, hence the minimum of one row.
    int const band = std::max(1, std::min(height, static_cast<int>(upload_band_bytes / row)));
    scratch.resize(row * static_cast<std::size_t>(band));
    for (int y = 0; y < height; y += band) {
        int rows = std::min(band, height - y);
        SDL_ConvertPixels(width, rows, SDL_PIXELFORMAT_RGBA32, rgba + stride * static_cast<std::size_t>(y),
            static_cast<int>(stride), SDL_PIXELFORMAT_ARGB8888, scratch.data(), width * 4);
        SDL_Rect area { 0, y, width, rows };
        if (SDL_UpdateTexture(t, &area, scratch.data(), width * 4) != 0) {
            // A partly filled texture is never handed out: the bands already sent go with it.
            SDL_DestroyTexture(t);
            return nullptr;
        }
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

CachedTexture& TextureCache::insert(TextureKey const& key, std::weak_ptr<void const> owner, std::uint8_t const* rgba,
    int width, int height, std::uint64_t frame)
{
    // Overwriting an existing entry in place would leak its textures and leave its bytes in the
    // total.
    remove(key);
    CachedTexture& e = m_entries[key];
    // A new serial is given even when the key is reused, so anything derived from the old serial
    // no longer matches.
    e.serial = m_next_serial++;
    e.owner = std::move(owner);
    e.width = width;
    e.height = height;
    e.full_w = width;
    e.full_h = height;
    e.last_used = frame;
    // Unusable input still leaves an entry, with a null texture and no bytes, so later lookups
    // find it.
    if (width <= 0 || height <= 0 || !rgba)
        return e;
    if (key.source == TextureSource::Picture) {
        upload_picture(e, rgba);
        return e;
    }
    e.texture = upload(rgba, width, height, m_scratch);
    std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    e.opaque = true;
    // The scan stops at the first alpha below 255.
    for (std::size_t i = 3; i < size && e.opaque; i += 4)
        e.opaque = rgba[i] == 255;
    if (e.texture) {
        e.bytes = size;
        // An opaque texture has no transparent margin to skip, so its pixels are not kept.
        if (key.source != TextureSource::Text && !e.opaque)
            keep_visible(e, rgba);
        e.bytes += e.visible_rgba.size();
        m_bytes += e.bytes;
    }
    return e;
}

void TextureCache::upload_picture(CachedTexture& e, std::uint8_t const* rgba)
{
    std::size_t size = static_cast<std::size_t>(e.full_w) * static_cast<std::size_t>(e.full_h) * 4;
    e.opaque = true;
    for (std::size_t i = 3; i < size && e.opaque; i += 4)
        e.opaque = rgba[i] == 255;
    // keep_visible measures with width and height, which here still equal the full size; it has to
    // run before trimming changes them.
    if (!e.opaque) {
        // keep_visible finds the visible rectangle (and keeps its pixels for cut-outs when they are few).
        keep_visible(e, rgba);
        std::size_t visible = static_cast<std::size_t>(e.visible_w) * static_cast<std::size_t>(e.visible_h);
        std::size_t whole = static_cast<std::size_t>(e.full_w) * static_cast<std::size_t>(e.full_h);
        // Small sparse pictures are copied through cut-outs; a large one (a
        // snapshot of a stage smaller than the screen) keeps its visible part alone.
        if (visible > 0 && visible * trim_share <= whole && e.visible_rgba.empty()) {
            e.whole_source = true;
            e.trim_x = e.visible_x;
            e.trim_y = e.visible_y;
            e.width = e.visible_w;
            e.height = e.visible_h;
            // The visible rectangle is relative to the texture, which now begins at that
            // rectangle's corner. The old corner was saved in trim_x and trim_y first.
            e.visible_x = e.visible_y = 0;
            std::size_t stride = static_cast<std::size_t>(e.full_w) * 4;
            // Starts at the first visible pixel and steps by the full picture's stride, so no
            // trimmed copy is needed.
            e.texture
                = upload(rgba + static_cast<std::size_t>(e.trim_y) * stride + static_cast<std::size_t>(e.trim_x) * 4,
                    e.width, e.height, m_scratch, stride);
        }
    }
    if (!e.whole_source)
        e.texture = upload(rgba, e.full_w, e.full_h, m_scratch);
    if (!e.texture)
        return;
    std::size_t bytes
        = static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 4 + e.visible_rgba.size();
    // Added rather than assigned, because a deferred entry may already count a stretched copy.
    e.bytes += bytes;
    m_bytes += bytes;
}

std::pair<int, int> TextureCache::drawn_range(int from, int to, int first, int count)
{
    std::vector<int> samples;
    return samples_within(from, to, first, count, samples);
}

CachedTexture& TextureCache::insert_deferred(TextureKey const& key, std::weak_ptr<void const> owner,
    std::uint8_t const* rgba, int width, int height, std::uint64_t frame)
{
    remove(key);
    CachedTexture& e = m_entries[key];
    e.serial = m_next_serial++;
    e.owner = std::move(owner);
    e.width = e.full_w = width;
    e.height = e.full_h = height;
    e.last_used = frame;
    // No bytes are counted yet, as nothing has been allocated.
    e.deferred = width > 0 && height > 0 && rgba;
    if (e.deferred) {
        std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        // Worked out now, while the pixels are at hand, so it is already known when only stretched
        // copies exist.
        e.opaque = true;
        for (std::size_t i = 3; i < size && e.opaque; i += 4)
            e.opaque = rgba[i] == 255;
    }
    return e;
}

void TextureCache::upload_deferred(CachedTexture& e, std::uint8_t const* rgba)
{
    if (!e.deferred || !rgba)
        return;
    // Cleared before the upload, so a failed one is not tried again by later calls.
    e.deferred = false;
    upload_picture(e, rgba);
}

void TextureCache::keep_visible(CachedTexture& e, std::uint8_t const* rgba)
{
    // Inverted bounds: the first visible pixel replaces all four, and right stays -1 if there is
    // none.
    int left = e.width, right = -1, top = e.height, bottom = -1;
    for (int y = 0; y < e.height; ++y) {
        std::uint8_t const* row = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(e.width) * 4;
        for (int x = 0; x < e.width; ++x) {
            if (row[x * 4 + 3] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        // Nothing shows at all: the whole texture is its own (empty) cut-out.
        left = top = 0;
        // Makes both sizes come out as -1 - 0 + 1 = 0.
        right = bottom = -1;
    }
    e.visible_x = left;
    e.visible_y = top;
    e.visible_w = right - left + 1;
    e.visible_h = bottom - top + 1;
    std::size_t visible = static_cast<std::size_t>(e.visible_w) * static_cast<std::size_t>(e.visible_h);
    std::size_t whole = static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height);
    // In a 100 x 100 texture, 60 x 80 visible pixels are kept, since 4800 * 2 is within 10000; 60
    // x 90 are not. The rectangle itself stays recorded either way.
    if (visible == 0 || visible * max_visible_share > whole || visible * 4 > max_visible_bytes)
        return;
    e.visible_rgba.resize(visible * 4);
    std::size_t row = static_cast<std::size_t>(e.visible_w) * 4;
    // Rows are packed tightly here, so they must be copied one by one out of the wider source.
    for (int y = 0; y < e.visible_h; ++y) {
        std::memcpy(e.visible_rgba.data() + static_cast<std::size_t>(y) * row,
            rgba + (static_cast<std::size_t>(e.visible_y + y) * static_cast<std::size_t>(e.width) + e.visible_x) * 4,
            row);
    }
}

CutOut const* TextureCache::cut_out(CachedTexture& e, int drawn_w, int drawn_h, std::uint64_t frame)
{
    if (e.visible_rgba.empty() || drawn_w <= 0 || drawn_h <= 0)
        return nullptr;
    for (auto& c : e.cut_outs) {
        if (c.drawn_w == drawn_w && c.drawn_h == drawn_h) {
            c.last_used = frame;
            return &c;
        }
    }
    // Room is made before adding, so the list never exceeds its limit.
    if (e.cut_outs.size() >= max_cut_outs) {
        auto oldest = std::min_element(e.cut_outs.begin(), e.cut_outs.end(),
            [](CutOut const& l, CutOut const& r) { return l.last_used < r.last_used; });
        if (oldest->texture) {
            SDL_DestroyTexture(oldest->texture);
            // Each drawn pixel takes 2 x 2 texels of 4 bytes, hence 16; this must equal the
            // px.size() added when the texture was made.
            std::size_t bytes = static_cast<std::size_t>(oldest->w) * static_cast<std::size_t>(oldest->h) * 16;
            e.bytes -= bytes;
            m_bytes -= bytes;
        }
        e.cut_outs.erase(oldest);
    }
    CutOut c;
    c.drawn_w = drawn_w;
    c.drawn_h = drawn_h;
    c.last_used = frame;
    std::vector<int> columns, rows;
    // width and height are the whole raster's here, because a trimmed picture keeps no visible
    // pixels and has returned above. The samples come back relative to the visible rectangle,
    // ready to index the kept pixels.
    auto [x0, x1] = samples_within(e.width, drawn_w, e.visible_x, e.visible_w, columns);
    auto [y0, y1] = samples_within(e.height, drawn_h, e.visible_y, e.visible_h, rows);
    c.x = x0;
    c.y = y0;
    c.w = x1 - x0;
    c.h = y1 - y0;
    // When no visible pixel is sampled, the entry is stored with a null texture, so the next draw
    // at this size finds the answer at once.
    if (c.w > 0 && c.h > 0) {
        int tw = c.w * 2, th = c.h * 2;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4);
        auto* out = reinterpret_cast<std::uint32_t*>(px.data());
        auto const* in = e.visible_rgba.data();
        for (int v = 0; v < c.h; ++v) {
            std::uint8_t const* source_row = in + static_cast<std::size_t>(rows[v]) * e.visible_w * 4;
            std::uint32_t* top = out + static_cast<std::size_t>(2 * v) * tw;
            for (int u = 0; u < c.w; ++u) {
                std::uint32_t p;
                std::memcpy(&p, source_row + columns[u] * 4, 4);
                // Every pixel is doubled both ways: a 3 x 2 part becomes 6 x 4. A nearest stretch
                // back to 3 columns samples 1, 3 and 5, and even a step to the left would hit the
                // same colour.
                top[2 * u] = top[2 * u + 1] = p;
            }
            std::memcpy(top + tw, top, static_cast<std::size_t>(tw) * 4);
        }
        c.texture = upload(px.data(), tw, th, m_scratch);
        if (c.texture) {
            // Linear sampling would blend neighbouring pixels and lose the exact match.
            SDL_SetTextureScaleMode(c.texture, SDL_ScaleModeNearest);
            std::size_t bytes = px.size();
            e.bytes += bytes;
            m_bytes += bytes;
        }
    }
    e.cut_outs.push_back(c);
    // Points into the vector, so it holds only until the next cut_out call on this entry or the
    // entry's release.
    return &e.cut_outs.back();
}

SDL_Texture* TextureCache::make_silhouette(CachedTexture& e, std::uint8_t const* rgba)
{
    // A deferred entry has no texture yet, so it gets null until upload_deferred has run.
    if (e.silhouette || !e.texture || !rgba)
        return e.silhouette;
    std::vector<std::uint8_t> white(static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 4);
    if (e.whole_source) {
        // The part of the whole picture the texture holds.
        std::size_t stride = static_cast<std::size_t>(e.full_w) * 4, row = static_cast<std::size_t>(e.width) * 4;
        for (int y = 0; y < e.height; ++y)
            std::memcpy(white.data() + y * row,
                rgba + static_cast<std::size_t>(e.trim_y + y) * stride + static_cast<std::size_t>(e.trim_x) * 4, row);
    } else {
        std::memcpy(white.data(), rgba, white.size());
    }
    // Only the colour is replaced; the alpha still shapes the silhouette.
    for (std::size_t i = 0; i < white.size(); i += 4)
        white[i] = white[i + 1] = white[i + 2] = 255;
    e.silhouette = upload(white.data(), e.width, e.height, m_scratch);
    if (e.silhouette) {
        SDL_SetTextureBlendMode(e.silhouette, SDL_BLENDMODE_ADD);
        std::size_t bytes = static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 4;
        m_bytes += bytes;
        e.bytes += bytes;
        // The new texture has had no sampling set, so the remembered mode is forgotten and the
        // next comparison cannot match.
        e.scale_mode = -1;
    }
    return e.silhouette;
}

SDL_Texture* TextureCache::make_scaled(
    CachedTexture& e, std::uint8_t const* rgba, int w, int h, int scale_mode, int px, int py, int pw, int ph)
{
    // The part counts as well as the size: another part of the same stretch has to be made afresh.
    if (e.scaled && e.scaled_w == w && e.scaled_h == h && e.scaled_mode == scale_mode && e.part_x == px
        && e.part_y == py && e.part_w == pw && e.part_h == ph)
        return e.scaled;
    if (e.scaled) {
        SDL_DestroyTexture(e.scaled);
        // The old part's size is read before the new one is stored, so exactly what was added is
        // taken off.
        std::size_t bytes = static_cast<std::size_t>(e.part_w) * static_cast<std::size_t>(e.part_h) * 4;
        e.bytes -= bytes;
        m_bytes -= bytes;
        // Nulled at once, so the early returns below leave no dangling pointer.
        e.scaled = nullptr;
    }
    // The pixels it is made from are the whole picture's, full_w x full_h.
    int const sw = e.full_w, sh = e.full_h;
    // A deferred entry is accepted without a texture, since the copy is made from the caller's
    // pixels alone.
    if ((!e.texture && !e.deferred) || !rgba || w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || pw <= 0 || ph <= 0)
        return nullptr;
    bool whole = px == 0 && py == 0 && pw == w && ph == h;
    if (scale_mode == SDL_ScaleModeNearest) {
        // Each pixel the one the software renderer's nearest stretch of the
        // whole samples there, made and uploaded a band of rows at a time.
        e.scaled = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, pw, ph);
        if (!e.scaled)
            return nullptr;
        std::vector<int> columns(static_cast<std::size_t>(pw));
        // Indices count from the whole drawn rectangle, so a part matches the full stretch. With 4
        // source columns drawn at 8, the part starting at 4 samples 2,2,3,3.
        for (int u = 0; u < pw; ++u)
            columns[static_cast<std::size_t>(u)] = stretch_sample(px + u, sw, w);
        std::size_t const row_bytes = static_cast<std::size_t>(pw) * 4;
        int const band = std::max(1, std::min(ph, static_cast<int>(upload_band_bytes / row_bytes)));
        m_scratch.resize(row_bytes * static_cast<std::size_t>(band));
        auto* out = reinterpret_cast<std::uint32_t*>(m_scratch.data());
        for (int v0 = 0; v0 < ph; v0 += band) {
            int rows = std::min(band, ph - v0);
            for (int v = 0; v < rows; ++v) {
                std::uint8_t const* row = rgba + static_cast<std::size_t>(stretch_sample(py + v0 + v, sh, h)) * sw * 4;
                std::uint32_t* line = out + static_cast<std::size_t>(v) * pw;
                for (int u = 0; u < pw; ++u) {
                    std::uint8_t const* p = row + columns[static_cast<std::size_t>(u)] * 4;
                    // Packs RGBA bytes into an ARGB8888 value while sampling, so no separate
                    // conversion is needed: 11 22 33 FF in hex becomes FF112233.
                    line[u] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
                }
            }
            SDL_Rect area { 0, v0, pw, rows };
            if (SDL_UpdateTexture(e.scaled, &area, m_scratch.data(), pw * 4) != 0) {
                SDL_DestroyTexture(e.scaled);
                e.scaled = nullptr;
                break;
            }
        }
    } else if (whole) {
        // The texture's pixels in its own format, stretched by the same routine
        // the software renderer stretches a smooth copy with.
        SurfacePtr source { SDL_CreateRGBSurfaceWithFormat(0, sw, sh, 32, SDL_PIXELFORMAT_ARGB8888) };
        SurfacePtr stretched { SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888) };
        // Both surfaces hold a full picture, source and stretched, until this branch ends;
        // SurfacePtr frees them even when a step fails.
        if (source && stretched) {
            SDL_ConvertPixels(
                sw, sh, SDL_PIXELFORMAT_RGBA32, rgba, sw * 4, SDL_PIXELFORMAT_ARGB8888, source->pixels, source->pitch);
            if (SDL_SoftStretchLinear(source.get(), nullptr, stretched.get(), nullptr) == 0) {
                e.scaled = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
                if (e.scaled && SDL_UpdateTexture(e.scaled, nullptr, stretched->pixels, stretched->pitch) != 0) {
                    SDL_DestroyTexture(e.scaled);
                    e.scaled = nullptr;
                }
            }
        }
    }
    // Also reached when a part is asked for with sampling other than nearest, which neither branch
    // handles.
    if (!e.scaled)
        return nullptr;
    // Stored only on success: these values decide later reuse, and the part's size gives the bytes
    // to subtract.
    e.scaled_w = w;
    e.scaled_h = h;
    e.scaled_mode = scale_mode;
    e.part_x = px;
    e.part_y = py;
    e.part_w = pw;
    e.part_h = ph;
    std::size_t bytes = static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph) * 4;
    e.bytes += bytes;
    m_bytes += bytes;
    return e.scaled;
}

void TextureCache::release(CachedTexture& e)
{
    if (e.texture)
        SDL_DestroyTexture(e.texture);
    if (e.scaled)
        SDL_DestroyTexture(e.scaled);
    if (e.silhouette)
        SDL_DestroyTexture(e.silhouette);
    for (auto const& c : e.cut_outs) {
        if (c.texture)
            SDL_DestroyTexture(c.texture);
    }
    // The entry's count covers its texture, kept pixels and derived copies, so one subtraction
    // settles them all. It must come before the reset, which also nulls the pointers.
    m_bytes -= e.bytes;
    e = CachedTexture {};
}

void TextureCache::remove(TextureKey const& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    release(it->second);
    m_entries.erase(it);
}

void TextureCache::end_frame(std::uint64_t frame)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.owner.expired()) {
            release(it->second);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    if (m_bytes <= m_budget)
        return;
    std::vector<std::map<TextureKey, CachedTexture>::iterator> old;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Entries used in this frame are left out, so the total can remain above the budget when
        // they alone exceed it.
        if (it->second.last_used != frame)
            old.push_back(it);
    }
    std::sort(old.begin(), old.end(), [](auto l, auto r) { return l->second.last_used < r->second.last_used; });
    // Oldest first, stopping once the total fits. Erasing from a map leaves its other iterators
    // valid, so the collected ones can still be used.
    for (auto it : old) {
        if (m_bytes <= m_budget)
            break;
        release(it->second);
        m_entries.erase(it);
    }
}

void TextureCache::clear()
{
    // Textures are released before the map is emptied, as the entries do not destroy them on their
    // own.
    for (auto& [key, e] : m_entries)
        release(e);
    m_entries.clear();
    m_bytes = 0;
}

} // namespace sp
