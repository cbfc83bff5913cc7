#include "platform/render/sdl_renderer.h"

#include "platform/display/graphics.h"
#include "platform/display/stage.h"
#include "platform/display/text_field.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sp {
namespace {

struct Rgba {
    int r { 0 }, g { 0 }, b { 0 }, a { 255 };
};

std::ostream& operator<<(std::ostream& os, Rgba const& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

bool near(Rgba const& x, Rgba const& y, int tolerance)
{
    return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance && std::abs(x.b - y.b) <= tolerance
        && std::abs(x.a - y.a) <= tolerance;
}

std::shared_ptr<Image const> solid(int w, int h, Rgba c)
{
    std::vector<std::uint8_t> px;
    for (int i = 0; i < w * h; ++i) {
        px.push_back(static_cast<std::uint8_t>(c.r));
        px.push_back(static_cast<std::uint8_t>(c.g));
        px.push_back(static_cast<std::uint8_t>(c.b));
        px.push_back(static_cast<std::uint8_t>(c.a));
    }
    return std::make_shared<Image const>(w, h, std::move(px));
}

Rgba pixel_of(Image const& image, int x, int y)
{
    std::uint32_t p = image.pixel(x, y);
    return { int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF) };
}

// A software renderer on a surface, with a stage of the same size.
class Canvas : public ::testing::Test {
protected:
    static constexpr int W = 200;
    static constexpr int H = 200;

    void SetUp() override
    {
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(m_surface, nullptr) << SDL_GetError();
        m_sdl = SDL_CreateSoftwareRenderer(m_surface);
        ASSERT_NE(m_sdl, nullptr) << SDL_GetError();
        ASSERT_TRUE(fonts.check().ok()) << fonts.check().error().message;
        renderer = std::make_unique<SdlRenderer>(m_sdl, W, H, fonts);
        stage = std::make_shared<Stage>(W, H);
    }

    void TearDown() override
    {
        stage.reset();
        renderer.reset();
        if (m_sdl)
            SDL_DestroyRenderer(m_sdl);
        if (m_surface)
            SDL_FreeSurface(m_surface);
    }

    Rgba at(int x, int y) const
    {
        auto const* row = static_cast<std::uint8_t const*>(m_surface->pixels) + y * m_surface->pitch;
        std::uint32_t p = reinterpret_cast<std::uint32_t const*>(row)[x];
        return { int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF), 255 };
    }

    template <typename T> T& add(std::shared_ptr<T> object, double x = 0, double y = 0, Container* parent = nullptr)
    {
        object->x = x;
        object->y = y;
        (parent ? *parent : static_cast<Container&>(*stage)).add_child(object);
        return *object;
    }

    std::shared_ptr<Shape> rect(Rect r, Color c, double alpha = 1)
    {
        auto s = std::make_shared<Shape>();
        s->fill_rect(r, c, alpha);
        return s;
    }

    Fonts fonts;
    std::unique_ptr<SdlRenderer> renderer;
    std::shared_ptr<Stage> stage;

private:
    SDL_Surface* m_surface { nullptr };
    SDL_Renderer* m_sdl { nullptr };
};

constexpr char yellow_disc_svg[]
    = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)"
      R"(<circle cx="20" cy="20" r="20" fill="#ffff00"/></svg>)";

TEST_F(Canvas, DrawsEachKindOfObjectWhereItsTransformPutsIt)
{
    // A 40x10 bar turned a quarter turn about its centre: it stands upright.
    auto& bar = add(rect({ -20, -5, 40, 10 }, Color::hex(0xFF0000)), 30, 40);
    bar.rotation = 90;
    add(std::make_shared<Picture>(solid(20, 20, { 0, 0, 255, 255 })), 80, 10).alpha = 0.5;
    auto& green = add(std::make_shared<Picture>(solid(20, 20, { 255, 255, 255, 255 })), 110, 10);
    green.tint = { Color::hex(0x00FF00), 1 };
    auto& pink = add(std::make_shared<Picture>(solid(20, 20, { 255, 255, 255, 255 })), 110, 40);
    pink.tint = { Color::hex(0xFF0000), 0.5 };
    auto art = std::make_shared<VectorArt const>(yellow_disc_svg, Rect { 0, 0, 40, 40 }, "disc");
    add(std::make_shared<Symbol>(art), 150, 10).set_scale(0.5);
    add(std::make_shared<Symbol>(art), 150, 60).scale_y = 0.5; // squashed into a 40x20 ellipse
    // A tinted parent whose child has its own tint: the child's wins.
    auto group = std::make_shared<Container>();
    add(group, 0, 150);
    group->tint = { Color::hex(0x0000FF), 1 };
    add(std::make_shared<Picture>(solid(10, 10, { 255, 255, 255, 255 })), 10, 10, group.get());
    add(std::make_shared<Picture>(solid(10, 10, { 255, 255, 255, 255 })), 30, 10, group.get()).tint
        = { Color::hex(0xFFFF00), 1 };
    renderer->render(*stage);

    struct Probe {
        char const* what;
        int x, y;
        Rgba expected;
    };
    Probe const probes[] = {
        { "upright bar, above the unturned bar's band", 30, 25, { 255, 0, 0 } },
        { "beside the upright bar, inside the unturned one", 45, 40, { 0, 0, 0 } },
        { "half-alpha blue over black", 90, 20, { 0, 0, 128 } },
        { "fully green-tinted white", 120, 20, { 0, 255, 0 } },
        { "half red-tinted white", 120, 50, { 255, 128, 128 } },
        { "disc centre", 160, 20, { 255, 255, 0 } },
        { "outside the disc, inside its box", 151, 11, { 0, 0, 0 } },
        { "squashed disc, near its left end", 153, 70, { 255, 255, 0 } },
        { "above the squashed disc's left end", 153, 62, { 0, 0, 0 } },
        { "the parent's tint", 15, 165, { 0, 0, 255 } },
        { "the child's own tint", 35, 165, { 255, 255, 0 } },
    };
    for (auto const& p : probes)
        EXPECT_TRUE(near(at(p.x, p.y), p.expected, 3)) << p.what << ": got " << at(p.x, p.y);
}

