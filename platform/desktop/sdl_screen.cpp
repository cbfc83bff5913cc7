#include "platform/desktop/sdl_screen.h"

#include <SDL.h>

namespace sp {

void apply_screen_fit(SDL_Renderer* renderer, ScreenFit const& fit)
{
    // The viewport is given in drawable pixels, so at scale 1; the scale then
    // makes device pixels of what is drawn into it. Unlike a logical size this
    // leaves events as they come: input_from_sdl maps them with the same fit.
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    SDL_Rect const viewport { fit.viewport_x, fit.viewport_y, fit.viewport_w, fit.viewport_h };
    SDL_RenderSetViewport(renderer, &viewport);
    SDL_RenderSetScale(renderer, fit.scale, fit.scale);
}

Result<void> SdlScreen::start(std::uint32_t subsystems)
{
    if (SDL_Init(subsystems) != 0)
        return Error { SDL_GetError() };
    m_started = true;
    return {};
}

Result<void> SdlScreen::open_window(SDL_Window* window, int device_width, int device_height, FontFiles const& fonts)
{
    m_window = window;
    // Scaled copies are smoothed in a window; off screen they are drawn as SDL
    // samples them by default.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    m_sdl_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!m_sdl_renderer)
        m_sdl_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_sdl_renderer)
        return Error { std::string("no renderer: ") + SDL_GetError() };
    m_fit = ScreenFit::of(device_width, device_height, device_width, device_height, device_width, device_height);
    fit_to_window();
    open_renderer(fonts, device_width, device_height);
    return {};
}

Result<void> SdlScreen::open_surface(int device_width, int device_height, FontFiles const& fonts)
{
    // The textures' own format: copies onto the surface need no conversion.
    m_surface.reset(SDL_CreateRGBSurfaceWithFormat(0, device_width, device_height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (m_surface)
        m_sdl_renderer = SDL_CreateSoftwareRenderer(m_surface.get());
    if (!m_sdl_renderer)
        return Error { std::string("no software renderer: ") + SDL_GetError() };
    m_fit = ScreenFit::of(device_width, device_height, device_width, device_height, device_width, device_height);
    open_renderer(fonts, device_width, device_height);
    return {};
}

void SdlScreen::open_renderer(FontFiles const& fonts, int device_width, int device_height)
{
    m_fonts = std::make_unique<Fonts>(fonts.regular, fonts.bold);
    m_renderer = std::make_unique<SdlRenderer>(m_sdl_renderer, device_width, device_height, *m_fonts);
}

void SdlScreen::fit_to_window()
{
    if (!m_window || !m_sdl_renderer)
        return;
    int drawable_w = 0, drawable_h = 0, window_w = 0, window_h = 0;
    if (SDL_GetRendererOutputSize(m_sdl_renderer, &drawable_w, &drawable_h) != 0)
        return;
    SDL_GetWindowSize(m_window, &window_w, &window_h);
    m_fit = ScreenFit::of(m_fit.device_width, m_fit.device_height, drawable_w, drawable_h, window_w, window_h);
    apply_screen_fit(m_sdl_renderer, m_fit);
}

void SdlScreen::follow(SDL_Event const& event)
{
    if (event.type == SDL_WINDOWEVENT
        && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED
            || event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED))
        fit_to_window();
}

SdlScreen::~SdlScreen()
{
    m_renderer.reset();
    m_fonts.reset();
    if (m_sdl_renderer)
        SDL_DestroyRenderer(m_sdl_renderer);
    m_surface.reset();
    if (m_window)
        SDL_DestroyWindow(m_window);
    if (m_started)
        SDL_Quit();
}

} // namespace sp
