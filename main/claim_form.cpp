// The claim form ("importation"): the delivery details of a prize, the grey
// hints of its empty fields, the checks on submit, the claim's address, the
// body's drag and the back button.

#include "main/claim_form.h"

#include "base/assert.h"
#include "host/host.h"
#include "main/claim_checks.h"
#include "main/request_wait.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/urls.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <vector>

namespace starpick {

namespace {

constexpr double slide_seconds = 0.5;
// The gap kept between a focused field and the on-screen keyboard's top edge
// (and the form's header band above), as a share of the screen's height.
constexpr double keyboard_margin_share = 0.02;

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

// The bottom of what the body shows, in its own space: its visible children
// only, so the hidden postal rows and the full panel of a short claim do not count.
double shown_bottom(sp::Container const& body)
{
    double bottom = 0;
    for (auto const& child : body.children()) {
        if (!child->visible)
            continue;
        sp::Rect b = child->bounds_in_parent();
        if (b.w > 0 || b.h > 0)
            bottom = std::max(bottom, b.bottom());
    }
    return bottom;
}

} // namespace

ClaimForm::ClaimForm(sp::Runtime& runtime, sp::DisplayObject& owner, RequestWait& wait)
    : m_runtime(runtime)
    , m_owner(owner)
    , m_wait(wait)
{
}

void ClaimForm::attach(sp::Container& holder, sp::Container& panel, double width, double height, Actions actions)
{
    m_holder = &holder;
    m_panel = &panel;
    m_width = width;
    m_height = height;
    m_actions = std::move(actions);
}

Host& ClaimForm::host() const
{
    Host* h = host_of(m_runtime);
    SP_ASSERT(h);
    return *h;
}

void ClaimForm::open(Record prize)
{
    if (auto* detail = m_holder->child_by_name("detailed0")) {
        std::weak_ptr<sp::DisplayObject> weak = detail->weak_from_this();
        m_runtime.tweens().to(*detail, slide_seconds, sp::TweenSpec().x(-detail->width() / 2).on_complete([weak] {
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
    form->x = m_width;
    form->y = 0;
    if (!full)
        close_up_postal_rows(*form);
    m_runtime.tweens().to(*form, slide_seconds, sp::TweenSpec().x((m_width - form->width()) / 2));
    m_holder->add_child(form);

    sp::ListenerKey key = sp::key_of(this);
    std::weak_ptr<sp::DisplayObject> weak_form = form->weak_from_this();
    auto with_form = [weak_form](auto fn) {
        return [weak_form, fn](sp::PointerEvent const&) {
            if (auto alive = weak_form.lock())
                fn(static_cast<sp::Container&>(*alive));
        };
    };
    if (auto* back = form->child_by_name("btn0"))
        back->on_click.add(key, sp::guarded(&m_owner, with_form([this](sp::Container& f) { leave(f); })));
    if (auto* submit = form->find("allMc/btn1"))
        submit->on_click.add(
            key, sp::guarded(&m_owner, with_form([this, prize](sp::Container& f) { submit_claim(f, prize); })));
    if (auto* body = form->child_by_name("allMc")) {
        body->on_press.add(key, sp::guarded(&m_owner, [this, body](sp::PointerEvent const&) {
            double lowest = body_lowest(*body);
            if (lowest >= 0)
                return; // the whole body is on the screen: nothing to scroll
            auto& stage = m_runtime.stage();
            stage.start_drag(*body, sp::Rect { 0, lowest, 0, -lowest });
            // The finger may lift anywhere, on the body or off it: the stage
            // hears every release, and the first one ends the drag.
            stage.on_release.add(sp::key_of(body), sp::guarded(&m_owner, [this, body](sp::PointerEvent const&) {
                auto& s = m_runtime.stage();
                if (s.dragged() == body)
                    s.stop_drag();
                s.on_release.remove(sp::key_of(body));
            }));
        }));
    }
    attach_hints(*form);
    m_form = form;
    // The keyboard comes and goes with the focus; each time, the focused
    // field is kept above it.
    m_runtime.stage().on_keyboard_change.remove(key);
    m_runtime.stage().on_keyboard_change.add(key, sp::guarded(&m_owner, [this] { keep_focus_in_view(); }));
    m_runtime.stage().set_focus(m_fields[0].field);
}

double ClaimForm::usable_bottom() const
{
    double inset = m_runtime.stage().keyboard_inset();
    if (inset <= 0)
        return m_height;
    return m_height - inset - m_height * keyboard_margin_share;
}

void ClaimForm::keep_focus_in_view()
{
    auto form = std::dynamic_pointer_cast<sp::Container>(m_form.lock());
    if (!form || !form->stage())
        return;
    auto* body = form->child_by_name("allMc");
    if (!body)
        return;
    auto& stage = m_runtime.stage();
    double y = body->y;
    sp::TextField* focus = stage.focus();
    bool ours = std::any_of(m_fields.begin(), m_fields.end(), [focus](FormField const& e) { return e.field == focus; });
    if (focus && ours && focus->visible && stage.keyboard_inset() > 0) {
        // The field's edges in stage units, and how far the body must move in
        // the form's space to bring them between the header band (the body
        // scrolls under it) and the keyboard.
        sp::Rect r = focus->bounds_in(nullptr);
        double usable_top = m_height * keyboard_margin_share;
        if (auto* header = form->child_by_name("header"))
            usable_top += header->bounds_in(nullptr).bottom();
        double shift = 0;
        if (r.bottom() > usable_bottom())
            shift = usable_bottom() - r.bottom();
        else if (r.y < usable_top)
            shift = usable_top - r.y;
        double from = form->global_to_local({ 0, 0 }).y;
        double to = form->global_to_local({ 0, shift }).y;
        y += to - from;
    }
    y = std::clamp(y, body_lowest(*body), 0.0);
    if (y == body->y)
        return;
    body->y = y;
    // A drag in progress goes on from here, within the new range.
    if (stage.dragged() == body)
        stage.start_drag(*body, sp::Rect { 0, body_lowest(*body), 0, -body_lowest(*body) });
}

double ClaimForm::body_lowest(sp::DisplayObject& body) const
{
    auto* shown = dynamic_cast<sp::Container*>(&body);
    sp::Container* form = body.parent();
    if (!shown || !form)
        return 0;
    // The usable bottom edge in the form's space, where the body rests at y = 0.
    double screen_bottom = form->global_to_local({ 0, usable_bottom() }).y;
    return std::min(0.0, screen_bottom - shown_bottom(*shown));
}

void ClaimForm::close_up_postal_rows(sp::Container& form)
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

void ClaimForm::mark_problem_row(sp::Container& form, int problem_row, std::string const& message)
{
    for (int n = 0; n < 5; ++n) {
        sp::Container* r = row(form, n);
        if (!r)
            continue;
        bool const marked = n == problem_row;
        if (auto* mark = r->child_by_name("mark"))
            mark->visible = marked;
        if (auto* label = r->child_as<sp::TextField>("label")) {
            label->color = marked ? problem_label_colour : label_colour;
            // The message line sits below the rows, under the on-screen
            // keyboard that the reported row's focus brings: the row's own
            // label says it where the user is looking.
            label->set_text(marked ? message : m_fields[static_cast<std::size_t>(n)].label);
        }
    }
}

void ClaimForm::attach_hints(sp::Container& form)
{
    for (int n = 0; n < 5; ++n) {
        FormField& entry = m_fields[static_cast<std::size_t>(n)];
        entry = FormField {};
        entry.field = field_of(form, n);
        entry.hint = hints[n];
        if (auto* r = row(form, n); r && r->child_as<sp::TextField>("label"))
            entry.label = r->child_as<sp::TextField>("label")->text();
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
        // A field that takes the focus (a tap, the next field, a check's
        // problem row) is brought into view above the keyboard.
        field.on_focus_in.add(key, sp::guarded(&m_owner, [this, &entry, self] {
            if (entry.field == self)
                keep_focus_in_view();
        }));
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
    chain_fields();
}

void ClaimForm::chain_fields()
{
    // The shown fields in row order: a short claim's postal rows are hidden.
    std::vector<sp::TextField*> shown;
    for (FormField const& entry : m_fields) {
        if (entry.field && entry.field->parent() && entry.field->parent()->visible)
            shown.push_back(entry.field);
    }
    sp::ListenerKey key = sp::key_of(this);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        sp::TextField& field = *shown[i];
        bool const last = i + 1 == shown.size();
        // The last field's key ends the typing, which closes the keyboard.
        field.enter_key = last ? sp::EnterKey::Done : sp::EnterKey::Next;
        if (last)
            continue;
        std::weak_ptr<sp::DisplayObject> next = shown[i + 1]->weak_from_this();
        field.on_enter.add(key, sp::guarded(&m_owner, [this, next] {
            if (auto alive = next.lock())
                m_runtime.stage().set_focus(static_cast<sp::TextField*>(alive.get()));
        }));
    }
}

void ClaimForm::submit_claim(sp::Container& form, Record const& prize)
{
    bool full = prize::delivery_of(prize) == DeliveryKind::Full;
    auto text = [this](int n) {
        sp::TextField* f = m_fields[static_cast<std::size_t>(n)].field;
        return f ? f->text() : std::string {};
    };
    auto claim_field = [&](int n) {
        FormField const& e = m_fields[static_cast<std::size_t>(n)];
        return ClaimField { text(n), e.hint, e.firstForm };
    };
    ClaimFields fields { claim_field(0), claim_field(1), claim_field(2), claim_field(3), claim_field(4) };
    ClaimProblem problem = check_claim(fields, full);
    sp::TextField* message = field_of(form, 5);
    if (message)
        message->set_text(problem.message);
    // The row the message is about is framed, its label turns to the warning
    // colour and says the message, and typing goes to it.
    mark_problem_row(form, problem.row, problem.message);
    if (problem.row >= 0) {
        m_runtime.stage().set_focus(m_fields[static_cast<std::size_t>(problem.row)].field);
        return;
    }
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
    std::string url = urls::saveReceiveInfo(h.urlPath, claim, fraction_text(m_runtime.random().next()));
    // The typing is over: the on-screen keyboard goes, so that it covers none
    // of the dialogs the request shows (the loading tip, an error tip's retry).
    m_runtime.stage().set_focus(nullptr);
    m_actions.submit(url, full ? 0 : 1, fields.email.text);
}

void ClaimForm::leave(sp::Container& form)
{
    sp::ListenerKey key = sp::key_of(this);
    if (auto* back = form.child_by_name("btn0"))
        back->on_click.remove(key);
    if (auto* submit = form.find("allMc/btn1"))
        submit->on_click.remove(key);
    host().tipContainer.remove_children();
    m_wait.hide_dimming();
    m_runtime.stage().set_focus(nullptr); // typing goes nowhere once the form leaves
    m_runtime.stage().on_keyboard_change.remove(key);
    m_form.reset();
    std::weak_ptr<sp::DisplayObject> weak = form.weak_from_this();
    m_runtime.tweens().to(
        form, slide_seconds, sp::TweenSpec().x(-form.width() / 2).on_complete(sp::guarded(&m_owner, [this, weak] {
            if (auto alive = weak.lock())
                alive->remove_from_parent();
            m_runtime.tweens().to(*m_panel, slide_seconds, sp::TweenSpec().scale(1).auto_alpha(1));
        })));
    m_actions.left();
}

} // namespace starpick