TEST_F(Canvas, ChangesToAParentShowInTheVeryNextFrame)
{
    // A 10x10 red square inside a group inside another: each frame changes
    // one property of a parent, and the next frame shows the square where
    // (and as bright as) that change puts it.
    auto outer = std::make_shared<Container>();
    add(outer, 20, 20);
    auto group = std::make_shared<Container>();
    add(group, 0, 0, outer.get());
    add(std::make_shared<Picture>(solid(10, 10, { 255, 0, 0, 255 })), 0, 0, group.get());
    struct Step {
        char const* change;
        std::function<void()> apply;
        int x, y; // a pixel inside the square
        Rgba inside;
        int outside_x, outside_y; // a pixel outside it
    };
    Step const steps[] = {
        { "as built", [] {}, 25, 25, { 255, 0, 0 }, 45, 25 },
        { "the outer group moved right", [&] { outer->x = 60; }, 65, 25, { 255, 0, 0 }, 25, 25 },
        { "the inner group turned a quarter", [&] { group->rotation = 90; }, 55, 25, { 255, 0, 0 }, 65, 25 },
        { "the outer group at half alpha", [&] { outer->alpha = 0.5; }, 55, 25, { 128, 0, 0 }, 65, 25 },
        { "the inner group turned back", [&] { group->rotation = 0; }, 65, 25, { 128, 0, 0 }, 55, 25 },
        { "the outer group doubled", [&] { outer->set_scale(2); }, 75, 35, { 128, 0, 0 }, 85, 45 },
        { "the inner group hidden", [&] { group->visible = false; }, 0, 0, { 0, 0, 0 }, 75, 35 },
        { "shown and opaque again",
            [&] {
                group->visible = true;
                outer->alpha = 1;
            },
            75, 35, { 255, 0, 0 }, 55, 25 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        renderer->render(*stage);
        EXPECT_TRUE(near(at(step.x, step.y), step.inside, 1)) << "got " << at(step.x, step.y);
        EXPECT_TRUE(near(at(step.outside_x, step.outside_y), { 0, 0, 0 }, 0))
            << "got " << at(step.outside_x, step.outside_y);
    }
}

TEST_F(Canvas, ATurnedObjectFollowsEachNewAngle)
{
    // A 40x4 bar from the origin, turned about its left end: each angle is
    // drawn in its own frame, also angles seen before.
    auto& bar = add(rect({ 0, -2, 40, 4 }, Color::hex(0x00FF00)), 100, 100);
    struct Turn {
        double degrees;
        int x, y; // near the bar's far end at that angle
    };
    constexpr Turn turns[]
        = { { 0, 135, 100 }, { 90, 100, 135 }, { 180, 65, 100 }, { 90, 100, 135 }, { -90, 100, 65 }, { 0, 135, 100 } };
    for (auto const& t : turns) {
        SCOPED_TRACE(t.degrees);
        bar.rotation = t.degrees;
        renderer->render(*stage);
        EXPECT_TRUE(near(at(t.x, t.y), { 0, 255, 0 }, 0)) << "got " << at(t.x, t.y);
        int on = 0;
        for (auto [x, y] : { std::pair { 135, 100 }, { 100, 135 }, { 65, 100 }, { 100, 65 } })
            on += at(x, y).g == 255;
        EXPECT_EQ(on, 1) << "only the bar at its angle now";
    }
}

TEST_F(Canvas, ChineseTextDrawsInk)
{
    auto field = std::make_shared<TextField>(&fonts);
    field->set_text("摘星星");
    field->style.size = 32;
    field->box_width = 180;
    add(field, 10, 100);
    renderer->render(*stage);
    int ink = 0;
    for (int y = 100; y < 140; ++y) {
        for (int x = 10; x < 190; ++x)
            ink += at(x, y).r > 128 ? 1 : 0;
    }
    // Three 32-pixel ideographs leave well over a hundred lit pixels.
    EXPECT_GT(ink, 150);
    // Outside the field nothing is drawn.
    EXPECT_TRUE(near(at(5, 95), { 0, 0, 0 }, 0));
}

TEST_F(Canvas, ChineseGlyphsAreNotMissingGlyphBoxes)
{
    auto mask = [&](std::string text) {
        TextSignature sig;
        sig.text = std::move(text);
        sig.style.size = 32;
        sig.box_width = 100;
        sig.pixel_size = 32;
        return rasterise_text(fonts, sig);
    };
    TextRaster zhai = mask("摘"), xing = mask("星"), missing = mask("\U0010FFFD");
    ASSERT_GT(zhai.width, 0);
    ASSERT_GT(xing.width, 0);
    auto differ = [](TextRaster const& a, TextRaster const& b) {
        return a.width != b.width || a.height != b.height || a.rgba != b.rgba;
    };
    EXPECT_TRUE(differ(zhai, xing));
    EXPECT_TRUE(differ(zhai, missing));
    EXPECT_TRUE(differ(xing, missing));
}

TEST_F(Canvas, SnapshotCompositesLikeTheStage)
{
    // Overlapping half-transparent content, one of them tinted (the additive pass).
    add(rect({ 0, 0, 80, 80 }, Color::hex(0xFF0000), 0.5), 20, 20);
    auto disc = std::make_shared<Shape>();
    disc->fill_ellipse({ 0, 0, 60, 60 }, Color::hex(0x00FF00), 0.6);
    add(disc, 60, 60);
    auto& tinted = add(std::make_shared<Picture>(solid(40, 40, { 200, 200, 200, 160 })), 40, 90);
    tinted.tint = { Color::hex(0x3060FF), 0.7 };
    tinted.alpha = 0.8;

    auto shot = renderer->snapshot(*stage, W, H);
    ASSERT_EQ(shot->width(), W);
    ASSERT_EQ(shot->height(), H);
    EXPECT_EQ(pixel_of(*shot, 5, 5).a, 0);
    EXPECT_NEAR(pixel_of(*shot, 30, 30).a, 128, 2);
    EXPECT_NEAR(pixel_of(*shot, 30, 30).r, 255, 2);

    // The same content over white, drawn directly and from the snapshot.
    auto white = [&] { return std::make_shared<Picture>(solid(W, H, { 255, 255, 255, 255 })); };
    stage->add_child_at(white(), 0);
    renderer->render(*stage);
    std::vector<Rgba> direct;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            direct.push_back(at(x, y));

    stage->remove_children();
    add(white());
    add(std::make_shared<Picture>(shot));
    renderer->render(*stage);
    int worst = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            Rgba d = direct[static_cast<std::size_t>(y * W + x)], s = at(x, y);
            worst = std::max({ worst, std::abs(d.r - s.r), std::abs(d.g - s.g), std::abs(d.b - s.b) });
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(Canvas, ReadScreenShowsTheLastFrame)
{
    add(rect({ 0, 0, 50, 50 }, Color::hex(0x20A040)), 10, 10);
    EXPECT_TRUE(near(pixel_of(*renderer->read_screen(), 20, 20), { 0, 0, 0, 255 }, 0)) << "nothing rendered yet";
    renderer->render(*stage);
    auto screen = renderer->read_screen();
    ASSERT_EQ(screen->width(), W);
    for (auto [x, y] : { std::pair { 20, 20 }, std::pair { 100, 100 } })
        EXPECT_TRUE(near(pixel_of(*screen, x, y), at(x, y), 0)) << x << "," << y;
}

TEST_F(Canvas, DepthFollowsThePinholeRule)
{
    // A projecting container with a wide field of view, itself moved and scaled:
    // its children with depth shrink towards its centre by f / (f + z).
    auto world = std::make_shared<Container>();
    world->projection = Projection { { 100, 100 }, 150, 200 };
    auto& w = add(world, 0, 0);
    // f = 100 / tan(75 degrees) = 26.79; each case's place and half size
    // are f / (f + z) of the way from the centre.
    struct Case {
        char const* what;
        Point p;
        double z;
        Point expect;
        double half;
    };
    Case const cases[] = { { "at the screen plane", { 160, 60 }, 0, { 160, 60 }, 20 },
        { "pushed back", { 160, 60 }, 100, { 112.679491924, 91.547005384 }, 4.226497308 },
        { "far back", { 20, 180 }, 400, { 94.977462376, 105.022537624 }, 1.255634406 },
        { "pulled forward", { 120, 90 }, -10, { 131.908363304, 84.045818348 }, 31.908363304 } };
    for (auto const& c : cases) {
        w.remove_children();
        auto& square = add(rect({ -20, -20, 40, 40 }, Color::hex(0xFFFFFF)), c.p.x, c.p.y, &w);
        square.z = c.z;
        renderer->render(*stage);
        Point const expect = c.expect;
        double const half = c.half;
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(near(at(int(expect.x), int(expect.y)), { 255, 255, 255 }, 0));
        // Just outside the projected square, on both sides.
        EXPECT_TRUE(near(at(int(expect.x + half + 2), int(expect.y)), { 0, 0, 0 }, 0));
        EXPECT_TRUE(near(at(int(expect.x - half - 2), int(expect.y)), { 0, 0, 0 }, 0));
        // Drawing and hit testing agree on where the object is.
        Point hit = square.local_to_global({ 0, 0 });
        EXPECT_NEAR(hit.x, expect.x, 1e-6);
        EXPECT_NEAR(hit.y, expect.y, 1e-6);
    }
}

TEST_F(Canvas, DrawMatricesAgreeWithHitTesting)
{
    // A scaled stage, a nested projection and depth on several levels.
    stage = std::make_shared<Stage>(300, 600);
    stage->set_scale_mode(ScaleMode::ShowAll, 100, 150);
    auto outer = std::make_shared<Container>();
    outer->x = 12;
    outer->y = -7;
    outer->rotation = 20;
    outer->z = 30;
    stage->add_child(outer);
    auto inner = std::make_shared<Container>();
    inner->projection = Projection { { 5, 8 }, 90, 60 };
    inner->x = 40;
    inner->scale_x = 1.5;
    inner->z = 50;
    outer->add_child(inner);
    auto leaf = std::make_shared<Shape>();
    leaf->fill_rect({ 0, 0, 4, 4 }, Color {});
    leaf->x = 3;
    leaf->y = 9;
    leaf->rotation = -35;
    leaf->scale_x = 2;
    leaf->scale_y = 0.5;
    leaf->z = 25;
    inner->add_child(leaf);
    auto flat = std::make_shared<Shape>();
    flat->fill_rect({ 0, 0, 4, 4 }, Color {});
    flat->y = 30;
    stage->add_child(flat);

    int seen = 0;
    walk_display_tree(*stage, stage->stage_to_device(), [&](DrawItem const& item) {
        Matrix expected = stage->stage_to_device() * item.object->concatenated_matrix();
        Matrix const& m = item.matrix;
        for (double v : { m.a - expected.a, m.b - expected.b, m.c - expected.c, m.d - expected.d, m.tx - expected.tx,
                 m.ty - expected.ty })
            EXPECT_NEAR(v, 0, 1e-9);
        ++seen;
    });
    EXPECT_EQ(seen, 2);
}

TEST(DrawWalk, AlphaVisibilityTintAndTheEye)
{
    auto stage = std::make_shared<Stage>(100, 100);
    auto parent = std::make_shared<Container>();
    parent->alpha = 0.5;
    parent->tint = { Color::hex(0x112233), 0.4 };
    stage->add_child(parent);
    auto leaf = [&](std::string name, Container& into) {
        auto s = std::make_shared<Shape>();
        s->name = std::move(name);
        s->fill_rect({ 0, 0, 1, 1 }, Color {});
        into.add_child(s);
        return s;
    };
    leaf("inherits", *parent)->alpha = 0.5;
    leaf("own tint", *parent)->tint = { Color::hex(0xABCDEF), 0.9 };
    leaf("zero tint keeps the parent's", *parent)->tint = { Color::hex(0xFFFFFF), 0 };
    leaf("hidden", *parent)->visible = false;
    leaf("transparent", *parent)->alpha = 0;
    leaf("behind the eye", *parent)->z = -1e6;
    auto faded = std::make_shared<Container>();
    faded->alpha = 0;
    parent->add_child(faded);
    leaf("in a transparent container", *faded);

    struct Seen {
        double alpha;
        Tint tint;
    };
    std::map<std::string, Seen> seen;
    walk_display_tree(*stage, Matrix {}, [&](DrawItem const& item) {
        seen[item.object->name] = { item.alpha, item.tint };
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(seen["inherits"].alpha, 0.25);
    EXPECT_EQ(seen["inherits"].tint, parent->tint);
    EXPECT_EQ(seen["own tint"].tint, (Tint { Color::hex(0xABCDEF), 0.9 }));
    EXPECT_EQ(seen["zero tint keeps the parent's"].tint, parent->tint);
}

TEST_F(Canvas, InputFieldShowsCaretAndUnderlinedComposition)
{
    auto field = std::make_shared<TextField>(&fonts);
    field->type = TextKind::Input;
    field->style.size = 20;
    field->box_width = 180;
    field->set_text("ab");
    field->composition = "星";
    add(field, 10, 10);

    TextRaster r = rasterise_text(fonts, text_signature(*field, 1));
    ASSERT_EQ(r.underlines.size(), 1u);
    double text_width = fonts.measure("ab", field->style, 0).x;
    EXPECT_NEAR(r.underlines[0].x, text_width, 1.0);
    EXPECT_GT(r.underlines[0].w, 10);
    EXPECT_NEAR(r.caret.x, fonts.measure("ab星", field->style, 0).x, 1.0);

    auto caret_lit = [&] {
        int lit = 0;
        int cx = 10 + static_cast<int>(r.caret.x + r.caret.w / 2);
        for (int y = 10; y < 30; ++y)
            lit += at(cx, y).r > 200 ? 1 : 0;
        return lit;
    };
    renderer->render(*stage);
    EXPECT_EQ(caret_lit(), 0) << "no caret without the focus";
    stage->set_focus(field.get());
    renderer->render(*stage);
    EXPECT_GT(caret_lit(), 10);
    int underline_y = 10 + static_cast<int>(r.underlines[0].y + r.underlines[0].h / 2);
    EXPECT_GT(at(10 + static_cast<int>(r.underlines[0].x + r.underlines[0].w / 2), underline_y).r, 200);
}

TEST_F(Canvas, TextAlignsWithinItsBox)
{
    struct Case {
        TextAlign align;
        int lit_from, lit_to; // the columns where ink must be
        int dark_from, dark_to; // and where it must not
    };
    Case const cases[] = { { TextAlign::Left, 0, 40, 120, 200 }, { TextAlign::Center, 80, 120, 0, 50 },
        { TextAlign::Right, 160, 200, 0, 120 } };
    for (auto const& c : cases) {
        stage->remove_children();
        auto field = std::make_shared<TextField>(&fonts);
        field->set_text("星星");
        field->style.size = 20;
        field->box_width = 200;
        field->align = c.align;
        add(field);
        renderer->render(*stage);
        auto ink = [&](int from, int to) {
            int lit = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = from; x < to; ++x)
                    lit += at(x, y).r > 100 ? 1 : 0;
            return lit;
        };
        SCOPED_TRACE(static_cast<int>(c.align));
        EXPECT_GT(ink(c.lit_from, c.lit_to), 20);
        EXPECT_EQ(ink(c.dark_from, c.dark_to), 0);
    }
}

TEST_F(Canvas, QualityAndSmoothingChooseTheSampling)
{
    // A black and a white texel stretched 40 times: smooth sampling ramps between them.
    std::vector<std::uint8_t> px { 0, 0, 0, 255, 255, 255, 255, 255 };
    auto& picture = add(std::make_shared<Picture>(std::make_shared<Image const>(2, 1, px)), 0, 0);
    picture.scale_x = 40;
    picture.scale_y = 10;
    struct Case {
        RenderQuality quality;
        bool smoothing;
        bool ramps;
    };
    Case const cases[] = { { RenderQuality::High, true, true }, { RenderQuality::High, false, false },
        { RenderQuality::Low, true, false } };
    for (auto const& c : cases) {
        stage->quality = c.quality;
        picture.smoothing = c.smoothing;
        renderer->render(*stage);
        int grey = 0;
        for (int x = 25; x < 55; ++x)
            grey += at(x, 5).r > 20 && at(x, 5).r < 235 ? 1 : 0;
        SCOPED_TRACE(static_cast<int>(c.quality) * 2 + c.smoothing);
        if (c.ramps)
            EXPECT_GT(grey, 10);
        else
            EXPECT_EQ(grey, 0);
    }
}

TEST_F(Canvas, TexturesFollowTheirSourcesAndTheBudget)
{
    {
        auto picture = std::make_shared<Picture>(solid(32, 32, { 9, 9, 9, 255 }));
        add(picture);
        renderer->render(*stage);
        EXPECT_EQ(renderer->cached_bytes(), 32u * 32 * 4);
        stage->remove_children();
    }
    // The picture died with its display object: its texture goes at the next frame.
    renderer->render(*stage);
    EXPECT_EQ(renderer->cached_bytes(), 0u);

    // Over the budget, older textures go first; the current frame's stay.
    renderer->set_cache_budget(3 * 32 * 32 * 4);
    std::vector<std::shared_ptr<Image const>> images;
    for (int i = 0; i < 6; ++i) {
        images.push_back(solid(32, 32, { i, i, i, 255 }));
        stage->remove_children();
        add(std::make_shared<Picture>(images.back()));
        renderer->render(*stage);
        EXPECT_LE(renderer->cached_bytes(), 3u * 32 * 32 * 4);
    }
    EXPECT_EQ(renderer->cached_textures(), 3u);
}

TEST_F(Canvas, APictureLetsItsPixelsGoOnceUploadedAndLooksTheSameWhenDrawnAgain)
{
    // Four quarters of different colours, as a package picture read again from its file would be.
    auto quarters = [] {
        std::vector<std::uint8_t> px;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                std::uint8_t r = x < 20 ? 200 : 20, g = y < 20 ? 180 : 40;
                px.insert(px.end(), { r, g, 90, 255 });
            }
        }
        return px;
    };
    int reloads = 0;
    auto image = std::make_shared<Image const>(40, 40, quarters(), [&] {
        ++reloads;
        return quarters();
    });
    add(std::make_shared<Picture>(image), 30, 50);
    renderer->render(*stage);
    EXPECT_FALSE(image->holds_pixels()) << "the texture holds the picture";
    std::vector<Rgba> first;
    for (auto [x, y] : { std::pair { 35, 55 }, std::pair { 65, 55 }, std::pair { 35, 85 }, std::pair { 65, 85 } })
        first.push_back(at(x, y));
    EXPECT_TRUE(near(first[0], { 200, 180, 90 }, 0)) << first[0];
    EXPECT_TRUE(near(first[3], { 20, 40, 90 }, 0)) << first[3];
    EXPECT_EQ(reloads, 0);

    // Drawn every frame, the texture is reused: the pixels are not read again.
    renderer->render(*stage);
    EXPECT_EQ(reloads, 0);

    // Evicted by the budget while other pictures are drawn, then drawn again.
    renderer->set_cache_budget(40 * 40 * 4);
    auto kept = stage->child_at(0)->shared_from_this();
    stage->remove_children();
    auto other = solid(40, 40, { 1, 2, 3, 255 });
    add(std::make_shared<Picture>(other));
    renderer->render(*stage);
    EXPECT_EQ(renderer->cached_textures(), 1u);
    stage->remove_children();
    stage->add_child(std::static_pointer_cast<DisplayObject>(kept));
    renderer->render(*stage);
    EXPECT_EQ(reloads, 1);
    int i = 0;
    for (auto [x, y] : { std::pair { 35, 55 }, std::pair { 65, 55 }, std::pair { 35, 85 }, std::pair { 65, 85 } })
        EXPECT_TRUE(near(at(x, y), first[i++], 0)) << x << "," << y;
    EXPECT_FALSE(image->holds_pixels());
}

TEST_F(Canvas, TheClearIsSkippedOnlyWhenAnOpaquePictureReallyCoversTheStage)
{
    // A sky 20 pixels larger than the stage each way, drifting: it covers the
    // stage up to its edges and no further.
    auto sky = std::make_shared<Picture>(solid(W + 20, H + 20, { 30, 60, 120, 255 }));
    auto white = rect({ 0, 0, W, H }, Color::hex(0xFFFFFF));
    struct Case {
        char const* name;
        double x, y;
        bool covers;
    };
    constexpr Case cases[] = {
        { "centred", -10, -10, true },
        { "at the left edge", 0, -10, true },
        { "at the right edge", -20, -10, true },
        { "at the bottom edge", -10, -20, true },
        { "a pixel past the left edge", 1, -10, false },
        { "a pixel past the right edge", -21, -10, false },
        { "a pixel past the top edge", -10, 1, false },
        { "half a pixel past the left edge", 0.5, -10, false },
    };
    // The first frame makes the texture, over a cleared screen.
    add(sky, -10, -10);
    renderer->render(*stage);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        stage->remove_children();
        add(white);
        renderer->render(*stage); // all white
        stage->remove_children();
        add(sky, c.x, c.y);
        add(rect({ 90, 90, 20, 20 }, Color::hex(0xFF0000))); // drawn over the sky either way
        auto skipped = renderer->clears_skipped();
        renderer->render(*stage);
        EXPECT_EQ(renderer->clears_skipped() - skipped, c.covers ? 1u : 0u);
        EXPECT_TRUE(near(at(100, 100), { 255, 0, 0 }, 0)) << at(100, 100);
        EXPECT_TRUE(near(at(100, 5), { 30, 60, 120 }, 0)) << at(100, 5);
        // Where the sky leaves the stage the clear shows, never the last frame.
        Rgba const sky_colour { 30, 60, 120 }, cleared { 0, 0, 0 };
        EXPECT_TRUE(near(at(0, 100), c.x >= 1 ? cleared : sky_colour, 0)) << at(0, 100);
        EXPECT_TRUE(near(at(W - 1, 100), c.x <= -21 ? cleared : sky_colour, 0)) << at(W - 1, 100);
        EXPECT_TRUE(near(at(100, 0), c.y >= 1 ? cleared : sky_colour, 0)) << at(100, 0);
    }
    // Below full alpha the sky covers nothing.
    stage->remove_children();
    add(sky, -10, -10).alpha = 0.99;
    auto skipped = renderer->clears_skipped();
    renderer->render(*stage);
    EXPECT_EQ(renderer->clears_skipped(), skipped);
}

