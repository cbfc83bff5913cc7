/*
 * Turns SDL events into the app's input and converts between window units and device pixels.
 * ScreenFit::of works out one scale and a centred viewport; to_device and to_window then apply
 * that same fit in opposite directions, so the fit must be current when an event is mapped. The
 * field functions give text field rectangles in device pixels, which to_window can carry on to the
 * window.
 */
#include "platform/desktop/sdl_input.h"

#include "platform/display/stage.h"
#include "platform/display/text_field.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace sp {

ScreenFit ScreenFit::of(
    int device_width, int device_height, int drawable_width, int drawable_height, int window_width, int window_height)
{
    // Sizes are raised to at least 1, so neither the ratios nor the scale divide by zero or become
    // zero.
    ScreenFit fit;
    fit.device_width = std::max(1, device_width);
    fit.device_height = std::max(1, device_height);
    int const w = std::max(1, drawable_width);
    int const h = std::max(1, drawable_height);
    fit.pixel_ratio_x = double(w) / std::max(1, window_width);
    fit.pixel_ratio_y = double(h) / std::max(1, window_height);
    // In single precision, as the renderer's logical size sums it, so the
    // screen is drawn on the same pixels.
    float const want_aspect = float(fit.device_width) / float(fit.device_height);
    float const real_aspect = float(w) / float(h);
    // Nearly equal aspects fill the whole drawable, so rounding cannot leave a thin bar.
    if (std::fabs(want_aspect - real_aspect) < 0.0001f) {
        fit.scale = float(w) / float(fit.device_width);
        fit.viewport_w = w;
        fit.viewport_h = h;
    } else if (want_aspect > real_aspect) {
        // Wider than the drawable: the full width, bars above and below.
        fit.scale = float(w) / float(fit.device_width);
        fit.viewport_w = w;
        // A 960x640 device in a 1000x1000 drawable has scale 1.0417, height 666 and a top bar of
        // (1000 - 666) / 2 = 167.
        fit.viewport_h = int(std::floor(float(fit.device_height) * fit.scale));
        fit.viewport_y = (h - fit.viewport_h) / 2;
    } else {
        // Narrower: the full height, bars on either side.
        fit.scale = float(h) / float(fit.device_height);
        fit.viewport_h = h;
        // A 960x640 device in a 1200x600 drawable has scale 0.9375, width 900 and a left bar of
        // 150.
        fit.viewport_w = int(std::floor(float(fit.device_width) * fit.scale));
        fit.viewport_x = (w - fit.viewport_w) / 2;
    }
    return fit;
}

Point ScreenFit::to_device(double window_x, double window_y) const
{
    double const x = (window_x * pixel_ratio_x - viewport_x) / scale;
    double const y = (window_y * pixel_ratio_y - viewport_y) / scale;
    // Floor, not truncation: at scale 2, one pixel left of the viewport is -0.5, which must become
    // -1 and not land on column 0.
    return { std::floor(x), std::floor(y) };
}

// Undoes to_device without rounding. The viewport's offset moves the corner only; width and height
// are just scaled.
Rect ScreenFit::to_window(Rect const& device) const
{
    return { (viewport_x + device.x * scale) / pixel_ratio_x, (viewport_y + device.y * scale) / pixel_ratio_y,
        device.w * scale / pixel_ratio_x, device.h * scale / pixel_ratio_y };
}

std::optional<InputEvent> input_from_sdl(SDL_Event const& event, ScreenFit const& fit, SdlInputs inputs)
{
    using Kind = InputEvent::Kind;
    auto pointer = [&fit](Kind kind, int x, int y) { return InputEvent { kind, fit.to_device(x, y), {} }; };
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
            return pointer(Kind::PointerDown, event.button.x, event.button.y);
        return std::nullopt;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT)
            return pointer(Kind::PointerUp, event.button.x, event.button.y);
        return std::nullopt;
    case SDL_MOUSEMOTION:
        return pointer(Kind::PointerMove, event.motion.x, event.motion.y);
    default:
        break;
    }
    // Pointer events have returned by now, so both modes share them and only the keyboard part is
    // optional.
    if (inputs != SdlInputs::PointerAndKeys)
        return std::nullopt;
    switch (event.type) {
    case SDL_TEXTINPUT:
        return InputEvent { Kind::Text, {}, event.text.text };
    case SDL_TEXTEDITING:
        return InputEvent { Kind::Editing, {}, event.edit.text };
    case SDL_KEYDOWN:
        // Ordinary characters arrive as SDL_TEXTINPUT, so handling their keys here too would enter
        // them twice. Key repeats are not filtered: holding Backspace keeps deleting.
        switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE:
            return InputEvent { Kind::Backspace, {}, {} };
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_TAB:
            return InputEvent { Kind::Enter, {}, {} };
        default:
            return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

std::optional<Rect> focused_field_area(Stage const& stage)
{
    TextField const* focus = stage.focus();
    if (!focus)
        return std::nullopt;
    return field_area(stage, *focus);
}

Rect field_area(Stage const& stage, TextField const& field)
{
    Rect const r = field.bounds_in(nullptr);
    // Mapping two opposite corners suffices while the matrix only scales and moves; a rotation
    // would need all four.
    Matrix const to_device = stage.stage_to_device();
    Point const top_left = to_device.apply(Point { r.x, r.y });
    Point const bottom_right = to_device.apply(Point { r.x + r.w, r.y + r.h });
    return Rect { top_left.x, top_left.y, bottom_right.x - top_left.x, bottom_right.y - top_left.y };
}

} // namespace sp
