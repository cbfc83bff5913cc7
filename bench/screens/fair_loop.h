#pragma once

// The fair plain-SDL loop of a frame: what a hand-written SDL program would
// draw for the same screen. It takes the stage's draw list once (the display
// tree as the frame finds it) and turns each item into a texture of the size
// it is drawn at, its transparent margins trimmed, so that every frame is
// unscaled copies (rotated ones through SDL's rotated copy at their own size);
// an axis-aligned rectangle fill is one SDL rectangle fill. It leaves out, as
// such a program would, what cannot show: items wholly off the screen, fills
// at an alpha of at most 3/255 (hit areas), and everything under the topmost
// opaque picture that covers the screen (then it does not clear either).
// Tints are drawn as the renderer draws them: the darkened copy, then the
// white silhouette added in the tint colour.

#include "platform/display/stage.h"
#include "platform/render/draw_walk.h"
#include "platform/render/fonts.h"

#include <SDL.h>

#include <vector>

namespace sp::bench {

class FairLoop {
public:
    FairLoop(SDL_Renderer* renderer, Stage const& stage, Fonts const& fonts, int width, int height);
    ~FairLoop();
    FairLoop(FairLoop const&) = delete;
    FairLoop& operator=(FairLoop const&) = delete;

    // Draws one frame and presents it.
    void draw();

    int copies() const { return m_copies; }
    int fills() const { return m_fills; }
    // Draw-list items (or fills) it leaves out as unseen.
    int left_out() const { return m_left_out; }
    bool clears() const { return m_clear; }

private:
    struct Op {
        SDL_Texture* texture { nullptr }; // null: a rectangle fill
        SDL_Texture* silhouette { nullptr };
        SDL_Rect dst {}; // unrotated copies and fills
        SDL_FRect rotated {}; // rotated copies, at the texture's own size
        double angle { 0 };
        SDL_Color modulation { 255, 255, 255, 255 };
        SDL_Color tint {};
        bool covers { false };
    };

    // A texture of straight RGBA pixels drawn at `dst` in device pixels (its
    // centre at `centre`, turned by `angle` degrees), trimmed first.
    void add_pixels(std::vector<std::uint8_t> rgba, int w, int h, double cx, double cy, double angle,
        SDL_Color modulation, SDL_Color tint, bool tinted);
    void add_item(DrawItem const& item);

    SDL_Renderer* m_renderer;
    Fonts const& m_fonts;
    int m_width;
    int m_height;
    std::vector<Op> m_ops;
    bool m_clear { true };
    int m_copies { 0 };
    int m_fills { 0 };
    int m_left_out { 0 };
};

} // namespace sp::bench