TEST_F(Canvas, ObjectsWhollyOffTheStageOrAtAlphaZeroAreNotDrawn)
{
    struct Case {
        char const* name;
        double x, y;
        bool culled;
    };
    constexpr Case cases[] = {
        { "inside", 50, 50, false },
        { "over the right edge", W - 10, 50, false },
        { "beyond the right edge", W + 5, 50, true },
        { "beyond the left edge", -35, 50, true },
        { "beyond the top edge", 50, -35, true },
        { "beyond the bottom edge", 50, H + 5, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        stage->remove_children();
        add(std::make_shared<Picture>(solid(30, 30, { 200, 0, 0, 255 })), c.x, c.y);
        add(rect({ 0, 0, 30, 30 }, Color::hex(0x00FF00), 0.5), c.x, c.y);
        auto culled = renderer->culled_items();
        renderer->render(*stage);
        EXPECT_EQ(renderer->culled_items() - culled, c.culled ? 2u : 0u);
        EXPECT_EQ(renderer->cached_textures(), c.culled ? 0u : 1u) << "no texture is made for what is not drawn";
    }
    // A picture at an alpha that rounds to nothing makes no texture either.
    stage->remove_children();
    renderer->render(*stage);
    add(std::make_shared<Picture>(solid(30, 30, { 200, 0, 0, 255 })), 50, 50).alpha = 0.001;
    renderer->render(*stage);
    EXPECT_EQ(renderer->cached_textures(), 0u);
    EXPECT_TRUE(near(at(60, 60), { 0, 0, 0 }, 0));
}

TEST_F(Canvas, SymbolScaleTweenReusesRasters)
{
    auto art = std::make_shared<VectorArt const>(yellow_disc_svg, Rect { 0, 0, 40, 40 }, "disc");
    auto& symbol = add(std::make_shared<Symbol>(art), 10, 10);
    for (int i = 0; i <= 10; ++i) {
        symbol.set_scale(1.0 + 0.01 * i);
        renderer->render(*stage);
    }
    // 1.00 and (1.0, 1.19] are two raster sizes a quarter octave apart.
    EXPECT_EQ(renderer->symbol_rasterisations(), 2u);
    // Drawn at the last scale: radius 22 about (32, 32); at scale 1 it would end at x = 50.
    EXPECT_TRUE(near(at(32 + 19, 32), { 255, 255, 0 }, 3));
    EXPECT_TRUE(near(at(32 + 24, 32), { 0, 0, 0 }, 3));
}

// A face: two eyes and a mouth, soft-edged, in a large transparent box (as the mascot's faces are).
constexpr char face_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-140 -140 280 280">)svg"
                            R"svg(<defs><radialGradient id="g" cx="50%" cy="50%" r="50%">)svg"
                            R"svg(<stop offset="0" stop-color="#5A3A2A"/><stop offset="1" stop-color="#FF7F7A" )svg"
                            R"svg(stop-opacity="0.3"/></radialGradient></defs>)svg"
                            R"svg(<ellipse cx="-40" cy="-5" rx="13" ry="17" fill="url(#g)"/>)svg"
                            R"svg(<ellipse cx="40" cy="-5" rx="13" ry="17" fill="url(#g)"/>)svg"
                            R"svg(<path d="M-25 25Q0 45 25 25" stroke="#2B1A14" stroke-width="5" fill="none" )svg"
                            R"svg(stroke-opacity="0.8"/></svg>)svg";

// Every pixel of a surface, in order.
std::vector<std::uint32_t> pixels_of(SDL_Surface* s)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < s->h; ++y) {
        auto const* row
            = reinterpret_cast<std::uint32_t const*>(static_cast<std::uint8_t const*>(s->pixels) + y * s->pitch);
        out.insert(out.end(), row, row + s->w);
    }
    return out;
}

// The face as a picture of 280 x 280 pixels. Symbols are trimmed to their
// visible part, so the cut-outs' own case is a mostly transparent picture.
std::shared_ptr<Image const> face_picture()
{
    SDL_RWops* rw = SDL_RWFromConstMem(face_svg, sizeof face_svg - 1);
    SDL_Surface* raw = IMG_LoadSizedSVG_RW(rw, 280, 280);
    SDL_RWclose(rw);
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    std::vector<std::uint8_t> px(280 * 280 * 4);
    for (int y = 0; y < 280; ++y)
        std::memcpy(px.data() + y * 280 * 4, static_cast<std::uint8_t const*>(s->pixels) + y * s->pitch, 280 * 4);
    SDL_FreeSurface(s);
    return std::make_shared<Image const>(280, 280, std::move(px));
}

TEST(CutOuts, CopyingOnlyTheVisiblePartGivesTheWholeCopysPixels)
{
    constexpr int W = 300, H = 300;
    Fonts fonts;
    // A backdrop that differs at every pixel, so that any change of blending or sampling shows.
    std::vector<std::uint8_t> noise;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            noise.insert(noise.end(),
                { std::uint8_t(x * 7 + y * 3), std::uint8_t(x * 13 ^ y * 5), std::uint8_t(255 - x - y), 255 });
        }
    }
    auto backdrop = std::make_shared<Image const>(W, H, std::move(noise));
    auto face_image = face_picture();
    struct Case {
        char const* name;
        double x, y, scale_x, scale_y, alpha;
        RenderQuality quality;
        bool cut_out;
    };
    constexpr Case cases[] = {
        { "shrunk as the mascot's face", 150.3, 149.6, 0.866, 0.866, 1, RenderQuality::Low, true },
        { "at half size, the raster's own", 150, 150, 0.5, 0.5, 1, RenderQuality::Low, true },
        { "at the raster's own size, translucent", 150.7, 150.2, 0.5, 0.5, 0.6, RenderQuality::Low, true },
        { "squashed one way only", 150, 150, 0.5, 0.45, 0.6, RenderQuality::Low, true },
        { "squashed both ways", 147.5, 153.2, 0.62, 0.45, 1, RenderQuality::Low, true },
        { "grown past its raster", 150, 150, 0.66, 0.66, 0.35, RenderQuality::Low, true },
        { "partly beyond the left edge", 30, 150, 0.5, 0.5, 1, RenderQuality::Low, false },
        { "smooth sampling", 150, 150, 0.5, 0.5, 1, RenderQuality::High, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> frames[2];
        std::uint64_t cut_copies[2] {};
        for (int whole = 0; whole < 2; ++whole) {
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
            ASSERT_NE(surface, nullptr);
            SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
            ASSERT_NE(sdl, nullptr);
            {
                SdlRenderer renderer(sdl, W, H, fonts);
                renderer.set_cut_outs(whole == 0);
                auto stage = std::make_shared<Stage>(W, H);
                stage->quality = c.quality;
                stage->add_child(std::make_shared<Picture>(backdrop));
                // Placed with its centre at (x, y).
                auto face = std::make_shared<Picture>(face_image);
                face->x = c.x - 140 * c.scale_x;
                face->y = c.y - 140 * c.scale_y;
                face->scale_x = c.scale_x;
                face->scale_y = c.scale_y;
                face->alpha = c.alpha;
                stage->add_child(face);
                renderer.render(*stage);
                renderer.render(*stage); // the second frame reuses what the first made
                cut_copies[whole] = renderer.cut_out_copies();
                frames[whole] = pixels_of(surface);
            }
            SDL_DestroyRenderer(sdl);
            SDL_FreeSurface(surface);
        }
        EXPECT_EQ(cut_copies[0], c.cut_out ? 2u : 0u);
        EXPECT_EQ(cut_copies[1], 0u);
        ASSERT_EQ(frames[0].size(), frames[1].size());
        int differing = 0;
        for (std::size_t i = 0; i < frames[0].size(); ++i)
            differing += frames[0][i] != frames[1][i];
        EXPECT_EQ(differing, 0);
        // The face was drawn at all: its left eye darkens the backdrop there.
        int eye_x = int(c.x - 40 * c.scale_x), eye_y = int(c.y - 5 * c.scale_y);
        std::uint32_t under = backdrop->pixel(eye_x, eye_y); // RGBA; the surface holds ARGB
        EXPECT_NE(frames[0][eye_y * W + eye_x], (under & 0xFF) << 24 | under >> 8);
    }
}

