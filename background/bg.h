#pragma once

#include "host/contracts.h"
#include "platform/assets/library.h"
#include "platform/device/sensors.h"
#include "platform/display/geometry.h"
#include "platform/module.h"

#include <array>
#include <memory>
#include <vector>

namespace starpick {

// The background scene `bg`: the night sky behind the main screen and the side
// pages. Bottom to top it holds the profile's sky picture, which drifts against
// the phone's tilt; a star field of 40 stars flying towards the viewer in
// perspective; and 30 twinkle stars in the upper sky that fade in and out while
// they spin. All motion is one per-frame step, onFrame, which other modules take
// off the tick and put back (registerOnFrame, unregisterOnFrame).
class Bg final : public sp::Module, public SkyScene {
public:
    explicit Bg(sp::Runtime& runtime);

    static constexpr unsigned starNum = 40;
    static constexpr int twinkleNum = 30;
    // The star field's tints, chosen by the rounded random pick.
    static constexpr std::array<sp::Color, 4> colorArr { sp::Color::hex(0x22AEE9), sp::Color::hex(0xA7BCC1),
        sp::Color::hex(0x88E9F2), sp::Color::hex(0xC0F2FB) };
    // The star field's perspective: field of view in degrees.
    static constexpr double fieldOfView = 150;
    // How far the sky picture drifts per g of tilt, in pixels.
    static constexpr double driftPerG = 50;

    // Screen size taken once at set-up (the stage size).
    unsigned sw { 0 }, sh { 0 };

    // The three holders, bottom to top; null until set-up.
    std::shared_ptr<sp::Container> bgContainer {};
    std::shared_ptr<sp::Container> starContainer {};
    std::shared_ptr<sp::Container> myClip {};

    // The twinkle stars in the order they were added, and each one's alpha step
    // (0 at rest, +0.05 fading in, -0.05 fading out).
    std::vector<std::shared_ptr<sp::Clip>> stars_arr {};
    std::vector<double> alpha_Arr {};

    // One step of all motion: the star field flies on, the twinkle stars fade and spin.
    void onFrame() override;
    // Adds one twinkle star of a random kind to myClip.
    void stars_add();

private:
    void init() override;
    void removed() override;
    // Makes a library star clip; null when the library has none.
    std::shared_ptr<sp::Clip> make_star(char const* name);
    void build_star_field();
    void drift(sp::Acceleration const& a);

    std::unique_ptr<sp::AccelerometerSource::Subscription> m_accelerometer {};
};

// Registers the module class `bg`.
void register_background_modules(sp::ClassRegistry& classes);

} // namespace starpick
