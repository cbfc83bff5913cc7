/*
 * Builds small display trees in memory and checks what they report: child order, stage
 * notifications, bounds, perspective and lookup by path. The notification and depth tests create a
 * Stage, because both results depend on the ancestors above an object; the others work on bare
 * containers and shapes. Objects are held by shared_ptr, so a test can go on using one after it
 * has left its parent.
 */
#include "platform/display/graphics.h"
#include "platform/display/stage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sp {
namespace {

std::shared_ptr<Container> named(std::string n)
{
    auto c = std::make_shared<Container>();
    c->name = std::move(n);
    return c;
}

TEST(Display, ChildOrderAndNamedLookup)
{
    auto root = named("root");
    root->add_child(named("a"));
    root->add_child(named("c"));
    root->add_child_at(named("b"), 1);
    // An index below zero is clamped to the bottom, so the order is now bottom, a, b, c.
    root->add_child_at(named("bottom"), -5);
    ASSERT_EQ(root->num_children(), 4);
    EXPECT_EQ(root->child_at(0)->name, "bottom");
    EXPECT_EQ(root->child_at(2)->name, "b");
    EXPECT_EQ(root->child_by_name("c")->index_in_parent(), 3);
    EXPECT_EQ(root->child_by_name("zz"), nullptr);
    // Positions past the end give null for reading and removing alike, and the tree keeps its four
    // children.
    EXPECT_EQ(root->child_at(9), nullptr);
    EXPECT_EQ(root->remove_child_at(9), nullptr);
    // Re-adding a child moves it to the top instead of duplicating it.
    root->add_child(root->child_ptr_at(0));
    EXPECT_EQ(root->num_children(), 4);
    EXPECT_EQ(root->child_at(3)->name, "bottom");
    root->remove_children();
    EXPECT_EQ(root->num_children(), 0);
}

TEST(Display, StageNotificationsFollowTheTree)
{
    auto stage = std::make_shared<Stage>(720, 1280);
    auto target = named("target");
    auto module = named("module");
    std::vector<std::string> log;
    module->on_added_to_stage.add([&] { log.push_back("module added"); });
    module->on_removed_from_stage.add([&] { log.push_back("module removed"); });
    target->add_child(module); // the target is not on the stage: nothing yet
    EXPECT_TRUE(log.empty());
    stage->add_child(target);
    EXPECT_EQ(log, std::vector<std::string>({ "module added" }));
    auto other = named("other");
    stage->add_child(other);
    other->add_child(module); // moving to another parent leaves the stage and joins it again
    EXPECT_EQ(log, std::vector<std::string>({ "module added", "module removed", "module added" }));
    EXPECT_TRUE(module->on_stage());
    // Only the parent is detached here, yet the module inside it is told too: the notice reaches
    // the whole subtree.
    stage->remove_child(*other);
    EXPECT_EQ(log.back(), "module removed");
    EXPECT_FALSE(module->on_stage());
}

TEST(Display, WidthAndHeightAreParentSpaceBoundsAndSettingThemScales)
{
    auto s = std::make_shared<Shape>();
    s->fill_rect({ -50, -25, 100, 50 }, Color {});
    s->set_scale(2);
    EXPECT_DOUBLE_EQ(s->width(), 200);
    // The setter works back from the unscaled width: 820 / 100 gives scale_x 8.2. The vertical
    // scale stays 2, so the height remains 50 * 2 = 100.
    s->set_width(820);
    EXPECT_DOUBLE_EQ(s->scale_x, 8.2);
    EXPECT_DOUBLE_EQ(s->height(), 100);
    s->rotation = 90;
    // A quarter turn swaps the extents, so the width is now what the height was.
    EXPECT_NEAR(s->width(), 100, 1e-9);
    auto holder = named("holder");
    holder->add_child(s);
    s->x = 10;
    EXPECT_NEAR(holder->width(), 100, 1e-9);
    // The turned shape reaches 50 to either side of its origin, and 10 - 50 = -40.
    EXPECT_NEAR(holder->content_bounds().x, -40, 1e-9);
}

TEST(Display, DepthFollowsThePinholeRuleOfTheNearestProjection)
{
    auto stage = std::make_shared<Stage>(720, 1280);
    auto field = named("starContainer");
    field->projection = Projection { { 360, 640 }, 150, 720 };
    stage->add_child(field);
    auto star = std::make_shared<Shape>();
    star->fill_rect({ -5, -5, 10, 10 }, Color {});
    star->x = 600;
    star->y = 100;
    star->z = 300;
    field->add_child(star);
    // f = 360 / tan(75 degrees) = 96.4617, k = f / (f + 300) = 0.2433065
    Point p = star->local_to_global({ 0, 0 });
    // Offsets from the projection centre shrink by k: 360 + (600 - 360) * 0.2433 = 418.39 and 640
    // + (100 - 640) * 0.2433 = 508.61.
    EXPECT_NEAR(p.x, 418.393559, 1e-6);
    EXPECT_NEAR(p.y, 508.614492, 1e-6);
    EXPECT_NEAR(star->concatenated_matrix().a, 0.243306496, 1e-9);

    // Without a projecting container the stage's 55-degree default applies.
    auto holder = named("starManContainer");
    holder->x = 100;
    holder->y = 200;
    holder->z = 500;
    stage->add_child(holder);
    // f = 360 / tan(27.5 degrees) = 691.5, k = f / (f + 500) = 0.5804
    Point q = holder->local_to_global({ 0, 0 });
    // The default centre is the middle of the stage: 360 + (100 - 360) * 0.5804 = 209.1.
    EXPECT_NEAR(q.x, 209.101264, 1e-6);
    EXPECT_NEAR(q.y, 384.632908, 1e-6);
    // At depth zero k = f / f = 1, so the position is unchanged.
    holder->z = 0;
    EXPECT_NEAR(holder->local_to_global({ 0, 0 }).x, 100, 1e-9);
}

TEST(Display, FindFollowsNamedPaths)
{
    auto root = named("root");
    auto all = named("allMc");
    auto btn = named("btn1");
    all->add_child(btn);
    root->add_child(all);
    EXPECT_EQ(root->find("allMc/btn1"), btn.get());
    EXPECT_EQ(root->find("allMc/none"), nullptr);
    // A path starts at the direct children; a grandchild is not found by its bare name.
    EXPECT_EQ(root->find("btn1"), nullptr);
}

} // namespace
} // namespace sp