TEST_F(Canvas, CutOutsMadeAgainLookTheSame)
{
    stage->quality = RenderQuality::Low;
    add(rect({ 0, 0, W, H }, Color::hex(0x3060A0)));
    auto face_image = face_picture();
    auto face = std::make_shared<Picture>(face_image);
    // Its centre at (100.4, 99.7) at the scale of 0.45.
    add(face, 100.4 - 140 * 0.45, 99.7 - 140 * 0.45);
    auto frame = [&] {
        std::vector<int> px;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                Rgba c = at(x, y);
                px.push_back(c.r << 16 | c.g << 8 | c.b);
            }
        }
        return px;
    };
    face->set_scale(0.45);
    renderer->render(*stage);
    auto first = frame();
    EXPECT_NE(first[99 * W + 82], 0x3060A0) << "the left eye is drawn";
    // Four more drawn sizes of the same raster push the first size's cut-out out.
    for (double s : { 0.46, 0.47, 0.48, 0.49 }) {
        face->set_scale(s);
        renderer->render(*stage);
    }
    face->set_scale(0.45);
    renderer->render(*stage);
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(renderer->cached_textures(), 1u) << "one texture, its cut-outs made again";
    EXPECT_EQ(renderer->cut_out_copies(), 6u);

    // Evicted by the budget while something else is drawn, then drawn again.
    renderer->set_cache_budget(1);
    stage->remove_children();
    add(std::make_shared<Symbol>(std::make_shared<VectorArt const>(yellow_disc_svg, Rect { 0, 0, 40, 40 }, "disc")));
    renderer->render(*stage);
    EXPECT_EQ(renderer->cached_textures(), 1u);
    stage->remove_children();
    add(rect({ 0, 0, W, H }, Color::hex(0x3060A0)));
    stage->add_child(face);
    renderer->render(*stage);
    EXPECT_EQ(renderer->cut_out_copies(), 7u);
    EXPECT_EQ(frame(), first);

    // The cut-outs' bytes go with their texture.
    renderer->set_cache_budget(SdlRenderer::default_cache_budget);
    stage->remove_children();
    face.reset();
    face_image.reset();
    renderer->render(*stage);
    EXPECT_EQ(renderer->cached_bytes(), 0u);
}

