#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace sp {

enum class TextureSource : std::uint8_t { Picture, Symbol, Text, Fill, Turned };

// What a texture was made from: a picture's id, a vector art's id at a raster
// size bucket, one text raster, the coverage of a filled figure (its id a
// digest of the figure's outline in device pixels), or another texture turned
// by an angle (its id a digest of that texture's serial, the size and the angle).
struct TextureKey {
    TextureSource source { TextureSource::Picture };
    std::uint64_t id { 0 };
    int bucket { 0 };
    auto operator<=>(TextureKey const&) const = default;
};

// A stretched copy of a texture's visible part, made for one drawn size (see
// TextureCache::cut_out).
struct CutOut {
    int drawn_w { 0 }; // the size the whole texture is drawn at
    int drawn_h { 0 };
    int x { 0 }; // where the cut-out lies within that drawn rectangle, and its size
    int y { 0 };
    int w { 0 };
    int h { 0 };
    SDL_Texture* texture { nullptr }; // null when nothing of the texture shows at that size
    std::uint64_t last_used { 0 };
};

// A texture with the white silhouette that full tints add on top of it.
struct CachedTexture {
    SDL_Texture* texture { nullptr };
    SDL_Texture* silhouette { nullptr };
    int width { 0 };
    int height { 0 };
    std::size_t bytes { 0 };
    std::weak_ptr<void const> owner {};
    // Unique to this entry's texture for the cache's whole life, unlike its address.
    std::uint64_t serial { 0 };
    std::uint64_t last_used { 0 };
    int scale_mode { -1 }; // the sampling last set on the textures
    bool opaque { false }; // every pixel has full alpha: drawn at full alpha it needs no blending
    int blend_mode { -1 }; // the blend mode last set on the texture
    // The smallest rectangle holding every pixel above alpha 0.
    int visible_x { 0 };
    int visible_y { 0 };
    int visible_w { 0 };
    int visible_h { 0 };
    // The straight RGBA pixels of that rectangle, kept when it is a small part of
    // the texture (see TextureCache::cut_out).
    std::vector<std::uint8_t> visible_rgba {};
    std::vector<CutOut> cut_outs {};
    // A raster uploaded without its transparent margins: the texture is the part
    // at (trim_x, trim_y) of a raster of full_w x full_h (the texture's own size
    // and no offset when nothing was trimmed).
    int trim_x { 0 };
    int trim_y { 0 };
    int full_w { 0 };
    int full_h { 0 };
    // A picture uploaded as its visible part only: the pixels it is made from
    // (for its silhouette and its stretched copies) are the whole picture's.
    bool whole_source { false };
    // No texture was made yet: the picture has so far been drawn from its
    // stretched copy alone (see TextureCache::insert_deferred).
    bool deferred { false };
    // The picture stretched to one drawn size, for stretched copies the
    // renderer clips itself (see TextureCache::make_scaled); null when there is none.
    SDL_Texture* scaled { nullptr };
    int scaled_w { 0 };
    int scaled_h { 0 };
    int scaled_mode { -1 };
    // The part of that drawn rectangle the copy holds (all of it unless it is much larger than the target).
    int part_x { 0 };
    int part_y { 0 };
    int part_w { 0 };
    int part_h { 0 };
};

// Textures by what they were made from. An entry lives while its owner (the
// picture, the art, the text field) lives and the byte budget allows: at the end
// of a frame, entries of dead owners go, then the least recently drawn until the
// total fits (entries drawn in the frame just ended always stay).
class TextureCache {
public:
    // Pictures are converted for upload in bands of about this many bytes.
    static constexpr std::size_t upload_band_bytes = 256u << 10;

    TextureCache(SDL_Renderer* renderer, std::size_t budget_bytes);
    ~TextureCache();
    TextureCache(TextureCache const&) = delete;
    TextureCache& operator=(TextureCache const&) = delete;

