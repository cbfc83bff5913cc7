// The claim form on its own, in a holder on the Host's page layer with a
// stand-in panel, and what it hands to the screen written down: its opening
// for a short and a full claim, the hints, the checks shown on their rows, the
// claim's address, the back button, the body's drag and the focused field
// kept above the on-screen keyboard.

#include "host/app_shell.h"
#include "host/host.h"
#include "main/claim_form.h"
#include "main/request_wait.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace starpick {
namespace {

// A prize record (nine fields); delivery kind "1" is a short claim.
Record prize_record(std::string const& deliveryKind)
{
    return { "7", "1", "一等奖", "4", "0", "0", "", "", deliveryKind };
}

struct Submitted {
    std::string url; // without its cache-buster
    unsigned mode;
    std::string email;
};

struct Forms {
    explicit Forms(sp::test::TestRuntimeOptions options = {})
        : t(options)
    {
        host = &install_app(t.rt(), t.server_url(), {});
        t.frames(2);
        host->pageContainer.add_child(holder);
        host->pageContainer.add_child(panel);
        panel->alpha = 0;
        panel->visible = false;
        panel->set_scale(0.01);
        wait.emplace(t.rt(), *owner);
        claim.emplace(t.rt(), *owner, *wait);
        claim->attach(*holder, *panel, t.stage().stage_width(), t.stage().stage_height(),
            { [this](std::string const& url, unsigned mode, std::string const& email) {
                 submitted.push_back({ url.substr(0, url.find("&r=")), mode, email });
             },
                [this] { ++left; } });
    }
    // Opens the form for a prize of this delivery kind and lets it slide in.
    sp::Container* open(std::string const& deliveryKind)
    {
        claim->open(prize_record(deliveryKind));
        auto* form = dynamic_cast<sp::Container*>(holder->child_at(holder->num_children() - 1));
        t.frames(15);
        return form;
    }
    void tap(sp::DisplayObject const& object)
    {
        sp::Rect r = object.bounds_in(nullptr);
        sp::Point p = t.stage().stage_to_device().apply(sp::Point { r.x + r.w / 2, r.y + r.h / 2 });
        t.tap(p.x, p.y);
    }
    void type(std::string const& text)
    {
        t.rt().queue_input({ sp::InputEvent::Kind::Text, {}, text });
        t.frames(1);
    }
    void backspace()
    {
        t.rt().queue_input({ sp::InputEvent::Kind::Backspace, {}, {} });
        t.frames(1);
    }
    void fill(sp::Container& form, int row, std::string const& text)
    {
        tap(*field(form, row));
        type(text);
    }
    static sp::TextField* field(sp::Container& form, int row)
    {
        return dynamic_cast<sp::TextField*>(form.find("allMc/m" + std::to_string(row) + "/t"));
    }
    static bool marked(sp::Container& form, int row)
    {
        return form.find("allMc/m" + std::to_string(row) + "/mark")->visible;
    }