TEST_F(Canvas, TextRasterIsRemadeOnChangeAndDroppedWithItsField)
{
    auto field = std::make_shared<TextField>(&fonts);
    field->set_text("一");
    field->style.size = 30;
    add(field);
    renderer->render(*stage);
    std::size_t one = renderer->cached_bytes();
    EXPECT_GT(one, 0u);
    renderer->render(*stage);
    EXPECT_EQ(renderer->cached_bytes(), one);
    field->set_text("一二三");
    renderer->render(*stage);
    EXPECT_GT(renderer->cached_bytes(), one);
    stage->remove_children();
    field.reset();
    renderer->render(*stage);
    EXPECT_EQ(renderer->cached_bytes(), 0u);
}

} // namespace
} // namespace sp

namespace sp {
namespace {

// The drawing paths that changed, each against the SDL calls that drew the
// same thing before, over a backdrop that differs at every pixel:
//   - an unrotated rectangle, now one rectangle fill, against the fan of
//     triangles it was drawn as: the same pixels when opaque, no channel more
//     than 2 apart when translucent (SDL's two blends round differently);
//   - a tap area (a fill at alpha 0.01), now not drawn, against its fan: no
//     channel more than 4 apart (see unseen_fill_alpha), and it still takes taps;
//   - a picture stretched past the screen's edges, now copied from its copy at
//     the drawn size, against SDL's own stretched copy: the same pixels;
//   - a symbol that keeps its size, now a raster of its whole-pixel drawn size
//     copied unscaled without its margins, against its art rasterised at that
//     size and copied whole: the same pixels.
constexpr int unseen_tolerance = 4;
constexpr int blend_tolerance = 2;

constexpr char ring_svg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)"
                            R"(<circle cx="22" cy="19" r="11" fill="none" stroke="#40E0FF" stroke-width="3" )"
                            R"(stroke-opacity="0.7"/></svg>)";

struct Frame {
    static constexpr int W = 120;
    static constexpr int H = 90;

    Frame()
    {
        surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
        sdl = SDL_CreateSoftwareRenderer(surface);
        renderer = std::make_unique<SdlRenderer>(sdl, W, H, fonts);
        stage = std::make_shared<Stage>(W, H);
        stage->quality = RenderQuality::Low;
        std::vector<std::uint8_t> noise;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                noise.insert(noise.end(),
                    { std::uint8_t(x * 9 + y * 5), std::uint8_t(x * 11 ^ y * 7), std::uint8_t(250 - x - y), 255 });
            }
        }
        stage->add_child(std::make_shared<Picture>(std::make_shared<Image const>(W, H, std::move(noise))));
    }
    ~Frame()
    {
        stage.reset();
        renderer.reset();
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
    // A texture of straight RGBA pixels, sampled nearest.
    SDL_Texture* texture(std::uint8_t const* rgba, int w, int h) const
    {
        // In the renderer's own texture format, so that SDL blends it with the same routine.
        SDL_Texture* t = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        std::vector<std::uint8_t> same(static_cast<std::size_t>(w) * h * 4);
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, w * 4, SDL_PIXELFORMAT_ARGB8888, same.data(), w * 4);
        SDL_UpdateTexture(t, nullptr, same.data(), w * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
        return t;
    }
    // The fan of triangles about the centroid that filled a rectangle before.
    void fan(Matrix const& m, Rect const& r, Color c, std::uint8_t alpha) const
    {
        SDL_Color colour { c.r, c.g, c.b, alpha };
        Point corners[4] = { { r.x, r.y }, { r.right(), r.y }, { r.right(), r.bottom() }, { r.x, r.bottom() } };
        SDL_Vertex v[5];
        Point centre = m.apply(Point { r.x + r.w / 2, r.y + r.h / 2 });
        v[0] = { { float(centre.x), float(centre.y) }, colour, { 0, 0 } };
        for (int i = 0; i < 4; ++i) {
            Point p = m.apply(corners[i]);
            v[1 + i] = { { float(p.x), float(p.y) }, colour, { 0, 0 } };
        }
        int const indices[12] = { 0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1 };
        SDL_RenderGeometry(sdl, nullptr, v, 5, indices, 12);
    }
    std::vector<std::uint32_t> pixels() const { return pixels_of(surface); }

    Fonts fonts;
    SDL_Surface* surface { nullptr };
    SDL_Renderer* sdl { nullptr };
    std::unique_ptr<SdlRenderer> renderer;
    std::shared_ptr<Stage> stage;
};

