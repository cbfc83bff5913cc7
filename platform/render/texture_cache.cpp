#include "platform/render/texture_cache.h"

#include <SDL.h>

#include <algorithm>

namespace sp {

TextureCache::TextureCache(SDL_Renderer* renderer, std::size_t budget_bytes)
    : m_renderer(renderer)
    , m_budget(budget_bytes)
{
}

TextureCache::~TextureCache() { clear(); }

CachedTexture* TextureCache::find(TextureKey const& key, std::uint64_t frame)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    if (it->second.owner.expired()) {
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
    return it == m_entries.end() || it->second.owner.expired() ? nullptr : &it->second;
}

SDL_Texture* TextureCache::upload(std::uint8_t const* rgba, int width, int height, std::vector<std::uint8_t>& scratch)
{
    // Textures are kept in the renderer's native 32-bit order, so drawing needs no conversion.
    SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!t)
        return nullptr;
    // Converted and uploaded a band of rows at a time, so the conversion never
    // holds a second copy of a large picture.
    std::size_t const row = static_cast<std::size_t>(width) * 4;
    int const band = std::max(1, std::min(height, static_cast<int>(upload_band_bytes / row)));
    scratch.resize(row * static_cast<std::size_t>(band));
    for (int y = 0; y < height; y += band) {
        int rows = std::min(band, height - y);
        SDL_ConvertPixels(width, rows, SDL_PIXELFORMAT_RGBA32, rgba + row * static_cast<std::size_t>(y), width * 4,
            SDL_PIXELFORMAT_ARGB8888, scratch.data(), width * 4);
        SDL_Rect area { 0, y, width, rows };
        if (SDL_UpdateTexture(t, &area, scratch.data(), width * 4) != 0) {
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
    remove(key);
    CachedTexture& e = m_entries[key];
    e.owner = std::move(owner);
    e.width = width;
    e.height = height;
    e.last_used = frame;
    if (width > 0 && height > 0 && rgba) {
        e.texture = upload(rgba, width, height, m_scratch);
        std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        e.opaque = true;
        for (std::size_t i = 3; i < size && e.opaque; i += 4)
            e.opaque = rgba[i] == 255;
    }
    if (e.texture) {
        e.bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        m_bytes += e.bytes;
    }
    return e;
}

SDL_Texture* TextureCache::make_silhouette(CachedTexture& e, std::uint8_t const* rgba)
{
    if (e.silhouette || !e.texture || !rgba)
        return e.silhouette;
    std::vector<std::uint8_t> white(
        rgba, rgba + static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 4);
    for (std::size_t i = 0; i < white.size(); i += 4)
        white[i] = white[i + 1] = white[i + 2] = 255;
    e.silhouette = upload(white.data(), e.width, e.height, m_scratch);
    if (e.silhouette) {
        SDL_SetTextureBlendMode(e.silhouette, SDL_BLENDMODE_ADD);
        m_bytes += e.bytes;
        e.bytes *= 2;
        e.scale_mode = -1;
    }
    return e.silhouette;
}

void TextureCache::release(CachedTexture& e)
{
    if (e.texture)
        SDL_DestroyTexture(e.texture);
    if (e.silhouette)
        SDL_DestroyTexture(e.silhouette);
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
        if (it->second.last_used != frame)
            old.push_back(it);
    }
    std::sort(old.begin(), old.end(), [](auto l, auto r) { return l->second.last_used < r->second.last_used; });
    for (auto it : old) {
        if (m_bytes <= m_budget)
            break;
        release(it->second);
        m_entries.erase(it);
    }
}

void TextureCache::clear()
{
    for (auto& [key, e] : m_entries)
        release(e);
    m_entries.clear();
    m_bytes = 0;
}

} // namespace sp