    // The live entry for a key, marked as drawn in `frame`; null when absent or its owner died.
    CachedTexture* find(TextureKey const& key, std::uint64_t frame);
    // The entry for a key if there is one, without marking it drawn.
    CachedTexture const* peek(TextureKey const& key) const;
    // Makes a texture from straight RGBA pixels; the entry's texture is null when SDL refuses.
    CachedTexture& insert(TextureKey const& key, std::weak_ptr<void const> owner, std::uint8_t const* rgba, int width,
        int height, std::uint64_t frame);
    // An entry for straight RGBA pixels whose texture is made only when first
    // needed (upload_deferred): until then it is drawn from stretched copies.
    CachedTexture& insert_deferred(TextureKey const& key, std::weak_ptr<void const> owner, std::uint8_t const* rgba,
        int width, int height, std::uint64_t frame);
    // Makes the texture of a deferred entry from the pixels it was made of.
    void upload_deferred(CachedTexture& entry, std::uint8_t const* rgba);
    // Gives the entry its white silhouette (same alpha) from the same pixels it was made of.
    SDL_Texture* make_silhouette(CachedTexture& entry, std::uint8_t const* rgba);
    // Pictures at most this share visible (one in four), whose visible part is
    // too large to keep for cut-outs, are uploaded as that part alone.
    static constexpr std::size_t trim_share = 4;
    // For a texture stretched from `from` pixels to `to` by the software
    // renderer's nearest copy, the drawn indices [begin, end) whose samples lie
    // in [first, first + count).
    static std::pair<int, int> drawn_range(int from, int to, int first, int count);
    // Whether the entry keeps its visible pixels for cut-outs.
    static bool cuts_out(CachedTexture const& entry) { return !entry.visible_rgba.empty(); }
    // For a texture drawn stretched to drawn_w x drawn_h by the software renderer's
    // nearest-sampling copy, the part of that rectangle where visible pixels land,
    // as a texture twice that part's size whose odd rows and columns (and the even
    // ones beside them) hold exactly the pixels the whole copy would sample there.
    // Copied stretched to the part, it samples just those pixels and blends them
    // with the same arithmetic as the whole copy, without touching the transparent
    // rest. Kept for the last few drawn sizes; null when the entry keeps no pixels.
    CutOut const* cut_out(CachedTexture& entry, int drawn_w, int drawn_h, std::uint64_t frame);
    // Gives the entry its copy stretched to w x h with the sampling `scale_mode`,
    // made from the straight RGBA pixels it was made of, as the software
    // renderer's own stretch would make it (replacing one of another size).
    // Copied unscaled, it gives the pixels of the stretched copy, and the
    // renderer can clip it to the target without a surface of the whole
    // stretched size. Null when it cannot be made.
    // With a part (x, y, pw, ph) of the drawn rectangle, only that part is made
    // (nearest sampling only).
    SDL_Texture* make_scaled(
        CachedTexture& entry, std::uint8_t const* rgba, int w, int h, int scale_mode, int x, int y, int pw, int ph);
    void remove(TextureKey const& key);
    // Drops entries of dead owners, then the least recently drawn over the budget.
    void end_frame(std::uint64_t frame);
    void clear();

    void set_budget(std::size_t bytes) { m_budget = bytes; }
    std::size_t budget() const { return m_budget; }
    std::size_t bytes() const { return m_bytes; }
    std::size_t count() const { return m_entries.size(); }

private:
    // Uploads width x height pixels whose rows lie `stride` bytes apart (0: packed).
    SDL_Texture* upload(
        std::uint8_t const* rgba, int width, int height, std::vector<std::uint8_t>& scratch, std::size_t stride = 0);
    // Makes a picture's texture: its visible part alone when that is a small share of it.
    void upload_picture(CachedTexture& entry, std::uint8_t const* rgba);
    void keep_visible(CachedTexture& entry, std::uint8_t const* rgba);
    void release(CachedTexture& entry);

    SDL_Renderer* m_renderer { nullptr };
    std::size_t m_budget { 0 };
    std::size_t m_bytes { 0 };
    std::map<TextureKey, CachedTexture> m_entries {};
    std::uint64_t m_next_serial { 1 };
    std::vector<std::uint8_t> m_scratch {};
};

} // namespace sp
