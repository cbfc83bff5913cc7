/*
 * Drives a Stage with pointer, keyboard and text calls and checks which object reacts and how. A
 * pointer position is first mapped from device to stage units, then hit-tested against the tree
 * from the top down, and the resulting event goes to the object found and on to its ancestors.
 * Text and key calls go to the focused field instead, so those tests set the focus by a tap or by
 * set_focus before they type. The keyboard inset and the character filter of TextField are checked
 * through tables of cases.
 */
#include "platform/display/graphics.h"
#include "platform/display/stage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sp {
namespace {

// The rectangle starts at the shape's own origin, so x and y set its top-left corner and its hit
// area is exactly w by h.
std::shared_ptr<Shape> box(double w, double h)
{
    auto s = std::make_shared<Shape>();
    s->fill_rect({ 0, 0, w, h }, Color::hex(0xFFFFFF));
    return s;
}

// GoogleTest builds a new fixture for each test, so no focus, drag or touch mode carries over from
// one to the next.
struct StageInput : ::testing::Test {
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(720, 1280);
    // Press and release at one point, with no move between them, which is what makes a click on
    // the object there.
    void tap(double x, double y)
    {
        stage->pointer_down({ x, y });
        stage->pointer_up({ x, y });
    }
};

TEST_F(StageInput, VisibleDimmingLayerTakesEveryTap)
{
    auto button = box(200, 100);
    button->x = 100;
    button->y = 100;
    auto masker = std::make_shared<Container>();
    masker->add_child(box(720, 1280));
    stage->add_child(button);
    // Added last, so it lies above the button and is reached first.
    stage->add_child(masker);
    int button_clicks = 0, masker_clicks = 0;
    button->on_click.add([&](auto&) { ++button_clicks; });
    // The object hit is the box inside; the container hears the click because it bubbles up from
    // there.
    masker->on_click.add([&](auto&) { ++masker_clicks; });

    tap(150, 150);
    EXPECT_EQ(button_clicks, 0);
    EXPECT_EQ(masker_clicks, 1);

    // An invisible object is left out of hit testing together with its children, so the same tap
    // now reaches the button.
    masker->visible = false;
    tap(150, 150);
    EXPECT_EQ(button_clicks, 1);
    EXPECT_EQ(masker_clicks, 1);
}

TEST_F(StageInput, HitTestingInvertsRotationAndScale)
{
    // A 100 x 20 bar at (300, 300), turned 90 degrees and doubled: it now covers
    // x 260..300, y 300..500 on the stage.
    auto bar = box(100, 20);
    bar->x = 300;
    bar->y = 300;
    bar->rotation = 90;
    bar->set_scale(2);
    stage->add_child(bar);
    struct Case {
        double x, y;
        bool hit;
    };
    // A local point (x, y) lands at (300 - 2y, 300 + 2x), so (262, 305) comes from (2.5, 19), just
    // inside a corner. (350, 310) and (380, 305) would hit if the rotation were ignored, and (280,
    // 510) is just past the far end.
    for (Case c : { Case { 280, 450, true }, Case { 262, 305, true }, Case { 350, 310, false },
             Case { 280, 510, false }, Case { 380, 305, false } }) {
        EXPECT_EQ(stage->hit_test({ c.x, c.y }) == bar.get(), c.hit) << c.x << "," << c.y;
    }
}

TEST_F(StageInput, MouseFlagsAndContainersWithoutTargetChildren)
{
    auto panel = std::make_shared<Container>();
    auto back = box(400, 400);
    auto overlay = box(400, 400);
    overlay->mouse_enabled = false; // lets taps through to `back`
    panel->add_child(back);
    panel->add_child(overlay);
    stage->add_child(panel);
    EXPECT_EQ(stage->hit_test({ 10, 10 }), back.get());
    // With its children shut out, the panel itself becomes the target for the area they cover.
    panel->mouse_children = false;
    EXPECT_EQ(stage->hit_test({ 10, 10 }), panel.get());
    // Outside both boxes nothing but the stage is left, so a hit inside the stage falls back to
    // the stage itself.
    EXPECT_EQ(stage->hit_test({ 500, 500 }), stage.get());
}

TEST_F(StageInput, AContainerKeepingItsChildrenFromTheMouseTakesTheirAreaWhateverTheirFlags)
{
    // A button whose artwork is all mouse-disabled still takes its taps.
    auto button = std::make_shared<Container>();
    button->mouse_children = false;
    button->x = 100;
    auto face = box(200, 80);
    face->mouse_enabled = false;
    auto inner = std::make_shared<Container>();
    auto label = box(50, 20);
    label->mouse_enabled = false;
    label->y = 100;
    inner->add_child(label);
    button->add_child(face);
    button->add_child(inner);
    stage->add_child(button);
    // The face covers x 100 to 300 and y 0 to 80 on the stage. The label, nested one level deeper,
    // covers x 100 to 150 and y 100 to 120, and it counts towards the button's area as well.
    EXPECT_EQ(stage->hit_test({ 150, 40 }), button.get());
    EXPECT_EQ(stage->hit_test({ 120, 110 }), button.get());
    EXPECT_EQ(stage->hit_test({ 99, 40 }), stage.get());
    // Right of the label and below the face: the area is that of the pieces, not one rectangle
    // around them all.
    EXPECT_EQ(stage->hit_test({ 160, 110 }), stage.get());
    // Hidden artwork is no area, and a button that is itself mouse-disabled takes nothing.
    face->visible = false;
    EXPECT_EQ(stage->hit_test({ 150, 40 }), stage.get());
    button->mouse_enabled = false;
    EXPECT_EQ(stage->hit_test({ 120, 110 }), stage.get());
}

TEST_F(StageInput, ClickNeedsPressAndReleaseOnTheSameObjectAndReleaseBubblesToTheStage)
{
    auto a = box(100, 100);
    auto b = box(100, 100);
    b->x = 200;
    stage->add_child(a);
    stage->add_child(b);
    int a_clicks = 0, stage_releases = 0, stage_clicks = 0;
    a->on_click.add([&](auto&) { ++a_clicks; });
    stage->on_release.add([&](auto&) { ++stage_releases; });
    stage->on_click.add([&](auto&) { ++stage_clicks; });
    stage->pointer_down({ 50, 50 });
    // Pressed on one box and released on the other, so neither box is clicked, but the release
    // still bubbles from the second box to the stage.
    stage->pointer_up({ 250, 50 });
    EXPECT_EQ(a_clicks, 0);
    EXPECT_EQ(stage_releases, 1);
    EXPECT_EQ(stage_clicks, 1); // the stage is under both ends
    tap(50, 50);
    EXPECT_EQ(a_clicks, 1);
    EXPECT_EQ(stage_clicks, 2);
}

// The sign of the direction follows the finger: -1 for a swipe to the left, 1 for one to the
// right.
TEST_F(StageInput, SwipesComeOnlyInGestureModeWithTheirDirection)
{
    auto surface = box(720, 1280);
    stage->add_child(surface);
    std::vector<int> swipes;
    surface->on_swipe.add([&](SwipeEvent const& e) { swipes.push_back(e.direction); });
    auto swipe = [&](double from, double to) {
        stage->pointer_down({ from, 600 });
        stage->pointer_move({ (from + to) / 2, 600 });
        // The release is 10 lower than the press, so a swipe need not be perfectly level.
        stage->pointer_up({ to, 610 });
    };
    swipe(600, 100);
    EXPECT_TRUE(swipes.empty());
    // The touch mode is what turns swipes on; the same movement just before it reported nothing.
    stage->touch_mode = TouchMode::Gesture;
    swipe(600, 100);
    swipe(100, 600);
    swipe(300, 330); // too short: a tap, not a swipe
    EXPECT_EQ(swipes, std::vector<int>({ -1, 1 }));
}

TEST_F(StageInput, DragKeepsTheGraspOffsetWithinBounds)
{
    auto holder = std::make_shared<Container>();
    holder->x = 100;
    stage->add_child(holder);
    auto text = box(100, 600);
    text->y = 50;
    holder->add_child(text);
    stage->pointer_down({ 150, 100 }); // grasped 50 below the text's origin
    // The bounds limit the text's own x and y in its parent's space: x may only be 0, and y runs
    // from -200 to -200 + 250 = 50.
    stage->start_drag(*text, Rect { 0, -200, 0, 250 });
    stage->pointer_move({ 400, 40 });
    EXPECT_DOUBLE_EQ(text->x, 0); // sideways movement held at x 0
    EXPECT_DOUBLE_EQ(text->y, -10); // 40 - 50 in stage, the holder adds nothing vertically
    stage->pointer_move({ 150, -900 });
    // -900 - 50 = -950 is held at the upper bound; further down, 900 - 50 = 850 is held at the
    // lower bound of 50.
    EXPECT_DOUBLE_EQ(text->y, -200);
    stage->pointer_move({ 150, 900 });
    EXPECT_DOUBLE_EQ(text->y, 50);
    stage->stop_drag();
    // With the drag ended, pointer moves no longer touch the text.
    stage->pointer_move({ 150, 300 });
    EXPECT_DOUBLE_EQ(text->y, 50);
}

TEST_F(StageInput, ShowAllReportsTheLayoutSizeAndMapsThePointer)
{
    auto s = std::make_shared<Stage>(540, 960);
    EXPECT_EQ(s->stage_width(), 540);
    s->set_scale_mode(ScaleMode::ShowAll, 480, 800);
    EXPECT_EQ(s->stage_width(), 480);
    EXPECT_EQ(s->stage_height(), 800);
    // ShowAll takes the smaller of the two ratios so that the whole layout fits: 540 / 480 = 1.125
    // against 960 / 800 = 1.2.
    EXPECT_DOUBLE_EQ(s->content_scale(), 1.125); // width-limited: 540 / 480
    s->pointer_down({ 270, 450 });
    // The pointer is reported in layout units: 270 / 1.125 = 240 and 450 / 1.125 = 400.
    EXPECT_DOUBLE_EQ(s->pointer().x, 240);
    EXPECT_DOUBLE_EQ(s->pointer().y, 400);
    auto wide = std::make_shared<Stage>(1280, 720);
    wide->set_scale_mode(ScaleMode::ShowAll, 480, 800);
    EXPECT_DOUBLE_EQ(wide->content_scale(), 0.9); // height-limited: 720 / 800
}

TEST(StageKeyboard, TheInsetInStageUnitsFromTheStagesBottomEdge)
{
    // The device reports device pixels; a ShowAll stage aligned top-left
    // leaves device rows below it that a low keyboard covers first.
    struct Case {
        char const* name;
        int device_width, device_height;
        int layout_width, layout_height; // 0: no scaling
        double device_pixels;
        double inset;
    };
    // At 540 x 960 the scale is 1.125, so the layout fills 900 rows and leaves 60 below it. A
    // keyboard of 300 covers 300 - 60 = 240 of the stage, or 240 / 1.125 = 213.33 units, while one
    // of 50 stays within the spare rows. At 432 x 720 the scale is 0.9 with nothing spare: 270 /
    // 0.9 = 300. Unscaled values are clamped to between 0 and the stage height.
    constexpr Case cases[] = {
        { "unscaled", 720, 1280, 0, 0, 512, 512 },
        { "unscaled, none", 720, 1280, 0, 0, 0, 0 },
        { "unscaled, past the screen's height", 720, 1280, 0, 0, 2000, 1280 },
        { "unscaled, below zero", 720, 1280, 0, 0, -5, 0 },
        { "shown all, 1.125 device pixels a unit", 540, 960, 480, 800, 300, 160.0 * 4 / 3 },
        { "shown all, over the rows below the stage alone", 540, 960, 480, 800, 50, 0 },
        { "shown all, scaled down", 432, 720, 480, 800, 270, 300 },
    };
    for (Case const& c : cases) {
        auto s = std::make_shared<Stage>(c.device_width, c.device_height);
        if (c.layout_width > 0)
            s->set_scale_mode(ScaleMode::ShowAll, c.layout_width, c.layout_height);
        s->set_keyboard_inset(c.device_pixels);
        EXPECT_DOUBLE_EQ(s->keyboard_inset(), c.inset) << c.name;
    }
}

TEST(StageKeyboard, TellsEachChangeOnce)
{
    auto s = std::make_shared<Stage>(720, 1280);
    int changes = 0;
    s->on_keyboard_change.add([&] { ++changes; });
    s->set_keyboard_inset(0); // none before, none now
    EXPECT_EQ(changes, 0);
    s->set_keyboard_inset(512);
    // The same value again is no change and must not notify a second time.
    s->set_keyboard_inset(512);
    EXPECT_EQ(changes, 1);
    s->set_keyboard_inset(400);
    EXPECT_EQ(changes, 2);
    // Clamped to 0, which still differs from the 400 before it, so this counts as a change.
    s->set_keyboard_inset(-1); // taken as none
    EXPECT_EQ(changes, 3);
    EXPECT_DOUBLE_EQ(s->keyboard_inset(), 0);
}

TEST_F(StageInput, TypingRespectsTheAllowedCharactersAndFocus)
{
    auto phone = std::make_shared<TextField>();
    phone->type = TextKind::Input;
    // The backslash makes the last hyphen a literal character instead of the middle of a range.
    phone->restrict = "0-9\\-";
    phone->box_width = 300;
    stage->add_child(phone);
    int changes = 0;
    phone->on_change.add([&] { ++changes; });
    // Nothing has the focus yet, so the text is dropped.
    stage->text_input("138");
    EXPECT_EQ(phone->text(), "");
    tap(10, 10); // tapping an input field focuses it
    EXPECT_EQ(stage->focus(), phone.get());
    stage->text_input("138-ab 0你");
    // Characters outside the set are skipped one by one and the rest keep their order; the input
    // is not refused as a whole.
    EXPECT_EQ(phone->text(), "138-0");
    stage->key_backspace();
    EXPECT_EQ(phone->text(), "138-");
    // One change for the accepted input as a whole, not one per character, and one for the
    // backspace.
    EXPECT_EQ(changes, 2);

    auto name = std::make_shared<TextField>();
    name->type = TextKind::Input;
    // The limit counts characters, not bytes: each of the Chinese characters below takes three
    // bytes in UTF-8. Backspace likewise removes a whole character.
    name->max_chars = 3;
    stage->add_child(name);
    stage->set_focus(name.get());
    stage->text_input("张小明同学");
    EXPECT_EQ(name->text(), "张小明");
    stage->key_backspace();
    EXPECT_EQ(name->text(), "张小");
}

TEST_F(StageInput, TheActionKeyGoesToTheFocusedFieldAndDoneEndsTheTyping)
{
    auto name = std::make_shared<TextField>();
    name->type = TextKind::Input;
    name->enter_key = EnterKey::Next;
    auto email = std::make_shared<TextField>();
    email->type = TextKind::Input;
    email->y = 100;
    stage->add_child(name);
    stage->add_child(email);
    std::vector<std::string> heard;
    // The handler runs inside key_enter and moves the focus itself; the Next key does not choose a
    // following field on its own.
    name->on_enter.add([&] {
        heard.push_back("name");
        stage->set_focus(email.get());
    });
    email->on_enter.add([&] { heard.push_back("email"); });

    stage->key_enter(); // no focus: nobody hears it
    EXPECT_TRUE(heard.empty());
    stage->set_focus(name.get());
    stage->key_enter(); // "next": the handler moved the focus on
    EXPECT_EQ(stage->focus(), email.get());
    stage->key_enter(); // "done" (the default): heard, then the focus goes
    EXPECT_EQ(stage->focus(), nullptr);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma in the braces.
    EXPECT_EQ(heard, (std::vector<std::string> { "name", "email" }));

    // A "next" field whose handler moves nothing keeps the focus.
    auto alone = std::make_shared<TextField>();
    alone->type = TextKind::Input;
    alone->enter_key = EnterKey::Next;
    stage->add_child(alone);
    stage->set_focus(alone.get());
    stage->key_enter();
    EXPECT_EQ(stage->focus(), alone.get());
}

TEST_F(StageInput, TheInputFieldAtAPointIsTheOneAPressThereFocuses)
{
    // A 480x800 layout shown on 720x1280: 1.5 device pixels a stage unit.
    stage->set_scale_mode(ScaleMode::ShowAll, 480, 800);
    auto field = std::make_shared<TextField>();
    field->type = TextKind::Input;
    field->x = 40;
    field->y = 100;
    field->box_width = 200;
    field->box_height = 40;
    auto label = std::make_shared<TextField>(); // static text is no field
    label->y = 300;
    stage->add_child(field);
    stage->add_child(label);
    EXPECT_EQ(stage->input_field_at({ 60, 150 }), field.get()); // its top-left corner
    // 359 / 1.5 = 239.3 and 209 / 1.5 = 139.3, just inside the field's far corner at (240, 140).
    EXPECT_EQ(stage->input_field_at({ 359, 209 }), field.get());
    EXPECT_EQ(stage->input_field_at({ 361, 150 }), nullptr); // past its right edge (stage x 240.7)
    EXPECT_EQ(stage->input_field_at({ 60, 452 }), nullptr); // on the label
    // Something laid over the field takes the press, so the field is not reached.
    stage->add_child(box(480, 200));
    EXPECT_EQ(stage->input_field_at({ 60, 150 }), nullptr);
    EXPECT_EQ(stage->focus(), nullptr); // asking focuses nothing
}

TEST(TextFieldRestrict, RangesHoldBothEndsAndNothingPastThem)
{
    struct Case {
        char const* restrict;
        char32_t code_point;
        bool allowed;
    };
    // The cases sit on each side of a range's ends, where an off-by-one comparison would show. In
    // "a-cx" the x after the range is a single character, and an empty restriction admits
    // everything but control characters.
    constexpr Case cases[] = {
        { "0-9", U'0', true },
        { "0-9", U'9', true },
        { "0-9", U'/', false }, // just below '0'
        { "0-9", U':', false }, // just above '9'
        { "a-cx", U'c', true },
        { "a-cx", U'x', true },
        { "a-cx", U'd', false },
        { "0-9\\-", U'-', true }, // an escaped hyphen is itself
        { "0-9\\-", U'\\', false },
        { "\u4e00-\u9fa5", U'\u9fa5', true },
        { "\u4e00-\u9fa5", U'\u9fa6', false },
        { "", U'\t', false }, // control characters never go in
        { "", U'z', true },
    };
    for (auto const& c : cases) {
        TextField field;
        field.restrict = c.restrict;
        EXPECT_EQ(field.allows(c.code_point), c.allowed)
            << c.restrict << " " << static_cast<std::uint32_t>(c.code_point);
    }
}

TEST_F(StageInput, InputIsAnnouncedBeforeAllowedCharactersGoInAndCompositionShowsUntilCommitted)
{
    auto postcode = std::make_shared<TextField>();
    postcode->type = TextKind::Input;
    postcode->restrict = "0-9";
    // Text set from code is not filtered: the Chinese hint stays although only digits may be
    // typed.
    postcode->set_text("邮政编码");
    stage->add_child(postcode);
    stage->set_focus(postcode.get());
    std::vector<std::string> seen; // the text when each announcement comes
    postcode->on_input.add([&] {
        seen.push_back(postcode->text());
        // The handler may change the text during the announcement. The typed characters go in
        // afterwards, so clearing the hint here does not lose them.
        if (seen.size() == 1)
            postcode->set_text(""); // a hint that gives way to the first character
    });
    stage->text_input("邮编"); // nothing allowed: no announcement, no change
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(postcode->text(), "邮政编码");
    stage->text_input("a1b0"); // pasted text with letters in it
    EXPECT_EQ(seen, (std::vector<std::string> { "邮政编码" }));
    // The handler emptied the field, then the two digits that passed the filter were added.
    EXPECT_EQ(postcode->text(), "10");
    // Composition text is kept apart from the field's text until it is committed; the text_input
    // call below clears it and appends to the text.
    stage->text_editing("00");
    EXPECT_EQ(postcode->composition, "00");
    EXPECT_EQ(postcode->text(), "10");
    stage->text_input("00");
    EXPECT_EQ(postcode->composition, "");
    EXPECT_EQ(postcode->text(), "1000");
    // Editing and committing the second pair of digits add one announcement between them.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(StageInput, HandlerThatRemovesItsOwnObjectIsSafe)
{
    auto button = box(100, 100);
    stage->add_child(button);
    int stage_presses = 0;
    // This drops the tree's reference and then the test's own while the press is still being
    // delivered. The dispatch must therefore hold the object itself until its handlers have
    // returned.
    button->on_press.add([&](auto&) { button->remove_from_parent(), button.reset(); });
    stage->on_press.add([&](auto&) { ++stage_presses; });
    tap(50, 50);
    EXPECT_EQ(button, nullptr);
    // The press still reaches the stage although the button left the tree midway, so the way up
    // cannot depend on the button's parent after its handler has run.
    EXPECT_EQ(stage_presses, 1);
}

} // namespace
} // namespace sp
