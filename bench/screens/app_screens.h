#pragma once

// The whole app on the test runtime's fake devices, driven to one of its real
// screens the way a user reaches it, with a software renderer on a surface of
// the screen's size. The fake server answers every request the screens make:
// five content records and one prize in the basket, their details and pictures.

#include "host/host.h"
#include "platform/render/fonts.h"
#include "platform/render/sdl_renderer.h"
#include "tests/support/test_runtime.h"

#include <memory>
#include <string>

struct SDL_Surface;
struct SDL_Renderer;

namespace sp::bench {

enum class Screen { Sky, Basket, Detail, Claim, Menu, Demo };

// The screens in the order the benchmark runs them, and each one's name.
inline constexpr Screen all_screens[]
    = { Screen::Sky, Screen::Basket, Screen::Detail, Screen::Claim, Screen::Menu, Screen::Demo };
char const* screen_name(Screen screen);

class ScreenApp {
public:
    // Starts the app at width x height on a later run (the intro seen), up to
    // the night sky; with `every_frame` every frame is drawn from the start.
    ScreenApp(int width, int height, bool every_frame = false);
    ~ScreenApp();
    ScreenApp(ScreenApp const&) = delete;
    ScreenApp& operator=(ScreenApp const&) = delete;

    // Goes on from the sky to the screen; an empty string when it is showing,
    // else what was missing on the way.
    std::string go_to(Screen screen);
    // Lets `ms` of app time pass, drawing every tenth frame (as the headless
    // tests do), or every frame with `every_frame`.
    void run_ms(double ms);

    Stage& stage() { return t.stage(); }
    SdlRenderer& renderer() { return *m_renderer; }
    Fonts const& fonts() const { return m_fonts; }
    SDL_Renderer* sdl() const { return m_sdl; }
    SDL_Surface* surface() const { return m_surface; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    // Taps the centre of an object (press and release, one tick each).
    void tap(DisplayObject const& object);

    int m_width;
    int m_height;
    bool m_every_frame;
    Fonts m_fonts;
    test::TestRuntime t;
    SDL_Surface* m_surface { nullptr };
    SDL_Renderer* m_sdl { nullptr };
    std::unique_ptr<SdlRenderer> m_renderer;
    starpick::Host* m_host { nullptr };
};

} // namespace sp::bench
