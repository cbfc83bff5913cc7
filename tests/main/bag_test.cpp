// The bag button on the sky and the basket panel it opens and closes.

#include "tests/main/main_app.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

using test::all_part;
using test::MainApp;
using test::prizes_part;

TEST(BagButton, RestsDimShowsFullWhilePressedAndItsTapOpensTheRefreshedPanel)
{
    MainApp app;
    app.first_load(MainApp::reply({ MainApp::content("3") }), MainApp::reply({}));
    MainScreen& screen = *app.screen();
    EXPECT_DOUBLE_EQ(screen.bagBtn->alpha, 0.6);

    // A press that leaves the button and lifts elsewhere opens nothing.
    sp::Rect r = screen.bagBtn->bounds_in(nullptr);
    app.t.press(r.x + r.w / 2, r.y + r.h / 2);
    EXPECT_DOUBLE_EQ(screen.bagBtn->alpha, 1);
    app.t.move(100, 100);
    app.t.release(100, 100);
    EXPECT_DOUBLE_EQ(screen.bagBtn->alpha, 0.6);
    EXPECT_FALSE(screen.starsBtn->visible);

    std::size_t before = app.sent(all_part).size();
    app.tap(*screen.bagBtn);
    EXPECT_DOUBLE_EQ(screen.bagBtn->alpha, 0.6);
    EXPECT_EQ(app.sent(all_part).size(), before + 1);
    EXPECT_FALSE(app.host->navContainer.visible);
    EXPECT_FALSE(screen.starManContainer->visible);
    EXPECT_FALSE(screen.bagBtn->visible);
    EXPECT_FALSE(screen.bg->visible); // the sky is left
    app.t.frames(15);
    EXPECT_TRUE(screen.starsBtn->visible);
    EXPECT_DOUBLE_EQ(screen.starsBtn->alpha, 1);
    EXPECT_DOUBLE_EQ(screen.starsBtn->scale_x, 1);

    // The refresh ends; the close button returns to the sky.
    ASSERT_TRUE(app.answer(all_part, MainApp::reply({ MainApp::content("3") })));
    ASSERT_TRUE(app.answer(prizes_part, MainApp::reply({})));
    app.tap(*screen.starsBtn->child_by_name("closeBtn"));
    EXPECT_TRUE(app.host->navContainer.visible);
    EXPECT_TRUE(screen.starManContainer->visible);
    EXPECT_TRUE(screen.bagBtn->visible);
    EXPECT_TRUE(screen.bg->visible);
    EXPECT_EQ(screen.autoMode, 1u);
    app.t.frames(15);
    EXPECT_FALSE(screen.starsBtn->visible);
    EXPECT_DOUBLE_EQ(screen.starsBtn->alpha, 0);
    EXPECT_DOUBLE_EQ(screen.starsBtn->scale_x, 0.01);
}

TEST(BagButton, HasNoHandlersBeforeTheFirstLoadEnds)
{
    MainApp app;
    MainScreen& screen = *app.screen();
    app.host->masker.visible = false; // let a tap reach the button
    std::size_t before = app.t.http.urls().size();
    screen.bagBtn->on_click.emit(sp::PointerEvent {});
    EXPECT_EQ(app.t.http.urls().size(), before);
    EXPECT_TRUE(screen.bagBtn->visible);
}

} // namespace
} // namespace starpick