    sp::test::TestRuntime t;
    Host* host { nullptr };
    std::shared_ptr<sp::Container> owner = std::make_shared<sp::Container>();
    std::shared_ptr<sp::Container> holder = std::make_shared<sp::Container>();
    std::shared_ptr<sp::Container> panel = std::make_shared<sp::Container>();
    std::optional<RequestWait> wait;
    std::optional<ClaimForm> claim;
    std::vector<Submitted> submitted;
    int left { 0 };
};

TEST(ClaimFormView, OpensFromTheRightOverThePrizeViewFocusedOnTheNameAndClosesUpAShortClaimsPostalRows)
{
    struct Case {
        char const* deliveryKind;
        bool postal_rows;
        double message_y, submit_y;
    };
    constexpr Case cases[] = { { "1", false, 550, 640 }, { "2", true, 866, 956 } };
    for (Case const& c : cases) {
        Forms f;
        // A stand-in for the prize view, 720 wide about its centre.
        auto prize_view = std::make_shared<sp::Container>();
        prize_view->name = "detailed0";
        auto fill = std::make_shared<sp::Shape>();
        fill->fill_rect({ -360, -640, 720, 1280 }, sp::Color::hex(0x000000));
        prize_view->add_child(fill);
        prize_view->x = 360;
        f.holder->add_child(prize_view);

        f.claim->open(prize_record(c.deliveryKind));
        auto* form = f.holder->child_as<sp::Container>("importation");
        ASSERT_TRUE(form) << c.deliveryKind;
        EXPECT_EQ(form->source, "main/Importation0");
        EXPECT_DOUBLE_EQ(form->x, 720);
        EXPECT_DOUBLE_EQ(form->y, 0);
        EXPECT_EQ(f.t.stage().focus(), Forms::field(*form, 0)) << c.deliveryKind;
        EXPECT_EQ(Forms::field(*form, 1)->restrict, "0-9\\-");
        EXPECT_EQ(Forms::field(*form, 3)->restrict, "0-9");
        EXPECT_EQ(form->find("allMc/m3")->visible, c.postal_rows) << c.deliveryKind;
        EXPECT_EQ(form->find("allMc/m4")->visible, c.postal_rows) << c.deliveryKind;
        EXPECT_DOUBLE_EQ(form->find("allMc/m5")->y, c.message_y) << c.deliveryKind;
        EXPECT_DOUBLE_EQ(form->find("allMc/btn1")->y, c.submit_y) << c.deliveryKind;
        EXPECT_EQ(form->find("allMc/panel")->visible, c.postal_rows) << c.deliveryKind;
        EXPECT_EQ(form->find("allMc/panelShort")->visible, !c.postal_rows) << c.deliveryKind;
        f.t.frames(6); // 0.2 s of the eased half second
        EXPECT_NEAR(form->x, 720 * 0.36, 1e-9) << c.deliveryKind;
        EXPECT_NEAR(prize_view->x, 360 - 720 * 0.64, 1e-9) << c.deliveryKind;
        f.t.frames(9);
        EXPECT_DOUBLE_EQ(form->x, 0) << c.deliveryKind;
        EXPECT_EQ(prize_view->parent(), nullptr) << c.deliveryKind << ": the prize view went";
        EXPECT_DOUBLE_EQ(prize_view->x, -360) << c.deliveryKind;
    }
}

TEST(ClaimFormView, EachFieldShowsItsHintUntilTypedIntoAndAgainInGreyOnceEmptied)
{
    Forms f;
    sp::Container* form = f.open("2");
    char const* const hints[] = { "收货人姓名", "手机号码", "电子邮箱", "邮政编码", "省、市、区、街道详细地址" };
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(Forms::field(*form, n)->text(), hints[n]) << n;

    sp::TextField* mail = Forms::field(*form, 2);
    f.fill(*form, 2, "a");
    EXPECT_EQ(mail->text(), "a");
    EXPECT_EQ(mail->color.r, 0x23);
    EXPECT_EQ(mail->color.g, 0xCB);
    EXPECT_EQ(mail->color.b, 0xF2);
    f.type("b");
    EXPECT_EQ(mail->text(), "ab") << "only the first character replaces the hint";
    f.backspace();
    f.backspace();
    EXPECT_EQ(mail->text(), "电子邮箱");
    EXPECT_EQ(mail->color.r, 0x7F);
    EXPECT_EQ(mail->color.g, 0x87);
    EXPECT_EQ(mail->color.b, 0x9E);
    f.type("c");
    EXPECT_EQ(mail->text(), "c") << "the hint shown again gives way too";

    // A second form takes the entries: the first one's fields no longer change them.
    auto old = form->shared_from_this();
    sp::Container* second = f.open("2");
    ASSERT_NE(second, form);
    sp::TextField* old_name = Forms::field(*form, 0);
    sp::TextField* name = Forms::field(*second, 0);
    sp::Color const hint_colour = name->color;
    old_name->on_input.emit();
    old_name->set_text("");
    old_name->on_change.emit();
    EXPECT_EQ(old_name->text(), "") << "the old field's hint does not come back";
    EXPECT_EQ(name->text(), "收货人姓名");
    EXPECT_EQ(name->color.r, hint_colour.r);
    EXPECT_EQ(name->color.b, hint_colour.b);
    f.fill(*second, 0, "李");
    EXPECT_EQ(Forms::field(*second, 0)->text(), "李");
}

TEST(ClaimFormView, TheSubmitShowsAProblemOnItsRowOrHandsOnTheClaimsAddressModeAndEmail)
{
    constexpr char const* base = "http://content.test/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=7"
                                 "&sendPrize.userIdentifying=";
    {
        Forms f;
        sp::Container* form = f.open("1");
        f.tap(*form->find("allMc/btn1"));
        EXPECT_EQ(Forms::field(*form, 5)->text(), "请输入收货人姓名");
        EXPECT_TRUE(Forms::marked(*form, 0));
        EXPECT_FALSE(Forms::marked(*form, 1));
        auto* label = dynamic_cast<sp::TextField*>(form->find("allMc/m0/label"));
        EXPECT_EQ(label->color.r, 0xFF);
        EXPECT_EQ(label->color.g, 0x7A);
        EXPECT_EQ(label->color.b, 0x8A);
        EXPECT_TRUE(f.submitted.empty());

        f.fill(*form, 0, "张三");
        f.fill(*form, 1, "13");
        f.fill(*form, 2, "li@mail.cn");
        f.tap(*form->find("allMc/btn1"));
        EXPECT_EQ(Forms::field(*form, 5)->text(), "请输入正确的手机号码");
        EXPECT_FALSE(Forms::marked(*form, 0));
        EXPECT_TRUE(Forms::marked(*form, 1));
        EXPECT_EQ(label->color.r, 0xB8);
        EXPECT_EQ(f.t.stage().focus(), Forms::field(*form, 1)) << "typing goes to the reported row";
        EXPECT_TRUE(f.submitted.empty());

        f.type("8-1234-5678");
        f.tap(*form->find("allMc/btn1"));
        EXPECT_EQ(Forms::field(*form, 5)->text(), "");
        for (int n = 0; n < 5; ++n)
            EXPECT_FALSE(Forms::marked(*form, n)) << n;
        ASSERT_EQ(f.submitted.size(), 1u);
        EXPECT_EQ(f.submitted[0].url,
            base + f.host->imei
                + "&sendPrize.receiver=%E5%BC%A0%E4%B8%89&sendPrize.receiverEmail=li%40mail.cn"
                  "&sendPrize.contact=13812345678");
        EXPECT_EQ(f.submitted[0].mode, 1u);
        EXPECT_EQ(f.submitted[0].email, "li@mail.cn");
    }
    {
        Forms f;
        sp::Container* form = f.open("2");
        f.fill(*form, 0, "张三");
        f.fill(*form, 1, "13812345678");
        f.fill(*form, 2, "li@mail.cn");
        f.fill(*form, 3, "10008");
        f.tap(*form->find("allMc/btn1"));
        EXPECT_EQ(Forms::field(*form, 5)->text(), "请输入正确的邮政编码");
        EXPECT_TRUE(Forms::marked(*form, 3));
        EXPECT_TRUE(f.submitted.empty());
        f.type("0");
        // An address emptied shows its hint again, which is then checked as text.
        f.fill(*form, 4, "北");
        f.backspace();
        f.tap(*form->find("allMc/btn1"));
        EXPECT_EQ(Forms::field(*form, 5)->text(), "收货地址包含非法字符");
        EXPECT_TRUE(Forms::marked(*form, 4));
        EXPECT_TRUE(f.submitted.empty());
        f.type("北京");
        f.tap(*form->find("allMc/btn1"));
        ASSERT_EQ(f.submitted.size(), 1u);
        EXPECT_EQ(f.submitted[0].url,
            base + f.host->imei
                + "&sendPrize.receiver=%E5%BC%A0%E4%B8%89&sendPrize.receiverEmail=li%40mail.cn"
                  "&sendPrize.address=%E5%8C%97%E4%BA%AC&sendPrize.contact=13812345678&sendPrize.postcode=100080");
        EXPECT_EQ(f.submitted[0].mode, 0u);
    }
}

TEST(ClaimFormView, TheBackButtonLeavesOnceEndsTheWaitAndTheFocusAndBringsThePanelBackAfterTheSlide)
{
    Forms f;
    sp::Container* form = f.open("2");
    auto keep = form->shared_from_this();
    // The dimming would take a tap: the button's click comes straight.
    f.wait->loading_tip();
    f.wait->show_dimming();
    auto* back = form->child_by_name("btn0");
    back->on_click.emit(sp::PointerEvent {});
    back->on_click.emit(sp::PointerEvent {});
    EXPECT_EQ(f.left, 1);
    EXPECT_EQ(f.host->tipContainer.num_children(), 0u);
    EXPECT_FALSE(f.host->masker.visible);
    EXPECT_EQ(f.t.stage().focus(), nullptr);
    form->find("allMc/btn1")->on_click.emit(sp::PointerEvent {});
    EXPECT_EQ(Forms::field(*form, 5)->text(), "") << "the submit no longer checks";
    f.t.frames(15); // 0.5 s
    EXPECT_DOUBLE_EQ(form->x, -360);
    EXPECT_EQ(form->parent(), nullptr);
    EXPECT_DOUBLE_EQ(f.panel->scale_x, 0.01);
    f.t.frames(6);
    EXPECT_NEAR(f.panel->scale_x, 0.01 + 0.99 * 0.64, 1e-9);
    f.t.frames(9);
    EXPECT_DOUBLE_EQ(f.panel->scale_x, 1);
    EXPECT_TRUE(f.panel->visible);
    EXPECT_TRUE(f.submitted.empty());
}

TEST(ClaimFormView, TheBodyScrollsOnlyAsFarAsItsLastShownRowAndAnyReleaseEndsTheDrag)
{
    // Where the whole body is on the screen nothing scrolls; on a 1080x1500
    // stage the full form's panel reaches y = 1530 (885 + 645), so the body
    // goes up 30 px and no further. The press is on the body's panel.
    struct Case {
        char const* name;
        int width, height;
        char const* deliveryKind;
        double press_x, press_y;
        double lowest;
    };
    constexpr Case cases[] = {
        { "720x1280 full", 720, 1280, "2", 360, 1000, 0 },
        { "720x1280 short", 720, 1280, "1", 360, 680, 0 },
        { "480x800 full", 480, 800, "2", 240, 660, 0 },
        { "480x800 short", 480, 800, "1", 240, 440, 0 },
        { "720x1200 full", 720, 1200, "2", 360, 1000, 0 },
        { "1080x1500 full", 1080, 1500, "2", 540, 1480, -30 },
        { "1080x1500 short", 1080, 1500, "1", 540, 1000, 0 },
    };
    for (Case const& c : cases) {
        Forms f({ .width = c.width, .height = c.height });
        sp::Container* form = f.open(c.deliveryKind);
        ASSERT_TRUE(form) << c.name;
        auto* body = form->child_by_name("allMc");
        f.t.press(c.press_x, c.press_y);
        f.t.move(c.press_x, c.press_y - 300);
        f.t.move(c.press_x, c.press_y - 600);
        f.t.release(c.press_x, c.press_y - 600);
        EXPECT_DOUBLE_EQ(body->y, c.lowest) << c.name;
        EXPECT_DOUBLE_EQ(body->x, 0) << c.name;
        EXPECT_EQ(f.t.stage().dragged(), nullptr) << c.name;
        // Back down: never below its resting place.
        f.t.press(c.press_x, 300);
        f.t.move(c.press_x, 900);
        f.t.release(c.press_x, 900);
        EXPECT_DOUBLE_EQ(body->y, 0) << c.name;
    }
}

TEST(ClaimFormView, AReleaseOffTheBodyEndsItsDrag)
{
    Forms f({ .width = 1080, .height = 1500 });
    sp::Container* form = f.open("2");
    auto* body = form->child_by_name("allMc");
    f.t.press(540, 1480);
    f.t.move(540, 1470);
    EXPECT_DOUBLE_EQ(body->y, -10);
    EXPECT_EQ(f.t.stage().dragged(), body);
    f.t.release(1070, 1475); // right of the panel, on the form's sky
    EXPECT_DOUBLE_EQ(body->y, -5);
    EXPECT_EQ(f.t.stage().dragged(), nullptr);
    f.t.move(540, 1450); // no press: nothing scrolls
    EXPECT_DOUBLE_EQ(body->y, -5);
}

TEST(ClaimFormKeyboard, TheFocusedFieldSitsAboveTheEmulatedKeyboardAndTheRangeGrowsByItsInset)
{
    // The emulated keyboard covers 40 % of the screen while a field has the
    // focus; a field is kept 2 % of the screen's height above it and below
    // the header band (150 px on 720x1280, 100 on 480x800). The full form's
    // panel reaches y = 1020 (720x1280) and 680.000143 (480x800).
    struct Case {
        char const* name;
        int width, height;
        double keyboard; // stage pixels covered
        double address_y; // the body once the address field has the focus
        double address_bottom; // that field's bottom edge then: the keyboard's top less the margin
        double name_y; // the body once the focus is back on the name field
        double lowest; // the body dragged up as far as it goes
        double press_x, press_y; // a press on the body's panel, clear of the fields
    };
    constexpr Case cases[] = {
        { "720x1280", 720, 1280, 512, -95.6, 742.4, -68.4, -277.6, 60, 700 },
        // The 480x800 layout's rows stand at six decimals (m4 at 446.666667).
        { "480x800", 480, 800, 320, -94.666667, 464, -46.666667, -216.000143, 40, 440 },
    };
    for (Case const& c : cases) {
        Forms f({ .width = c.width, .height = c.height, .emulated_keyboard_share = 0.4 });
        sp::Container* form = f.open("2");
        ASSERT_TRUE(form) << c.name;
        auto* body = form->child_by_name("allMc");
        auto& stage = f.t.stage();
        // The name field at the top has the focus: the keyboard shows, nothing moves.
        EXPECT_DOUBLE_EQ(stage.keyboard_inset(), c.keyboard) << c.name;
        EXPECT_DOUBLE_EQ(body->y, 0) << c.name;

        // A tap on the address field in the lower half: it moves up at once,
        // on the frame of the press.
        sp::Rect address = Forms::field(*form, 4)->bounds_in(nullptr);
        sp::Point at = stage.stage_to_device().apply(sp::Point { address.x + 10, address.y + 10 });
        f.t.press(at.x, at.y);
        EXPECT_EQ(stage.focus(), Forms::field(*form, 4)) << c.name;
        EXPECT_NEAR(body->y, c.address_y, 1e-6) << c.name;
        EXPECT_NEAR(Forms::field(*form, 4)->bounds_in(nullptr).bottom(), c.address_bottom, 1e-6) << c.name;
        f.t.release(at.x, at.y);
        EXPECT_NEAR(body->y, c.address_y, 1e-6) << c.name;

        // The focus moves on: to the postcode, which is in view (nothing
        // moves), then back to the name, now under the header, which comes down.
        stage.set_focus(Forms::field(*form, 3));
        f.t.frames(1);
        EXPECT_NEAR(body->y, c.address_y, 1e-6) << c.name;
        stage.set_focus(Forms::field(*form, 0));
        f.t.frames(1);
        EXPECT_NEAR(body->y, c.name_y, 1e-6) << c.name;
        EXPECT_DOUBLE_EQ(stage.keyboard_inset(), c.keyboard) << c.name;

        // Every row and the submit button can be dragged up above the keyboard.
        f.t.press(c.press_x, c.press_y);
        EXPECT_EQ(stage.dragged(), body) << c.name;
        f.t.move(c.press_x, c.press_y - 300);
        f.t.move(c.press_x, c.press_y - 700);
        f.t.release(c.press_x, c.press_y - 700);
        EXPECT_NEAR(body->y, c.lowest, 1e-6) << c.name;

        // The keyboard goes with the focus: the body is back in its normal
        // range, where nothing scrolls, on that frame.
        stage.set_focus(nullptr);
        f.t.frames(1);
        EXPECT_DOUBLE_EQ(stage.keyboard_inset(), 0) << c.name;
        EXPECT_DOUBLE_EQ(body->y, 0) << c.name;
        f.t.press(c.press_x, c.press_y);
        f.t.move(c.press_x, c.press_y - 300);
        f.t.release(c.press_x, c.press_y - 300);
        EXPECT_DOUBLE_EQ(body->y, 0) << c.name;
    }
}

TEST(ClaimFormKeyboard, NextWalksTheShownRowsInOrderAndDoneOnTheLastClosesTheKeyboard)
{
    struct Case {
        char const* deliveryKind;
        std::vector<int> rows; // the rows "next" walks through, the last one "done"
    };
    Case const cases[] = { { "2", { 0, 1, 2, 3, 4 } }, { "1", { 0, 1, 2 } } };
    for (Case const& c : cases) {
        Forms f({ .width = 720, .height = 1280, .emulated_keyboard_share = 0.4 });
        sp::Container* form = f.open(c.deliveryKind);
        ASSERT_TRUE(form) << c.deliveryKind;
        auto& stage = f.t.stage();
        auto* body = form->child_by_name("allMc");
        // Every shown row but the last reads "next"; hidden rows keep the default.
        for (int row = 0; row < 5; ++row) {
            bool const next = row < c.rows.back();
            EXPECT_EQ(Forms::field(*form, row)->enter_key, next ? sp::EnterKey::Next : sp::EnterKey::Done)
                << c.deliveryKind << " m" << row;
        }
        for (std::size_t i = 0; i + 1 < c.rows.size(); ++i) {
            ASSERT_EQ(stage.focus(), Forms::field(*form, c.rows[i])) << c.deliveryKind << " step " << i;
            f.t.rt().queue_input({ sp::InputEvent::Kind::Enter, {}, {} });
            f.t.frames(1);
            EXPECT_EQ(stage.focus(), Forms::field(*form, c.rows[i + 1])) << c.deliveryKind << " step " << i;
        }
        // What is typed now goes to the row "next" reached.
        f.type("100080");
        EXPECT_EQ(Forms::field(*form, c.rows.back())->text(), "100080") << c.deliveryKind;
        // The full claim's address row was brought up above the keyboard, as a tap on it does.
        EXPECT_NEAR(body->y, c.rows.size() == 5 ? -95.6 : 0, 1e-6) << c.deliveryKind;
        EXPECT_DOUBLE_EQ(stage.keyboard_inset(), 512) << c.deliveryKind;

        // "done" on the last row: the focus and the keyboard go on that
        // frame, the body is back at rest and typing goes nowhere.
        f.t.rt().queue_input({ sp::InputEvent::Kind::Enter, {}, {} });
        f.t.frames(1);
        EXPECT_EQ(stage.focus(), nullptr) << c.deliveryKind;
        EXPECT_DOUBLE_EQ(stage.keyboard_inset(), 0) << c.deliveryKind;
        EXPECT_DOUBLE_EQ(body->y, 0) << c.deliveryKind;
        f.type("1");
        EXPECT_EQ(Forms::field(*form, c.rows.back())->text(), "100080") << c.deliveryKind;
        // A tap on a row gives the keyboard back to it.
        f.tap(*Forms::field(*form, 1));
        EXPECT_EQ(stage.focus(), Forms::field(*form, 1)) << c.deliveryKind;
    }
}

TEST(ClaimFormKeyboard, AReportedRowsLabelSaysTheProblemAboveTheKeyboardAndAPassingSubmitClosesTheKeyboard)
{
    struct Case {
        char const* name;
        int width, height;
        double keyboard_top; // stage y of the keyboard's top edge
    };
    constexpr Case cases[] = { { "720x1280", 720, 1280, 768 }, { "480x800", 480, 800, 480 } };
    for (Case const& c : cases) {
        Forms f({ .width = c.width, .height = c.height, .emulated_keyboard_share = 0.4 });
        sp::Container* form = f.open("2");
        ASSERT_TRUE(form) << c.name;
        auto& stage = f.t.stage();
        auto label = [form](int row) {
            return dynamic_cast<sp::TextField*>(form->find("allMc/m" + std::to_string(row) + "/label"));
        };
        stage.set_focus(nullptr); // the keyboard goes and the submit button shows
        f.t.frames(1);
        f.tap(*form->find("allMc/btn1"));
        // The name row took the focus and the keyboard came: the message line
        // is under the keyboard, the name row's label above it says the problem.
        EXPECT_EQ(stage.focus(), Forms::field(*form, 0)) << c.name;
        EXPECT_DOUBLE_EQ(stage.keyboard_inset(), c.height - c.keyboard_top) << c.name;
        EXPECT_EQ(Forms::field(*form, 5)->text(), "请输入收货人姓名") << c.name;
        EXPECT_GT(Forms::field(*form, 5)->bounds_in(nullptr).y, c.keyboard_top) << c.name;
        EXPECT_EQ(label(0)->text(), "请输入收货人姓名") << c.name;
        EXPECT_LT(label(0)->bounds_in(nullptr).bottom(), c.keyboard_top) << c.name;
        EXPECT_EQ(label(1)->text(), "手机号码") << c.name;

        // The next check reports another row: the name row's label is its own again.
        f.type("张三");
        f.fill(*form, 1, "12345678901");
        f.fill(*form, 2, "li@mail.cn");
        f.fill(*form, 3, "100080");
        f.fill(*form, 4, "北京");
        f.tap(*form->find("allMc/btn1"));
        EXPECT_EQ(label(0)->text(), "收货人") << c.name;
        EXPECT_EQ(label(1)->text(), "请输入正确的手机号码") << c.name;
        EXPECT_EQ(label(1)->color.r, 0xFF) << c.name;
        EXPECT_EQ(stage.focus(), Forms::field(*form, 1)) << c.name;
        EXPECT_TRUE(f.submitted.empty()) << c.name;

        // A check that passes gives every row its own label back, and the
        // focus goes with the keyboard, which would hide the request's dialogs.
        for (int i = 0; i < 11; ++i)
            f.backspace();
        f.type("13812345678");
        f.tap(*form->find("allMc/btn1"));
        EXPECT_EQ(f.submitted.size(), 1u) << c.name;
        EXPECT_EQ(stage.focus(), nullptr) << c.name;
        EXPECT_DOUBLE_EQ(stage.keyboard_inset(), 0) << c.name;
        char const* const own[] = { "收货人", "手机号码", "电子邮箱", "邮政编码", "收货地址" };
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(label(n)->text(), own[n]) << c.name << " m" << n;
    }
}

TEST(ClaimFormKeyboard, FollowsTheKeyboardTheDeviceReportsAsItComesChangesAndGoes)
{
    // 720x1280, no emulation: the device sets the inset (as the web page does
    // from its visual viewport). The address field's bottom edge is at 838
    // with the body at rest; the margin is 25.6.
    Forms f;
    sp::Container* form = f.open("2");
    auto* body = form->child_by_name("allMc");
    auto& stage = f.t.stage();
    f.tap(*Forms::field(*form, 4));
    EXPECT_DOUBLE_EQ(body->y, 0); // no keyboard yet
    stage.set_keyboard_inset(400); // its top at 880: the field is clear of it
    EXPECT_DOUBLE_EQ(body->y, 0);
    stage.set_keyboard_inset(500); // its top at 780
    EXPECT_NEAR(body->y, 780 - 25.6 - 838, 1e-9);
    // A lower keyboard: the field stays where it is, but the range shrinks
    // to the panel's bottom (1020) above the keyboard's top (980) less the margin.
    stage.set_keyboard_inset(300);
    EXPECT_NEAR(body->y, 980 - 25.6 - 1020, 1e-9);
    stage.set_keyboard_inset(0);
    EXPECT_DOUBLE_EQ(body->y, 0);
    // Gone with the form: a keyboard after the back button moves nothing.
    f.tap(*form->child_by_name("btn0"));
    stage.set_keyboard_inset(600);
    EXPECT_DOUBLE_EQ(body->y, 0);
}

} // namespace
} // namespace starpick