// The largest difference of any channel between two frames.
int largest_difference(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b)
{
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    }
    return most;
}

TEST(DrawingPaths, RectanglesAndTapAreasMatchTheTrianglesTheyWereDrawnAs)
{
    struct Case {
        char const* name;
        double x, y, scale, alpha;
        Rect rect;
        int tolerance; // per channel
        std::uint64_t unseen; // fills left out
    };
    constexpr Case cases[] = {
        { "translucent, at fractional edges", 10.7, 20.2, 1.3, 0.6, { 0.4, 0.3, 37.3, 21.6 }, blend_tolerance, 0 },
        { "opaque, past the left and top edges", -5.5, -3.25, 1.1, 1, { 0, 0, 40.7, 30.2 }, 0, 0 },
        { "opaque, ending at fractional edges", 80.5, 60.7, 0.7, 1, { 0, 0, 33.3, 20.9 }, 0, 0 },
        { "a tap area over the whole frame", 0, 0, 1, 0.01, { 0, 0, 120, 90 }, unseen_tolerance, 1 },
        { "a tap area at the largest alpha left out", 10, 10, 1, 3.4 / 255, { 0, 0, 50, 50 }, unseen_tolerance, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Frame now, before;
        for (Frame* f : { &now, &before }) {
            auto shape = std::make_shared<Shape>();
            shape->fill_rect(c.rect, Color::hex(0xF0E010), c.alpha);
            shape->x = c.x;
            shape->y = c.y;
            shape->set_scale(c.scale);
            if (f == &now)
                f->stage->add_child(shape);
            f->renderer->render(*f->stage);
            if (f == &before) {
                SDL_SetRenderDrawBlendMode(f->sdl, SDL_BLENDMODE_BLEND);
                f->fan(shape->concatenated_matrix(), c.rect, Color::hex(0xF0E010),
                    std::uint8_t(std::lround(c.alpha * 255)));
                SDL_RenderPresent(f->sdl);
            }
        }
        EXPECT_EQ(now.renderer->unseen_fills(), c.unseen);
        int most = largest_difference(now.pixels(), before.pixels());
        EXPECT_LE(most, c.tolerance);
        if (c.unseen > 0) {
            EXPECT_GT(most, 0) << "the fill left out did show in the old frame";
        }
    }
    // A fill just above the limit is drawn.
    Frame f;
    auto shape = std::make_shared<Shape>();
    shape->fill_rect({ 0, 0, 50, 50 }, Color::hex(0x000000), 3.6 / 255);
    f.stage->add_child(shape);
    f.renderer->render(*f.stage);
    EXPECT_EQ(f.renderer->unseen_fills(), 0u);
    // The tap area left out still takes taps.
    auto tap_area = std::make_shared<Shape>();
    tap_area->fill_rect({ 0, 0, 30, 30 }, Color::hex(0x000000), 0.01);
    tap_area->x = 70;
    tap_area->y = 40;
    f.stage->add_child(tap_area);
    f.renderer->render(*f.stage);
    EXPECT_EQ(f.renderer->unseen_fills(), 1u);
    EXPECT_EQ(f.stage->hit_test({ 85, 55 }), tap_area.get());
}

// The outline of a rounded rectangle as it was filled before: one fan of
// triangles about the centroid of its corners' arcs, each arc in steps of about
// 3 device pixels.
void round_rect_fan(Frame const& f, Matrix const& m, Rect const& r, double radius, Color c, std::uint8_t alpha)
{
    constexpr double pi = 3.14159265358979323846;
    double rad = std::min({ radius, r.w / 2, r.h / 2 });
    double px = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    int steps = std::clamp(static_cast<int>(std::ceil(rad * px * pi / 2 / 3)), 2, 32);
    Point corners[4] = { { r.right() - rad, r.y + rad }, { r.right() - rad, r.bottom() - rad },
        { r.x + rad, r.bottom() - rad }, { r.x + rad, r.y + rad } };
    std::vector<Point> ring;
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i <= steps; ++i) {
            double t = -pi / 2 + q * pi / 2 + (pi / 2) * i / steps;
            ring.push_back({ corners[q].x + rad * std::cos(t), corners[q].y + rad * std::sin(t) });
        }
    }
    Point centre {};
    for (auto const& p : ring) {
        centre.x += p.x / double(ring.size());
        centre.y += p.y / double(ring.size());
    }
    SDL_Color colour { c.r, c.g, c.b, alpha };
    auto vertex = [&](Point p) {
        Point d = m.apply(p);
        return SDL_Vertex { { float(d.x), float(d.y) }, colour, { 0, 0 } };
    };
    std::vector<SDL_Vertex> v { vertex(centre) };
    std::vector<int> indices;
    int n = int(ring.size());
    for (int i = 0; i < n; ++i) {
        v.push_back(vertex(ring[std::size_t(i)]));
        indices.insert(indices.end(), { 0, 1 + i, 1 + (i + 1) % n });
    }
    SDL_RenderGeometry(f.sdl, nullptr, v.data(), int(v.size()), indices.data(), int(indices.size()));
}

TEST(DrawingPaths, RoundedRectanglesMatchTheFanOfTheirOutline)
{
    struct Case {
        char const* name;
        double x, y, scale, alpha;
        Rect rect;
        double radius;
        int tolerance; // per channel
    };
    constexpr Case cases[] = {
        { "opaque, at fractional edges", 10.3, 7.6, 1.37, 1, { 0.2, 0.7, 70.5, 50.3 }, 11.5, 0 },
        { "opaque, a pill", 4.5, 30.25, 1, 1, { 0, 0, 100.6, 30 }, 40, 0 },
        { "opaque, past the right edge", 90.7, 20.1, 2.1, 1, { 0, 0, 30, 25 }, 6, 0 },
        { "translucent", 10.3, 7.6, 1.37, 0.55, { 0.2, 0.7, 70.5, 50.3 }, 11.5, blend_tolerance },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Frame now, before;
        auto shape = std::make_shared<Shape>();
        shape->fill_round_rect(c.rect, c.radius, Color::hex(0x30C0F0), c.alpha);
        shape->x = c.x;
        shape->y = c.y;
        shape->set_scale(c.scale);
        now.stage->add_child(shape);
        now.renderer->render(*now.stage);
        before.renderer->render(*before.stage);
        SDL_SetRenderDrawBlendMode(before.sdl, SDL_BLENDMODE_BLEND);
        round_rect_fan(before, shape->concatenated_matrix(), c.rect, c.radius, Color::hex(0x30C0F0),
            std::uint8_t(std::lround(c.alpha * 255)));
        SDL_RenderPresent(before.sdl);
        EXPECT_LE(largest_difference(now.pixels(), before.pixels()), c.tolerance);
        Frame backdrop;
        backdrop.renderer->render(*backdrop.stage);
        EXPECT_GT(largest_difference(now.pixels(), backdrop.pixels()), 100) << "drawn at all";
    }
}

TEST(DrawingPaths, AnEllipseThatStaysIsCopiedFromAMaskOfItsFansPixels)
{
    struct Case {
        char const* name;
        double x, y, alpha;
        Rect rect;
        int tolerance; // per channel
    };
    constexpr Case cases[] = {
        { "opaque, at fractional edges", 20.3, 11.6, 1, { 0.4, 0.2, 61.5, 40.3 }, 0 },
        { "opaque, past the left edge", -12.7, 30.5, 1, { 0, 0, 45, 45 }, 0 },
        { "translucent", 20.3, 11.6, 0.45, { 0.4, 0.2, 61.5, 40.3 }, blend_tolerance },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same ellipse in two frames: the first fills its fan, the second
        // (and the third) copy the mask made from it.
        std::vector<std::uint32_t> frames[3];
        Frame f;
        auto shape = std::make_shared<Shape>();
        shape->fill_ellipse(c.rect, Color::hex(0xE8A415), c.alpha);
        shape->x = c.x;
        shape->y = c.y;
        f.stage->add_child(shape);
        std::size_t bytes[3] {};
        for (int i = 0; i < 3; ++i) {
            f.renderer->render(*f.stage);
            frames[i] = f.pixels();
            bytes[i] = f.renderer->cached_bytes();
        }
        EXPECT_EQ(bytes[0], 120u * 90u * 4u) << "the first frame makes no mask";
        EXPECT_GT(bytes[1], bytes[0]) << "the second does";
        EXPECT_EQ(bytes[2], bytes[1]) << "the third reuses it";
        EXPECT_LE(largest_difference(frames[0], frames[1]), c.tolerance);
        EXPECT_EQ(frames[1], frames[2]);
        Frame backdrop;
        backdrop.renderer->render(*backdrop.stage);
        EXPECT_GT(largest_difference(frames[1], backdrop.pixels()), 100) << "drawn at all";
        // Moved by a fraction of a pixel, it is drawn from its fan again first.
        shape->x += 0.3;
        f.renderer->render(*f.stage);
        EXPECT_EQ(f.renderer->cached_bytes(), bytes[1]);
    }
}

