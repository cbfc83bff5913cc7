#pragma once

#include "base/result.h"
#include "platform/desktop/sdl_input.h"
#include "platform/render/fonts.h"
#include "platform/render/sdl_renderer.h"
#include "platform/render/sdl_surface.h"

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace sp {

// Sets the renderer to draw device pixels where `fit` puts the device's screen.
void apply_screen_fit(SDL_Renderer* renderer, ScreenFit const& fit);

// The device's screen on SDL: a renderer drawing the stage in device pixels,
// on a window (the device's screen fitted into it, ScreenFit) or on an
// off-screen surface of the device's size, with its fonts. It owns what it
// makes and takes SDL down at the end, once it started it.
class SdlScreen {
public:
    SdlScreen() = default;
    ~SdlScreen();
    SdlScreen(SdlScreen const&) = delete;
    SdlScreen& operator=(SdlScreen const&) = delete;

    // Starts SDL's subsystems (SDL_INIT_ flags); the failure is SDL's message.
    Result<void> start(std::uint32_t subsystems);

    // The fonts the stage's texts are drawn in: the regular face and the bold one.
    struct FontFiles {
        std::string regular;
        std::string bold;
    };
    // Draws into `window`, which it now owns: SDL's accelerated renderer, else
    // its software one.
    Result<void> open_window(SDL_Window* window, int device_width, int device_height, FontFiles const& fonts);
    // Draws into a surface of the device's size that nobody sees (screenshots
    // read it).
    Result<void> open_surface(int device_width, int device_height, FontFiles const& fonts);

    // Fits the device's screen into the window as it now is.
    void fit_to_window();
    // Fits it again when the event says the window changed size or moved to
    // another display.
    void follow(SDL_Event const& event);
    // How the device's screen sits in the window (one to one off screen).
    ScreenFit const& fit() const { return m_fit; }

    SDL_Window* window() const { return m_window; }
    Fonts& fonts() { return *m_fonts; }
    SdlRenderer& renderer() { return *m_renderer; }

private:
    void open_renderer(FontFiles const& fonts, int device_width, int device_height);

    bool m_started { false };
    SDL_Window* m_window { nullptr };
    SurfacePtr m_surface {};
    SDL_Renderer* m_sdl_renderer { nullptr };
    std::unique_ptr<Fonts> m_fonts {};
    std::unique_ptr<SdlRenderer> m_renderer {};
    ScreenFit m_fit {};
};

} // namespace sp
