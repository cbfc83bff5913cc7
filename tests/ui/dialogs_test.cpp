// Where dialogs open and how they grow.

#include "ui/dialogs.h"

#include "host/app_shell.h"
#include "host/host.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

TEST(CentrePoint, IsTheScreenCentreExceptForTheScaledSmallLayout)
{
    struct Case {
        char const* name;
        int width, height;
        double x, y;
    };
    // 480x800 shown on a 540x960 screen keeps its 480-unit-wide layout: the
    // dialogs open at the centre of what the screen shows of it.
    constexpr Case cases[] = {
        { "720x1280", 720, 1280, 360, 640 },
        { "1080x1920", 1080, 1920, 540, 960 },
        { "480x800 exact", 480, 800, 240, 400 },
        { "480x800 on 540x960", 540, 960, 240, 426.66666666666669 },
    };
    for (Case const& c : cases) {
        sp::test::TestRuntime t({ .width = c.width, .height = c.height });
        Host& host = install_app(t.rt(), t.server_url());
        t.frames(1);
        sp::Point p = centre_point(host, t.stage());
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.name;
    }
}

TEST(GrowFromCentre, PlacesTheLayerAndEasesItToFullSizeInHalfASecond)
{
    sp::test::TestRuntime t;
    auto layer = std::make_shared<sp::Container>();
    t.stage().add_child(layer);
    grow_from_centre(t.rt(), *layer, { 360, 640 }, 0.1);
    EXPECT_DOUBLE_EQ(layer->x, 360);
    EXPECT_DOUBLE_EQ(layer->y, 640);
    EXPECT_DOUBLE_EQ(layer->alpha, 0);
    EXPECT_DOUBLE_EQ(layer->scale_x, 0.1);
    // Quadratic ease-out: six frames (0.2 s of 0.5 s) in, 1 - 0.6² = 0.64 of the way.
    t.frames(6);
    EXPECT_NEAR(layer->alpha, 0.64, 1e-9);
    EXPECT_NEAR(layer->scale_x, 0.676, 1e-9);
    EXPECT_NEAR(layer->scale_y, 0.676, 1e-9);
    t.frames(9);
    EXPECT_DOUBLE_EQ(layer->alpha, 1);
    EXPECT_DOUBLE_EQ(layer->scale_x, 1);
}

} // namespace
} // namespace starpick