TEST(DrawingPaths, AnEllipseRecolouredWhereItStaysShowsItsNewColourAtOnce)
{
    // The mask an ellipse is copied from holds its colour: a tint that changes
    // the colour shows in the next frame, and a mask of the old colour is not
    // used for the new one.
    Frame f;
    auto shape = std::make_shared<Shape>();
    shape->fill_ellipse({ 0, 0, 40, 30 }, Color::hex(0xE8A415));
    shape->x = 30;
    shape->y = 20;
    f.stage->add_child(shape);
    auto centre = [&] { return f.pixels()[std::size_t(35) * Frame::W + 50] & 0xFFFFFF; };
    struct Step {
        char const* what;
        Tint tint;
        std::uint32_t colour; // at the centre, 0xRRGGBB
    };
    Step const steps[] = {
        { "first frame, the fan", {}, 0xE8A415 },
        { "second frame, its mask made", {}, 0xE8A415 },
        { "tinted blue", { Color::hex(0x0000FF), 1 }, 0x0000FF },
        { "still blue, from a blue mask", { Color::hex(0x0000FF), 1 }, 0x0000FF },
        { "half tinted green", { Color::hex(0x00FF00), 0.5 }, 0x74D20B },
        { "the tint gone", {}, 0xE8A415 },
        { "untinted again, from the first mask", {}, 0xE8A415 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        shape->tint = step.tint;
        f.renderer->render(*f.stage);
        EXPECT_EQ(centre(), step.colour) << std::hex << centre();
    }
}

TEST(DrawingPaths, TurnedCopiesMatchSdlsOwnTurnedCopyFrameAfterFrame)
{
    // A picture with translucent pixels, turned at several angles (scaled,
    // tinted, faded, a full turn that leaves a rounding error of an angle,
    // part past the edge) and a turned symbol: the first frame turns them
    // through SDL, the later ones copy what that made, with the same pixels.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x)
            px.insert(px.end(), { std::uint8_t(x * 12), std::uint8_t(y * 20), 90, std::uint8_t(40 + x * 10 + y) });
    }
    auto image = std::make_shared<Image const>(20, 12, std::move(px));
    auto art = std::make_shared<VectorArt const>(ring_svg, Rect { 0, 0, 40, 40 }, "ring");
    struct Item {
        char const* what;
        bool symbol;
        double x, y, rotation, scale, alpha;
        Tint tint;
    };
    Item const items[] = {
        { "turned", false, 30, 20, 30, 1, 1, {} },
        { "turned and scaled", false, 70, 15, -75, 1.5, 1, {} },
        { "tinted and faded", false, 40, 55, 200, 1, 0.6, { Color::hex(0x30E060), 0.7 } },
        { "a full turn", false, 85, 60, 360, 1, 0.8, {} },
        { "past the left edge", false, 6, 70, 120, 1, 1, {} },
        { "a symbol", true, 60, 40, 45, 0.7, 0.9, {} },
    };
    Frame f, direct;
    std::vector<DisplayPtr> objects;
    for (auto const& it : items) {
        DisplayPtr o = it.symbol ? DisplayPtr(std::make_shared<Symbol>(art)) : std::make_shared<Picture>(image);
        o->x = it.x;
        o->y = it.y;
        o->rotation = it.rotation;
        o->set_scale(it.scale);
        o->alpha = it.alpha;
        o->tint = it.tint;
        f.stage->add_child(o);
        objects.push_back(o);
    }
    std::vector<std::uint32_t> frames[3];
    std::uint64_t turned[3] {};
    for (int i = 0; i < 3; ++i) {
        f.renderer->render(*f.stage);
        frames[i] = f.pixels();
        turned[i] = f.renderer->turned_copies();
    }
    EXPECT_EQ(turned[0], 0u) << "the first frame turns through SDL";
    // Seven copies: six items, the tinted one with its silhouette.
    EXPECT_EQ(turned[1], 7u);
    EXPECT_EQ(turned[2], 14u);
    EXPECT_EQ(largest_difference(frames[0], frames[1]), 0);
    EXPECT_EQ(frames[1], frames[2]);
    Frame backdrop;
    backdrop.renderer->render(*backdrop.stage);
    EXPECT_GT(largest_difference(frames[0], backdrop.pixels()), 100) << "drawn at all";

    // Turned a little further every frame, each frame is SDL's own turned copy.
    for (int i = 0; i < 3; ++i) {
        for (auto& o : objects)
            o->rotation += 7;
        f.renderer->render(*f.stage);
    }
    EXPECT_EQ(f.renderer->turned_copies(), 14u) << "no copy is kept of an angle that keeps changing";
    for (auto& o : objects) {
        o->remove_from_parent();
        direct.stage->add_child(o);
    }
    direct.renderer->render(*direct.stage);
    EXPECT_EQ(largest_difference(f.pixels(), direct.pixels()), 0);
    // Held at the new angle, the copies made now match it too.
    for (auto& o : objects) {
        o->remove_from_parent();
        f.stage->add_child(o);
    }
    f.renderer->render(*f.stage);
    f.renderer->render(*f.stage);
    EXPECT_EQ(f.renderer->turned_copies(), 28u);
    EXPECT_EQ(largest_difference(f.pixels(), direct.pixels()), 0);
}

TEST(DrawingPaths, PicturesStretchedPastTheEdgesMatchSdlsOwnStretchedCopy)
{
    struct Case {
        char const* name;
        double x, y, scale, alpha;
        int clipped; // copies made from the copy at the drawn size
        std::size_t bytes; // held beside the backdrop's 120 x 90 x 4
    };
    constexpr Case cases[] = {
        // Its copy at 150 x 120, and no texture of its own.
        { "three times, past every edge", -20.5, -13.25, 3, 1, 1, 150 * 120 * 4 },
        // The part on the frame alone: 500 x 400 is more than four frames.
        { "ten times, past every edge, only its part on the frame", -117.7, -95.2, 10, 1, 1, 120 * 90 * 4 },
        { "translucent, past the right edge", 70.3, 10.6, 1.7, 0.55, 1, 85 * 68 * 4 },
        { "within the frame, left to SDL", 10.2, 5.7, 1.5, 1, 0, 50 * 40 * 4 },
    };
    // Mostly opaque, with a translucent column, so that both blend modes are taken.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 50; ++x)
            px.insert(px.end(), { std::uint8_t(x * 5), std::uint8_t(y * 6), std::uint8_t(x * y), 255 });
    }
    auto opaque = std::make_shared<Image const>(50, 40, px);
    for (int y = 0; y < 40; ++y)
        px[(y * 50 + 7) * 4 + 3] = 100;
    auto translucent = std::make_shared<Image const>(50, 40, px);
    for (auto const& c : cases) {
        for (auto const& image : { opaque, translucent }) {
            SCOPED_TRACE(std::string(c.name) + (image == opaque ? ", opaque" : ", with a translucent column"));
            Frame now, before;
            auto picture = std::make_shared<Picture>(image);
            picture->x = c.x;
            picture->y = c.y;
            picture->alpha = c.alpha;
            picture->set_scale(c.scale);
            now.stage->add_child(picture);
            now.renderer->render(*now.stage);
            now.renderer->render(*now.stage); // the second frame reuses the copy the first made
            EXPECT_EQ(now.renderer->clipped_copies(), std::uint64_t(2 * c.clipped));
            EXPECT_EQ(now.renderer->cached_bytes(), 120u * 90u * 4u + c.bytes);

            before.renderer->render(*before.stage);
            SDL_Texture* t = before.texture(image->rgba().data(), 50, 40);
            SDL_SetTextureAlphaMod(t, std::uint8_t(std::lround(c.alpha * 255)));
            SDL_FRect dst { float(c.x), float(c.y), float(50 * c.scale), float(40 * c.scale) };
            SDL_RenderCopyF(before.sdl, t, nullptr, &dst);
            SDL_RenderPresent(before.sdl);
            SDL_DestroyTexture(t);
            EXPECT_EQ(largest_difference(now.pixels(), before.pixels()), 0);

            // Drawn unstretched, it gets its own texture.
            picture->set_scale(1);
            picture->x = picture->y = 0;
            now.renderer->render(*now.stage);
            EXPECT_EQ(now.renderer->cached_bytes(), 120u * 90u * 4u + c.bytes + (c.clipped ? 50u * 40u * 4u : 0u));
            EXPECT_EQ(now.renderer->clipped_copies(), std::uint64_t(2 * c.clipped));
        }
    }
}

