// The input both devices take from SDL: where a touch lands on the device's
// screen for a window or canvas of a given size and pixel ratio, and which
// events become the app's input.

#include "platform/desktop/sdl_input.h"

#include "platform/display/stage.h"
#include "platform/display/text_field.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace sp {
namespace {

// Three sizes in three units: the device's own screen, the drawable in real pixels, and the window
// in the units SDL reports the mouse in. Drawable over window is the pixel ratio.
struct Sizes {
    int device_w, device_h, drawable_w, drawable_h, window_w, window_h;
};

ScreenFit fit_of(Sizes const& s)
{
    return ScreenFit::of(s.device_w, s.device_h, s.drawable_w, s.drawable_h, s.window_w, s.window_h);
}

// The desktop's window scaled down, the page's canvas at 2 and 3 device pixels
// to a CSS pixel, and windows whose aspect leaves bars.
Sizes const half_window { 720, 1280, 360, 640, 360, 640 };
// Scale is the smaller of 500/720 and 640/1280, so 0.5. The screen is then 360 wide and leaves
// (500 - 360) / 2 = 70 pixels on either side.
Sizes const pillarbox { 720, 1280, 500, 640, 500, 640 };
// The width limits here: scale 1, and (1600 - 1280) / 2 = 160 pixels above and below.
Sizes const letterbox { 720, 1280, 720, 1600, 720, 1600 };
// The drawable matches the device, so the scale is 1 though the window is half as large; only the
// ratio of 2 separates touches from device pixels.
Sizes const canvas_ratio_2 { 720, 1280, 720, 1280, 360, 640 };
// An upright screen in a sideways window: scale 1080/1920 = 0.5625, ratio 1920/640 = 3.
Sizes const turned_ratio_3 { 1080, 1920, 1920, 1080, 640, 360 };
Sizes const canvas_ratio_1 { 480, 800, 480, 800, 480, 800 };

TEST(ScreenFit, ViewportAndScaleKeepTheAspectCentred)
{
    struct Case {
        char const* name;
        Sizes sizes;
        int x, y, w, h;
        float scale;
    };
    // Viewports are in drawable pixels, not window units: the ratio 2 case expects 720 wide for a
    // window of 360. In the case of no size the drawable counts as 1 by 1, which keeps the scale
    // above zero; the width 720/1280 then drops to 0 pixels while the height stays 1.
    std::vector<Case> const cases = {
        { "same aspect, half size", half_window, 0, 0, 360, 640, 0.5f },
        { "wider window: bars beside", pillarbox, 70, 0, 360, 640, 0.5f },
        { "taller window: bars above and below", letterbox, 0, 160, 720, 1280, 1.0f },
        { "pixel ratio 2", canvas_ratio_2, 0, 0, 720, 1280, 1.0f },
        // 1080 x 0.5625 = 607.5: the viewport keeps the whole pixels, centred
        // by whole pixels.
        { "phone turned, pixel ratio 3", turned_ratio_3, 656, 0, 607, 1080, 0.5625f },
        { "one to one", canvas_ratio_1, 0, 0, 480, 800, 1.0f },
        { "a window of no size counts as one pixel", { 720, 1280, 0, 0, 0, 0 }, 0, 0, 0, 1, 1.0f / 1280 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFit const fit = fit_of(c.sizes);
        EXPECT_EQ(fit.viewport_x, c.x);
        EXPECT_EQ(fit.viewport_y, c.y);
        EXPECT_EQ(fit.viewport_w, c.w);
        EXPECT_EQ(fit.viewport_h, c.h);
        // Fractions such as 1/1280 have no exact float form, so the scale is compared within a few
        // rounding steps.
        EXPECT_FLOAT_EQ(fit.scale, c.scale);
    }
}

TEST(ScreenFit, TouchesLandOnTheDevicePixelUnderThem)
{
    struct Case {
        char const* name;
        Sizes sizes;
        double window_x, window_y;
        double device_x, device_y;
    };
    // A touch is multiplied by the pixel ratio, moved by the viewport's corner and divided by the
    // scale: in the pillarbox 69 gives (69 - 70) / 0.5 = -2. Points in the bars are not clamped to
    // the screen; they come out below 0, or at the device's size and beyond, as 722 does on a
    // width of 720.
    std::vector<Case> const cases = {
        { "half-size window", half_window, 101, 33, 202, 66 },
        { "half-size window, far corner", half_window, 359, 639, 718, 1278 },
        { "pillarbox: the screen's left edge", pillarbox, 70, 0, 0, 0 },
        { "pillarbox: in the left bar", pillarbox, 69, 10, -2, 20 },
        { "pillarbox: the far corner", pillarbox, 429, 639, 718, 1278 },
        { "pillarbox: in the right bar", pillarbox, 431, 0, 722, 0 },
        { "letterbox: the screen's top edge", letterbox, 10, 160, 10, 0 },
        { "letterbox: in the top bar", letterbox, 10, 159, 10, -1 },
        { "letterbox: the bottom row", letterbox, 719, 1439, 719, 1279 },
        { "letterbox: in the bottom bar", letterbox, 719, 1440, 719, 1280 },
        { "pixel ratio 2", canvas_ratio_2, 100, 200, 200, 400 },
        { "pixel ratio 2, last CSS pixel", canvas_ratio_2, 359, 639, 718, 1278 },
        // 320 CSS pixels are 960 drawable ones, 304 past the bar: 540.4 device pixels.
        { "phone turned, pixel ratio 3: the middle", turned_ratio_3, 320, 180, 540, 960 },
        { "phone turned, pixel ratio 3: in the left bar", turned_ratio_3, 200, 0, -100, 0 },
        { "one to one", canvas_ratio_1, 479, 799, 479, 799 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is in whole device pixels. In the turned window's left bar 200 x 3 - 656 =
        // -56, over 0.5625 is -99.6, and -100 is expected; cutting toward zero would give -99.
        Point const p = fit_of(c.sizes).to_device(c.window_x, c.window_y);
        EXPECT_DOUBLE_EQ(p.x, c.device_x);
        EXPECT_DOUBLE_EQ(p.y, c.device_y);
    }
}

TEST(ScreenFit, DeviceRectanglesGoBackToWindowUnits)
{
    struct Case {
        char const* name;
        Sizes sizes;
        Rect device;
        Rect window;
    };
    // The way back from to_device: times the scale, plus the viewport's corner, over the pixel
    // ratio. The corner moves only the position, never the size: in the pillarbox x is 20 x 0.5 +
    // 70 = 80 and the width 100 x 0.5 = 50. Nothing is rounded here: the turned screen is 1080 x
    // 0.5625 / 3 = 202.5 wide, from the exact scale and not from the 607 whole pixels of its
    // viewport.
    std::vector<Case> const cases = {
        { "half-size window", half_window, { 20, 40, 100, 60 }, { 10, 20, 50, 30 } },
        { "pillarbox", pillarbox, { 20, 40, 100, 60 }, { 80, 20, 50, 30 } },
        { "letterbox", letterbox, { 20, 40, 100, 60 }, { 20, 200, 100, 60 } },
        { "pixel ratio 2", canvas_ratio_2, { 200, 400, 100, 50 }, { 100, 200, 50, 25 } },
        { "phone turned, pixel ratio 3", turned_ratio_3, { 0, 0, 1080, 1920 }, { 656.0 / 3, 0, 202.5, 360 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Rect const r = fit_of(c.sizes).to_window(c.device);
        EXPECT_DOUBLE_EQ(r.x, c.window.x);
        EXPECT_DOUBLE_EQ(r.y, c.window.y);
        EXPECT_DOUBLE_EQ(r.w, c.window.w);
        EXPECT_DOUBLE_EQ(r.h, c.window.h);
    }
}

SDL_Event mouse_button(Uint32 type, Uint8 button, int x, int y)
{
    SDL_Event e;
    // SDL_Event is a union, so it is cleared whole before one member is filled in; otherwise the
    // fields left unset would hold indeterminate values.
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouse_motion(int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event text_event(Uint32 type, char const* text)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    // Typed text and composition text sit in different members of the union, so the type decides
    // which is written. strncpy stops one byte short of the array, and the cleared last byte ends
    // the string even when the text is too long.
    if (type == SDL_TEXTINPUT)
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    else
        std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
    return e;
}

SDL_Event key(Uint32 type, SDL_Keycode sym)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    // Only the keycode is set; scancode, modifiers and repeat count stay zero, so these are plain
    // first presses.
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event window_event(Uint8 what)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

TEST(InputFromSdl, EventsBecomeTheAppsInputInDevicePixels)
{
    using Kind = InputEvent::Kind;
    struct Case {
        char const* name;
        SDL_Event event;
        SdlInputs inputs;
        // Empty means the event must give no input at all.
        std::optional<Kind> kind;
        Point point {};
        std::string text {};
    };
    auto const keys = SdlInputs::PointerAndKeys;
    auto const pointer = SdlInputs::Pointer;
    // The pointer cases pass with either setting, while text, composition and keys count only with
    // PointerAndKeys. Only the left button is a pointer, and only a key going down acts. Return,
    // keypad enter and tab all arrive as Enter.
    std::vector<Case> const cases = {
        { "left press", mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 101, 33), pointer, Kind::PointerDown,
            { 202, 66 } },
        { "left release", mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 50, 600), pointer, Kind::PointerUp,
            { 100, 1200 } },
        { "motion", mouse_motion(7, 8), pointer, Kind::PointerMove, { 14, 16 } },
        { "motion with keys taken", mouse_motion(7, 8), keys, Kind::PointerMove, { 14, 16 } },
        { "right press", mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10), keys, std::nullopt },
        { "middle release", mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 10, 10), keys, std::nullopt },
        { "typed text", text_event(SDL_TEXTINPUT, "张小明"), keys, Kind::Text, {}, "张小明" },
        { "composition", text_event(SDL_TEXTEDITING, "zhang"), keys, Kind::Editing, {}, "zhang" },
        { "backspace", key(SDL_KEYDOWN, SDLK_BACKSPACE), keys, Kind::Backspace },
        { "typed text, pointer only", text_event(SDL_TEXTINPUT, "a"), pointer, std::nullopt },
        { "composition, pointer only", text_event(SDL_TEXTEDITING, "a"), pointer, std::nullopt },
        { "backspace, pointer only", key(SDL_KEYDOWN, SDLK_BACKSPACE), pointer, std::nullopt },
        { "backspace let go", key(SDL_KEYUP, SDLK_BACKSPACE), keys, std::nullopt },
        { "enter", key(SDL_KEYDOWN, SDLK_RETURN), keys, Kind::Enter },
        { "keypad enter", key(SDL_KEYDOWN, SDLK_KP_ENTER), keys, Kind::Enter },
        { "tab", key(SDL_KEYDOWN, SDLK_TAB), keys, Kind::Enter },
        { "enter, pointer only", key(SDL_KEYDOWN, SDLK_RETURN), pointer, std::nullopt },
        { "enter let go", key(SDL_KEYUP, SDLK_RETURN), keys, std::nullopt },
        { "another key", key(SDL_KEYDOWN, SDLK_s), keys, std::nullopt },
        { "window event", window_event(SDL_WINDOWEVENT_FOCUS_LOST), keys, std::nullopt },
    };
    // The half-size window doubles coordinates, so a point passed on in window units would show: a
    // press at 101, 33 must arrive as 202, 66.
    ScreenFit const fit = fit_of(half_window);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const input = input_from_sdl(c.event, fit, c.inputs);
        // Must be an ASSERT: past it both sides are set or both are empty, so the single check of
        // input below also covers reading c.kind.
        ASSERT_EQ(input.has_value(), c.kind.has_value());
        if (!input)
            continue;
        EXPECT_EQ(input->kind, *c.kind);
        // Checked for text and keys too: they must carry the default point, and pointer events an
        // empty text.
        EXPECT_DOUBLE_EQ(input->device_point.x, c.point.x);
        EXPECT_DOUBLE_EQ(input->device_point.y, c.point.y);
        EXPECT_EQ(input->text, c.text);
    }
}

TEST(FocusedFieldArea, IsTheFieldsRectangleInDevicePixels)
{
    auto stage = std::make_shared<Stage>(720, 1280);
    // With nothing focused there is no area, so callers must test the result before using it.
    EXPECT_FALSE(focused_field_area(*stage));
    // A 480x800 layout shown on 720x1280: 1.5 device pixels a stage unit.
    stage->set_scale_mode(ScaleMode::ShowAll, 480, 800);
    auto field = std::make_shared<TextField>();
    field->type = TextKind::Input;
    field->x = 40;
    field->y = 100;
    field->box_width = 200;
    field->box_height = 40;
    stage->add_child(field);
    stage->set_focus(field.get());
    auto const area = focused_field_area(*stage);
    ASSERT_TRUE(area);
    // The scale is the smaller of 720/480 and 1280/800, so 1.5. The layout then fills 1200 of the
    // 1280 pixels in height, and the spare 80 are not shared out above it: y is 100 x 1.5 = 150
    // with no offset.
    EXPECT_DOUBLE_EQ(area->x, 60);
    EXPECT_DOUBLE_EQ(area->y, 150);
    EXPECT_DOUBLE_EQ(area->w, 300);
    EXPECT_DOUBLE_EQ(area->h, 60);
    // Dropping the focus is enough to clear the area, though the field is still on the stage.
    stage->set_focus(nullptr);
    EXPECT_FALSE(focused_field_area(*stage));
}

} // namespace
} // namespace sp
