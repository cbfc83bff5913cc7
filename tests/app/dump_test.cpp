/*
 * Pins the exact text of a display tree dump, which other tests search by name, indent and
 * property. One test covers number formatting on its own; the other builds a small tree by hand
 * and compares the whole dump, so a change in field order, spacing or escaping shows up here
 * first.
 */
#include "app/dump.h"

#include "platform/display/clip.h"
#include "platform/display/graphics.h"
#include "platform/display/stage.h"
#include "platform/display/text_field.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

TEST(Dump, NumbersHaveAtMostTwoDecimals)
{
    struct Case {
        double value;
        char const* text;
    };
    // 1.005001 is used because 1.005 itself is stored slightly below the halfway point. -0.001
    // must lose its sign as well as its decimals, and 0.1 + 0.2 must not show its binary error.
    Case const cases[] = { { 0, "0" }, { 12, "12" }, { 0.5, "0.5" }, { -3.25, "-3.25" }, { 1.005001, "1.01" },
        { 2.999, "3" }, { -0.001, "0" }, { 1280, "1280" }, { 0.1 + 0.2, "0.3" } };
    for (auto const& c : cases)
        EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

TEST(Dump, TreeLinesShowKindsPropertiesFramesAndTexts)
{
    sp::ClipScheduler clips;
    sp::Stage stage(720, 1280);

    auto host = std::make_shared<sp::Clip>(clips, 3);
    host->name = "host";
    host->source = "host";
    auto layer = std::make_shared<sp::Container>();
    layer->name = "pageContainer";
    layer->x = 10.5;
    layer->y = -2;
    layer->scale_x = 0.75;
    layer->alpha = 0.333;
    layer->visible = false;
    auto label = std::make_shared<sp::TextField>();
    label->name = "txt";
    // A quote, a line break and a backslash each need escaping, or one text could spread over
    // several dump lines.
    label->set_text("say \"hi\"\nthen\\go");
    auto shape = std::make_shared<sp::Shape>();
    auto picture = std::make_shared<sp::Picture>(std::make_shared<sp::Image>(1, 1, std::vector<std::uint8_t>(4, 0)));
    picture->name = "bg";
    picture->source = "pic/bg-720-1280.jpg";

    auto typed = std::make_shared<sp::TextField>();
    typed->name = "t";
    typed->type = sp::TextKind::Input;
    typed->set_text("张三");
    auto shown_back = std::make_shared<sp::TextField>();
    // Not an input field, yet its text must be masked too, because the flag marks it as personal.
    shown_back->personal = true;
    shown_back->set_text("li@mail.cn");
    // With nothing typed there is nothing to hide: the dump shows "" instead of "***", so an empty
    // field can be told from a filled one. Having no name, it is listed as "-".
    auto empty_input = std::make_shared<sp::TextField>();
    empty_input->type = sp::TextKind::Input;

    layer->add_child(label);
    layer->add_child(typed);
    layer->add_child(shown_back);
    layer->add_child(empty_input);
    layer->add_child(shape);
    host->add_child(layer);
    host->add_child(picture);
    stage.add_child(host);
    host->goto_and_stop(2);
    stage.set_focus(empty_input.get());

    EXPECT_EQ(dump_display_tree(stage),
        "host clip src=host x=0 y=0 sx=1 sy=1 a=1 v=1 f=2/3\n"
        "  pageContainer container x=10.5 y=-2 sx=0.75 sy=1 a=0.33 v=0\n"
        "    txt text x=0 y=0 sx=1 sy=1 a=1 v=1 text=\"say \\\"hi\\\"\\nthen\\\\go\"\n"
        "    t text x=0 y=0 sx=1 sy=1 a=1 v=1 text=\"***\"\n"
        "    - text x=0 y=0 sx=1 sy=1 a=1 v=1 text=\"***\"\n"
        "    - text x=0 y=0 sx=1 sy=1 a=1 v=1 focus=1 text=\"\"\n"
        "    - shape x=0 y=0 sx=1 sy=1 a=1 v=1\n"
        "  bg picture src=pic/bg-720-1280.jpg x=0 y=0 sx=1 sy=1 a=1 v=1\n");

    sp::Container empty;
    // The root itself gets no line, only what is below it, so a container without children gives
    // an empty text.
    EXPECT_EQ(dump_display_tree(empty), "");
    host->remove_from_parent();
}

} // namespace
} // namespace starpick