TEST(DrawingPaths, ALargeMostlyTransparentPictureKeepsItsVisiblePartAlone)
{
    // 1100 x 1000 pixels, visible only within 530 x 500 at (300, 250): under a
    // quarter of it, and too large to keep for cut-outs (as a snapshot of a
    // stage drawn three times smaller than the screen).
    constexpr int w = 1100, h = 1000;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 0);
    for (int y = 250; y < 750; ++y) {
        for (int x = 300; x < 830; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x * 3);
            p[1] = std::uint8_t(y * 5);
            p[2] = std::uint8_t(x ^ y);
            p[3] = (x / 7 + y / 5) % 3 == 0 ? 120 : 255;
        }
    }
    auto image = std::make_shared<Image const>(w, h, px);
    struct Case {
        char const* name;
        double x, y, scale, alpha;
        std::size_t copy_bytes; // of a stretched copy of the part on the frame
    };
    constexpr Case cases[] = {
        { "unscaled, the part's corner on the frame", -340.5, -270.25, 1, 1, 0 },
        { "shrunk to a tenth, within the frame", 5.3, 7.7, 0.1, 1, 53 * 50 * 4 },
        { "stretched, translucent, over every edge", -420.6, -350.2, 1.3, 0.6, 120 * 90 * 4 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Frame now, before;
        auto picture = std::make_shared<Picture>(image);
        picture->alpha = c.alpha;
        now.stage->add_child(picture);
        // First drawn unscaled, so that its texture is made (of its part alone).
        picture->set_scale(1);
        picture->x = -340.5;
        picture->y = -270.25;
        now.renderer->render(*now.stage);
        EXPECT_EQ(now.renderer->cached_bytes(), (120u * 90u + 530u * 500u) * 4u);
        picture->set_scale(c.scale);
        picture->x = c.x;
        picture->y = c.y;
        now.renderer->render(*now.stage);
        now.renderer->render(*now.stage);
        EXPECT_EQ(now.renderer->cached_bytes(), (120u * 90u + 530u * 500u) * 4u + c.copy_bytes);

        before.renderer->render(*before.stage);
        SDL_Texture* t = before.texture(image->rgba().data(), w, h);
        SDL_SetTextureAlphaMod(t, std::uint8_t(std::lround(c.alpha * 255)));
        SDL_FRect dst { float(c.x), float(c.y), float(w * c.scale), float(h * c.scale) };
        SDL_RenderCopyF(before.sdl, t, nullptr, &dst);
        SDL_RenderPresent(before.sdl);
        SDL_DestroyTexture(t);
        EXPECT_EQ(largest_difference(now.pixels(), before.pixels()), 0);
        Frame backdrop;
        backdrop.renderer->render(*backdrop.stage);
        EXPECT_GT(largest_difference(now.pixels(), backdrop.pixels()), 100) << "drawn at all";
    }
}

TEST(DrawingPaths, ASymbolThatKeepsItsSizeIsItsArtRasterisedAtThatSize)
{
    auto art = std::make_shared<VectorArt const>(ring_svg, Rect { 0, 0, 40, 40 }, "ring");
    Frame now, before;
    auto symbol = std::make_shared<Symbol>(art);
    symbol->x = 17;
    symbol->y = 9;
    now.stage->add_child(symbol);
    // Drawn at 1.5 (60 x 60 pixels) at once, then tweened through 1.6 and 1.65
    // (stretched from one raster a quarter octave up), then held at 1.68 (67 x 67).
    symbol->set_scale(1.5);
    now.renderer->render(*now.stage);
    EXPECT_EQ(now.renderer->symbol_rasterisations(), 1u);
    // The ring's stroke lies within 22 +- 12.5 by 19 +- 12.5 of its 40 x 40:
    // at 60 x 60 pixels its raster keeps 38 x 39 of them (beside the backdrop's 120 x 90).
    EXPECT_EQ(now.renderer->cached_bytes(), (120u * 90u + 38u * 39u) * 4u);
    for (double s : { 1.6, 1.65 }) {
        symbol->set_scale(s);
        now.renderer->render(*now.stage);
    }
    EXPECT_EQ(now.renderer->symbol_rasterisations(), 2u);
    symbol->set_scale(1.68);
    for (int i = 0; i < 3; ++i)
        now.renderer->render(*now.stage);
    EXPECT_EQ(now.renderer->symbol_rasterisations(), 2u) << "still settling";
    now.renderer->render(*now.stage);
    EXPECT_EQ(now.renderer->symbol_rasterisations(), 3u) << "settled: its own size";

    before.renderer->render(*before.stage);
    SDL_RWops* rw = SDL_RWFromConstMem(ring_svg, sizeof ring_svg - 1);
    SDL_Surface* raw = IMG_LoadSizedSVG_RW(rw, 67, 67);
    SDL_RWclose(rw);
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    ASSERT_EQ(s->w, 67);
    ASSERT_EQ(s->pitch, 67 * 4);
    SDL_Texture* t = before.texture(static_cast<std::uint8_t const*>(s->pixels), 67, 67);
    SDL_FreeSurface(s);
    SDL_Rect dst { 17, 9, 67, 67 };
    SDL_RenderCopy(before.sdl, t, nullptr, &dst);
    SDL_RenderPresent(before.sdl);
    SDL_DestroyTexture(t);
    EXPECT_EQ(largest_difference(now.pixels(), before.pixels()), 0);
}

TEST(DrawingPaths, TextMatchesTheTexturedQuadItWasDrawnAs)
{
    // Unrotated text at its raster's size is one unscaled copy of its raster
    // without margins; turned, it is still the textured quad of the whole
    // raster (also after it was drawn trimmed). Either way the pixels are the
    // quad's of before.
    struct Case {
        char const* name;
        double x, y, scale, rotation, alpha;
        std::uint32_t colour;
        bool drawn_unrotated_first;
    };
    constexpr Case cases[] = {
        { "opaque, at a fractional place", 10.4, 20.6, 1, 0, 1, 0xF0E010, false },
        { "translucent, scaled up", 6.7, 15.2, 1.5, 0, 0.45, 0x20C0F0, false },
        { "turned", 30.3, 10.2, 1, 20, 1, 0xFFFFFF, false },
        { "turned after a frame unrotated", 30.3, 10.2, 1, 20, 1, 0xFFFFFF, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Frame now, before;
        auto field = std::make_shared<TextField>(&now.fonts);
        field->set_text("摘星 ab");
        field->style.size = 18;
        field->box_width = 100;
        field->color = Color::hex(c.colour);
        field->alpha = c.alpha;
        field->x = c.x;
        field->y = c.y;
        field->set_scale(c.scale);
        now.stage->add_child(field);
        if (c.drawn_unrotated_first)
            now.renderer->render(*now.stage);
        field->rotation = c.rotation;
        now.renderer->render(*now.stage);

        before.renderer->render(*before.stage);
        Matrix m = field->concatenated_matrix();
        TextRaster raster = rasterise_text(before.fonts, text_signature(*field, c.scale));
        ASSERT_GT(raster.width, 0);
        SDL_Texture* t = before.texture(raster.rgba.data(), raster.width, raster.height);
        Color colour = Color::hex(c.colour);
        SDL_Color vc { colour.r, colour.g, colour.b, std::uint8_t(std::lround(c.alpha * 255)) };
        Rect const& r = raster.placement;
        Point corners[4] = { { r.x, r.y }, { r.right(), r.y }, { r.right(), r.bottom() }, { r.x, r.bottom() } };
        SDL_FPoint uv[4] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        SDL_Vertex v[4];
        for (int i = 0; i < 4; ++i) {
            Point p = m.apply(corners[i]);
            v[i] = { { float(p.x), float(p.y) }, vc, uv[i] };
        }
        if (c.rotation == 0) {
            float dx = std::round(v[0].position.x) - v[0].position.x;
            float dy = std::round(v[0].position.y) - v[0].position.y;
            for (auto& p : v) {
                p.position.x += dx;
                p.position.y += dy;
            }
        }
        int const indices[6] = { 0, 1, 2, 0, 2, 3 };
        SDL_RenderGeometry(before.sdl, t, v, 4, indices, 6);
        SDL_RenderPresent(before.sdl);
        SDL_DestroyTexture(t);
        EXPECT_EQ(largest_difference(now.pixels(), before.pixels()), 0);
        Frame backdrop;
        backdrop.renderer->render(*backdrop.stage);
        EXPECT_GT(largest_difference(now.pixels(), backdrop.pixels()), 100) << "drawn at all";
    }
}

} // namespace
} // namespace sp
