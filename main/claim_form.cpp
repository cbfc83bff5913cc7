// The claim form ("importation"): the delivery details of a prize, the grey
// hints of its empty fields, the checks on submit, the claim request and its
// reply, and the back button.

#include "host/host.h"
#include "main/claim_checks.h"
#include "main/main_screen.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/reply_reader.h"
#include "protocol/urls.h"
#include "ui/dialogs.h"

namespace starpick {

namespace {

constexpr double slide_seconds = 0.5;
constexpr double body_top = -550; // the body's highest position, on every profile
constexpr char const* expired_text = "您的奖品已过期！";
constexpr char const* server_fault_text = "服务端异常,请重启程序";

// The rows' hints, by the row's number (m0 to m4).
constexpr char const* hints[5] = { "收货人姓名", "手机号码", "电子邮箱", "邮政编码", "省、市、区、街道详细地址" };
// A hint shown again after the field was emptied (the grey of its first
// form, clearly dimmer than typed text), and typed text.
constexpr sp::Color hint_again_colour = sp::Color::hex(0x7F879E);
constexpr sp::Color typed_colour = sp::Color::hex(0x23CBF2);
// A row's label while a check reports that row, and otherwise.
constexpr sp::Color problem_label_colour = sp::Color::hex(0xFF7A8A);
constexpr sp::Color label_colour = sp::Color::hex(0xB8C4E8);

sp::Container* row(sp::Container& form, int n)
{
    return dynamic_cast<sp::Container*>(form.find("allMc/m" + std::to_string(n)));
}

sp::TextField* field_of(sp::Container& form, int n)
{
    sp::Container* r = row(form, n);
    return r ? r->child_as<sp::TextField>("t") : nullptr;
}

} // namespace

void MainScreen::createImportation(Record prize)
{
    if (auto* detail = subMainContainer->child_by_name("detailed0")) {
        std::weak_ptr<sp::DisplayObject> weak = detail->weak_from_this();
        runtime().tweens().to(*detail, slide_seconds, sp::TweenSpec().x(-detail->width() / 2).on_complete([weak] {
            if (auto alive = weak.lock())
                alive->remove_from_parent();
        }));
    }
    auto form = create_profile_clip(host(), "main/Importation");
    if (!form)
        return;
    form->name = "importation";
    if (auto* mobile = field_of(*form, 1))
        mobile->restrict = "0-9\\-";
    if (auto* postcode = field_of(*form, 3))
        postcode->restrict = "0-9";
    bool full = prize::delivery_of(prize) == DeliveryKind::Full;
    form->x = sw;
    form->y = 0;
    if (!full)
        closeUpPostalRows(*form);
    runtime().tweens().to(*form, slide_seconds, sp::TweenSpec().x((sw - form->width()) / 2));
    subMainContainer->add_child(form);

    sp::ListenerKey key = sp::key_of(this);
    std::weak_ptr<sp::DisplayObject> weak_form = form->weak_from_this();
    auto with_form = [weak_form](auto fn) {
        return [weak_form, fn](sp::PointerEvent const&) {
            if (auto alive = weak_form.lock())
                fn(static_cast<sp::Container&>(*alive));
        };
    };
    if (auto* back = form->child_by_name("btn0"))
        back->on_click.add(key, sp::guarded(this, with_form([this](sp::Container& f) { leaveClaimForm(f); })));
    if (auto* submit = form->find("allMc/btn1"))
        submit->on_click.add(
            key, sp::guarded(this, with_form([this, prize](sp::Container& f) { submitClaim(f, prize); })));
    if (auto* body = form->child_by_name("allMc")) {
        body->on_press.add(key, sp::guarded(this, [this, body](sp::PointerEvent const&) {
            auto& stage = runtime().stage();
            stage.start_drag(*body, sp::Rect { 0, body_top, 0, -body_top });
            // The finger may lift anywhere, on the body or off it: the stage
            // hears every release, and the first one ends the drag.
            stage.on_release.add(sp::key_of(body), sp::guarded(this, [this, body](sp::PointerEvent const&) {
                auto& s = runtime().stage();
                if (s.dragged() == body)
                    s.stop_drag();
                s.on_release.remove(sp::key_of(body));
            }));
        }));
    }
    attachHints(*form);
    runtime().stage().set_focus(m_formFields[0].field);
}

void MainScreen::closeUpPostalRows(sp::Container& form)
{
    sp::Container* postcode = row(form, 3);
    sp::Container* message = row(form, 5);
    if (!postcode || !message)
        return;
    // The message line and the submit button move up into the rows' place, and
    // the shorter panel stands in for the full one.
    double gap = message->y - postcode->y;
    for (int n : { 3, 4 }) {
        if (auto* r = row(form, n))
            r->visible = false;
    }
    message->y -= gap;
    if (auto* submit = form.find("allMc/btn1"))
        submit->y -= gap;
    auto* panel = form.find("allMc/panel");
    auto* short_panel = form.find("allMc/panelShort");
    if (panel && short_panel) {
        panel->visible = false;
        short_panel->visible = true;
    }
}

void MainScreen::markProblemRow(sp::Container& form, int problem_row)
{
    for (int n = 0; n < 5; ++n) {
        sp::Container* r = row(form, n);
        if (!r)
            continue;
        if (auto* mark = r->child_by_name("mark"))
            mark->visible = n == problem_row;
        if (auto* label = r->child_as<sp::TextField>("label"))
            label->color = n == problem_row ? problem_label_colour : label_colour;
    }
}

void MainScreen::attachHints(sp::Container& form)
{
    for (int n = 0; n < 5; ++n) {
        FormField& entry = m_formFields[static_cast<std::size_t>(n)];
        entry = FormField {};
        entry.field = field_of(form, n);
        entry.hint = hints[n];
        if (!entry.field)
            continue;
        sp::TextField& field = *entry.field;
        // The editor's first form stands until the first character is typed.
        field.set_text(entry.hint);
        sp::ListenerKey key = sp::key_of(this);
        // An older form still sliding out keeps its fields; they no longer own the entry.
        sp::TextField* self = &field;
        field.on_input.add(key, [&entry, self] {
            if (entry.field != self || !entry.showsHint)
                return;
            entry.showsHint = false;
            entry.firstForm = false;
            entry.field->set_text("");
        });
        field.on_change.add(key, [&entry, self] {
            if (entry.field != self)
                return;
            sp::TextField& f = *entry.field;
            if (f.text().empty()) {
                f.set_text(entry.hint);
                f.color = hint_again_colour;
                entry.showsHint = true;
            } else {
                f.color = typed_colour;
            }
        });
    }
}

void MainScreen::submitClaim(sp::Container& form, Record const& prize)
{
    bool full = prize::delivery_of(prize) == DeliveryKind::Full;
    auto text = [this](int n) {
        sp::TextField* f = m_formFields[static_cast<std::size_t>(n)].field;
        return f ? f->text() : std::string {};
    };
    auto claim_field = [&](int n) {
        FormField const& e = m_formFields[static_cast<std::size_t>(n)];
        return ClaimField { text(n), e.hint, e.firstForm };
    };
    ClaimFields fields { claim_field(0), claim_field(1), claim_field(2), claim_field(3), claim_field(4) };
    ClaimProblem problem = check_claim(fields, full);
    sp::TextField* message = field_of(form, 5);
    if (message)
        message->set_text(problem.message);
    // The row the message is about is framed, its label turns to the warning
    // colour, and typing goes to it.
    markProblemRow(form, problem.row);
    if (problem.row >= 0) {
        runtime().stage().set_focus(m_formFields[static_cast<std::size_t>(problem.row)].field);
        return;
    }
    userEmail = fields.email.text;
    Host& h = host();
    urls::Claim claim;
    claim.prize_id = prize::id(prize);
    claim.imei = h.imei;
    claim.receiver = fields.name.text;
    claim.email = fields.email.text;
    std::string const contact = phone_digits(fields.mobile.text); // as checked: no spaces or hyphens
    claim.contact = contact;
    claim.delivery = full ? DeliveryKind::Full : DeliveryKind::Short;
    if (full) {
        claim.address = fields.address.text;
        claim.postcode = fields.postcode.text;
    }
    std::string url = urls::saveReceiveInfo(h.urlPath, claim, fraction_text(runtime().random().next()));
    subtimXML(url, full ? 0 : 1);
}

void MainScreen::subtimXML(std::string const& url, unsigned mode)
{
    send(
        url, Wait::Shown, [this, url, mode] { subtimXML(url, mode); },
        [this, mode](std::string const& reply) { claimReply(reply, mode); });
}

void MainScreen::claimReply(std::string const& reply, unsigned mode)
{
    ClaimReply outcome = read_claim(reply);
    switch (outcome.outcome) {
    case ClaimOutcome::Expired:
        createTxtTip0(expired_text);
        return;
    case ClaimOutcome::ServerFault:
        runtime().debug("main: " + outcome.message);
        createTxtTip0(server_fault_text);
        return;
    case ClaimOutcome::Accepted:
        endWait();
        if (mode == 0)
            createTxtTip6(userEmail);
        else
            createTxtTip7();
        return;
    }
}

void MainScreen::leaveClaimForm(sp::Container& form)
{
    sp::ListenerKey key = sp::key_of(this);
    if (auto* back = form.child_by_name("btn0"))
        back->on_click.remove(key);
    if (auto* submit = form.find("allMc/btn1"))
        submit->on_click.remove(key);
    host().tipContainer.remove_children();
    hideDimming();
    runtime().stage().set_focus(nullptr); // typing goes nowhere once the form leaves
    std::weak_ptr<sp::DisplayObject> weak = form.weak_from_this();
    runtime().tweens().to(
        form, slide_seconds, sp::TweenSpec().x(-form.width() / 2).on_complete(sp::guarded(this, [this, weak] {
            if (auto alive = weak.lock())
                alive->remove_from_parent();
            runtime().tweens().to(*starsBtn, slide_seconds, sp::TweenSpec().scale(1).auto_alpha(1));
        })));
    getInfosXML(contentListUrl("all"), 0);
}

} // namespace starpick
