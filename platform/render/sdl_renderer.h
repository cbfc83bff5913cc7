#pragma once

#include "platform/render/draw_walk.h"
#include "platform/render/fonts.h"
#include "platform/render/renderer.h"
#include "platform/render/text_raster.h"
#include "platform/render/texture_cache.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_FRect;
struct SDL_Point;
struct SDL_Vertex;
struct SDL_Color;

namespace sp {

// Draws the display tree with an SDL renderer: a window's accelerated one, or a
// software renderer on a surface for headless runs.
//
// Pictures and symbols whose transform is a scale followed by a rotation are
// drawn with SDL's (rotated) copy; everything else as triangles carrying its
// full transform. Pictures, rasterised symbols and text are textures; a tint is drawn in two passes: the texture
// darkened by (1 - amount), then its white silhouette in the tint colour times amount, added. Text and shapes take the
// tinted colour directly. The stage's quality Low samples textures nearest-neighbour. Textures are cached by what they
// were made from, released when their source dies and kept within a byte budget. On the software renderer a texture
// that is mostly transparent (a face over a body) is copied only where its visible pixels land, when that gives the
// same pixels as the whole copy (see set_cut_outs).
//
// Symbols are rasterised at their whole-pixel drawn size once it settles and
// uploaded without their transparent margins. Axis-aligned rectangles are
// filled as rectangles (rounded ones as three and a fan in each corner), other
// figures as triangles; fills that show nothing (tap areas) are not drawn; an
// ellipse that stays where it is drawn is copied from a mask of its pixels, and
// a texture turned at an angle it keeps from its turned copy made once. A
// picture stretched past the target's edge is copied from its copy at the
// drawn size, clipped to the target, so SDL makes no surface of the whole
// stretched size every frame; a large picture that is mostly transparent is
// uploaded as its visible part alone.
class SdlRenderer final : public Renderer {
public:
    static constexpr std::size_t default_cache_budget = 64u << 20;
    // A fill at most this opaque (of 255) changes no channel by more than four
    // steps (its alpha and SDL's rounding): it shows nothing and is not drawn. Such fills are the tap
    // areas of layouts (an alpha of 0.01); hit testing does not look at pixels,
    // so they take taps as before.
    static constexpr int unseen_fill_alpha = 3;
    // A symbol drawn at one size for this many frames in a row (or at its first
    // frame) gets a raster of exactly its whole-pixel drawn size, copied
    // unscaled; while its size keeps changing (a scale tween) it is drawn from
    // rasters a quarter octave apart, stretched, so a tween does not rasterise
    // every frame.
    static constexpr std::uint64_t settled_frames = 4;

    // Draws with `renderer` onto an output of width x height device pixels. The
    // SDL renderer and the fonts must outlive this object.
    SdlRenderer(SDL_Renderer* renderer, int width, int height, Fonts& fonts);
    ~SdlRenderer() override;
    SdlRenderer(SdlRenderer const&) = delete;
    SdlRenderer& operator=(SdlRenderer const&) = delete;

    // Clears the output to black, draws the stage and presents it.
    void render(Stage& stage) override;
    // Drawn over each rendered frame before it is presented, in device pixels:
    // what the device itself shows over the app (not in snapshots or read_screen()).
    void set_overlay(std::function<void(SDL_Renderer*)> overlay) { m_overlay = std::move(overlay); }
    // Draws the stage over transparency into a new picture with straight alpha.
    std::shared_ptr<Image const> snapshot(Stage& stage, int width, int height) override;
    // The stage last given to render(), drawn again off screen over black (its
    // pixels are those of the last frame unless the tree changed since); black
    // when nothing was rendered yet or the stage is gone.
    std::shared_ptr<Image const> read_screen() override;

    // Caps the bytes of cached textures; the least recently drawn go first.
    void set_cache_budget(std::size_t bytes) { m_cache.set_budget(bytes); }
    // The bytes and the number of textures held now.
    std::size_t cached_bytes() const { return m_cache.bytes(); }
    std::size_t cached_textures() const { return m_cache.count(); }

    // How many times symbol art was rasterised (a scale tween should not do it every frame).
    std::uint64_t symbol_rasterisations() const { return m_symbol_rasters; }
    // How many frames skipped the clear because an opaque picture covered them.
    std::uint64_t clears_skipped() const { return m_clears_skipped; }
    // How many objects were left out of drawing because none of them was on the target.
    std::uint64_t culled_items() const { return m_culled; }
    // How many snapshots were drawn.
    std::uint64_t snapshots_taken() const { return m_snapshots; }
    // How many fills were left out as showing nothing (see unseen_fill_alpha).
    std::uint64_t unseen_fills() const { return m_unseen_fills; }
    // How many copies of a stretched picture reaching past the target's edge
    // were made from its copy at the drawn size, clipped to the target.
    std::uint64_t clipped_copies() const { return m_clipped_copies; }
    // How many turned copies were drawn from a turned copy made before (see copy_turned).
    std::uint64_t turned_copies() const { return m_turned_copies; }
    // Textures at most this large on either side keep turned copies.
    static constexpr int max_turned_side = 512;

    // On the software renderer, an unrotated, untinted, nearest-sampled copy of
    // a texture whose visible pixels are a small part of it copies only where
    // they land (see TextureCache::cut_out): the same pixels as the whole copy,
    // without blending the transparent rest. On by default; off draws every
    // texture whole, the yardstick of the frame's pixels.
    void set_cut_outs(bool on) { m_cut_outs = on; }
    // How many copies were made of a texture's visible part only.
    std::uint64_t cut_out_copies() const { return m_cut_out_copies; }

private:
    std::function<void(SDL_Renderer*)> m_overlay {};
    // A text field's raster, remade when its signature changes.
    struct TextEntry {
        std::weak_ptr<DisplayObject const> owner {};
        TextSignature signature {};
        TextRaster raster {}; // pixels dropped once uploaded
        TextureKey key {};
        // Drawn unrotated at the raster's own size, the texture is the raster
        // without its transparent margins: the part at (trim_x, trim_y) of
        // raster.width x raster.height. Drawn otherwise it is the whole raster.
        bool trimmed { false };
        int trim_x { 0 };
        int trim_y { 0 };
    };

    // Draws the stage onto the current target of width x height pixels, cleared to
    // `clear` first unless an opaque picture covers it whole; what lies under
    // that picture is not drawn either.
    void draw_stage(
        Stage& stage, Matrix const& to_target, int width, int height, Color clear, std::uint8_t clear_alpha);
    // Whether the item is an opaque picture at full alpha covering the whole target.
    bool covers_target(DrawItem const& item) const;
    // Whether the object's own rectangle, drawn with the item's matrix, misses the target.
    bool off_target(Rect const& local, Matrix const& m) const;
    void draw_item(DrawItem const& item);
    // Copies only the visible part of the texture where the whole copy at `dst`
    // would put it, when that gives the same pixels; false when it cannot.
    bool copy_visible_part(CachedTexture& entry, SDL_FRect const& dst, std::uint8_t alpha);
    // Copies a texture turned by `angle` (the entry's own or its silhouette)
    // from its turned copy, made once as SDL's turned copy makes it every
    // time: the same pixels, without turning them again. False when it does
    // not apply (a new or changing angle or size, a large texture, a copy
    // without blending, or not the plain software target).
    bool copy_turned(
        CachedTexture const& entry, SDL_Texture* texture, SDL_FRect const& dst, double angle, SDL_Color colour);
    CachedTexture* make_turned(
        TextureKey const& key, CachedTexture const& entry, SDL_Texture* texture, SDL_FRect const& dst, double angle);
    // Whether SDL would copy a texture of width x height to `dst` stretched and past the target's edge.
    bool stretches_past_edge(SDL_FRect const& dst, int width, int height) const;
    // Copies a picture stretched past the target's edge from its copy at the
    // drawn size, unscaled, which SDL clips to the target; false when it does not apply.
    bool copy_stretched_clipped(
        CachedTexture& entry, SDL_FRect const& dst, std::uint8_t alpha, Image const& picture, int scale_mode);
    // Copies a picture uploaded as its visible part (see TextureCache) where the
    // whole copy would put those pixels, unscaled or from a stretched copy of
    // the part; false when the copy is turned, tinted or smooth.
    bool copy_trimmed(CachedTexture& entry, DrawItem const& item, Image const& picture, int scale_mode);
    void draw_picture(DrawItem const& item);
    void draw_symbol(DrawItem const& item);
    void draw_shape(DrawItem const& item);
    void draw_text(DrawItem const& item);
    // Draws the texture over `rect` of the item's space. With `size_px` the
    // rectangle path copies it at exactly that size in device pixels, at whole
    // pixels when unrotated (a raster made at its drawn size); with `picture`
    // an unrotated copy stretched past the target is drawn from the picture's
    // stretched copy (see copy_stretched_clipped).
    void draw_quad(CachedTexture& entry, Rect const& rect, DrawItem const& item, std::uint8_t const* source_rgba,
        int scale_mode, SDL_Point const* size_px = nullptr, Image const* picture = nullptr);
    // Fills a convex polygon as a fan of triangles about its centroid; with an
    // owner, a polygon drawn at the same place in the frame before is copied
    // from a mask of that fan's pixels instead (see fill_from_mask).
    void fill_polygon(std::vector<Point> const& points, Matrix const& m, Color color, double alpha,
        DisplayObject const* owner = nullptr);
    // Copies the fan's coverage, rasterised once into a mask of the colour
    // without its empty margins; false when the fan is drawn directly (new or
    // moving, recoloured, or large).
    bool fill_from_mask(std::vector<SDL_Vertex> const& fan, std::vector<int> const& indices, SDL_Color colour,
        DisplayObject const& owner);
    void fill_rect(Rect const& r, Matrix const& m, Color color, double alpha);
    // Points of the unit circle a figure's outline is made of, worked out once:
    // with quarter -1 the whole circle in `steps` steps, else the quarter
    // 0 to 3 (clockwise on screen from the top) in `steps` steps, both ends included.
    std::vector<Point> const& unit_points(int quarter, int steps);
    std::shared_ptr<Image const> draw_offscreen(
        Stage& stage, int width, int height, Color clear, std::uint8_t clear_alpha, Matrix const& to_target);
    int sampling(bool smooth) const;

    SDL_Renderer* m_renderer { nullptr };
    int m_width { 0 };
    int m_height { 0 };
    Fonts* m_fonts { nullptr };
    TextureCache m_cache;
    std::map<TextField const*, TextEntry> m_texts {};
    std::uint64_t m_next_text_id { 1 };
    std::uint64_t m_frame { 0 };
    std::uint64_t m_symbol_rasters { 0 };
    std::uint64_t m_snapshots { 0 };
    std::uint64_t m_clears_skipped { 0 };
    std::uint64_t m_culled { 0 };
    std::uint64_t m_cut_out_copies { 0 };
    std::uint64_t m_unseen_fills { 0 };
    std::uint64_t m_clipped_copies { 0 };
    std::uint64_t m_turned_copies { 0 };
    // Per symbol drawn lately: its whole-pixel drawn size, the frame it took
    // that size and the frame it was last drawn (see settled_frames). The
    // pointers are compared only, never followed.
    struct SymbolSize {
        int w { 0 };
        int h { 0 };
        std::uint64_t since { 0 };
        std::uint64_t drawn { 0 };
    };
    std::unordered_map<DisplayObject const*, SymbolSize> m_symbol_sizes {};
    // The outlines of the polygons filled in this frame and the one before.
    std::unordered_set<std::uint64_t> m_fills_now {};
    std::unordered_set<std::uint64_t> m_fills_before {};
    // The same for turned copies (see copy_turned).
    std::unordered_set<std::uint64_t> m_turns_now {};
    std::unordered_set<std::uint64_t> m_turns_before {};
    // The unit circle's points by quarter and steps (see unit_points), and the
    // outline and fan of the figure being filled, kept to allocate nothing per frame.
    std::unordered_map<int, std::vector<Point>> m_unit_points {};
    std::vector<Point> m_ring {};
    struct Fan;
    std::unique_ptr<Fan> m_fan;
    bool m_software { false };
    bool m_plain_software_target { false };
    bool m_cut_outs { true };
    int m_target_w { 0 };
    int m_target_h { 0 };
    std::vector<DrawItem> m_items {};
    RenderQuality m_quality { RenderQuality::High };
    TextField const* m_focus { nullptr };
    std::weak_ptr<DisplayObject> m_last_stage {};
};

} // namespace sp
