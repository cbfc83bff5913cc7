// The two detail views a filled slot opens: the prize view ("detailed0") and
// the content view ("detailed1"), their pictures, their drag-scrolling, the
// discard with its question, and the prize view's claim button.

#include "main/detail_view.h"

#include "base/assert.h"
#include "base/text.h"
#include "host/host.h"
#include "main/request_wait.h"
#include "platform/assets/picture_loader.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/urls.h"
#include "ui/dialogs.h"

#include <algorithm>

namespace starpick {

namespace {

constexpr double open_seconds = 0.5;
constexpr double discard_seconds = 0.2;
constexpr double small_scale = 0.01;
constexpr double text_below_picture = 50;
constexpr char const* give_up_text = "确定放弃这个奖品吗？";

// The prize's picture field: an address to load, unless it is empty or "0"
// (the value the server's records use for "no picture").
bool has_picture(std::string_view picture)
{
    std::string_view address = sp::trimmed(picture);
    return !address.empty() && address != "0";
}

// Takes every handler of the views off an object.
void detach_from(sp::DisplayObject* object, sp::ListenerKey key)
{
    if (!object)
        return;
    object->on_press.remove(key);
    object->on_click.remove(key);
    object->on_release.remove(key);
}

} // namespace

DetailView::DetailView(sp::Runtime& runtime, sp::DisplayObject& owner, RequestWait& wait)
    : m_runtime(runtime)
    , m_owner(owner)
    , m_wait(wait)
{
}

void DetailView::attach(sp::Container& holder, sp::Container& panel, double width, double height, Actions actions)
{
    m_holder = &holder;
    m_panel = &panel;
    m_width = width;
    m_height = height;
    m_actions = std::move(actions);
}

Host& DetailView::host() const
{
    Host* h = host_of(m_runtime);
    SP_ASSERT(h);
    return *h;
}

void DetailView::cancel_all()
{
    for (sp::RequestId id : m_open)
        m_runtime.services().http->cancel(id);
    m_open.clear();
}

// --- Opening -----------------------------------------------------------------

std::shared_ptr<sp::Clip> DetailView::make_view(std::string const& clip, char const* name)
{
    auto view = create_profile_clip(host(), clip);
    if (!view)
        return nullptr;
    view->name = name;
    view->x = m_width / 2.0;
    view->y = m_height / 2.0;
    view->set_scale(small_scale);
    view->alpha = 0;
    if (auto* bar = view->child_by_name("bar"))
        bar->visible = false;
    if (auto* backdrop = view->child_by_name("bg")) {
        backdrop->alpha = 0;
        backdrop->visible = false;
    }
    return view;
}

void DetailView::open_view(std::shared_ptr<sp::Clip> const& view)
{
    m_holder->add_child(view);
    m_runtime.tweens().to(*view, open_seconds, sp::TweenSpec().alpha(1).scale(1));
    if (auto* backdrop = view->child_by_name("bg"))
        m_runtime.tweens().to(*backdrop, open_seconds, sp::TweenSpec().auto_alpha(1));
}

void DetailView::open_prize(Record prize)
{
    auto view = make_view("main/Detailed0", "detailed0");
    if (!view)
        return;
    auto* infoMc = view->child_as<sp::Container>("infoMc");
    if (infoMc) {
        if (auto* txt0 = infoMc->child_as<sp::TextField>("txt0"))
            txt0->set_text(std::string(prize::text(prize)));
        auto* picContainer = infoMc->child_as<sp::Container>("picContainer");
        if (picContainer && has_picture(prize::picture(prize)))
            load_picture(*picContainer, std::string(prize::picture(prize)));
    }
    // The prize's fanfare plays whatever the sound setting says.
    host().createSound("winning.mp3");
    open_view(view);
    auto* window = view->child_by_name("masker");
    attach_handlers(*view, std::move(prize), window ? window->x : 0);
}

void DetailView::open_content(Record item)
{
    auto view = make_view("main/Detailed1", "detailed1");
    if (!view)
        return;
    if (auto* infoMc = view->child_as<sp::Container>("infoMc")) {
        infoMc->x = 0;
        auto* picContainer = infoMc->child_as<sp::Container>("picContainer");
        if (picContainer) {
            picContainer->x = 0;
            picContainer->y = 0;
        }
        auto* txt0 = infoMc->child_as<sp::TextField>("txt0");
        if (txt0) {
            txt0->x = -txt0->width() / 2;
            txt0->set_text(std::string(content::text(item)));
        }
        auto path = content::picturePath(item);
        if (path && picContainer)
            load_picture(*picContainer, host().serverBase() + std::string(*path));
        else if (txt0)
            txt0->y = 0;
    }
    open_view(view);
    attach_handlers(*view, std::move(item), 0);
}

// --- Pictures ----------------------------------------------------------------

void DetailView::load_picture(sp::Container& container, std::string const& url)
{
    Host& h = host();
    h.loadModule(container, "loader1" + h.Prefix, 1);
    // The loader's load was posted before this request went out, so it is
    // always placed before the picture arrives; the picture then replaces it.
    std::weak_ptr<sp::DisplayObject> target = container.weak_from_this();
    auto id = std::make_shared<sp::RequestId>(0);
    *id = sp::load_picture(m_runtime.services().http, url,
        sp::guarded(&m_owner, [this, target, id](sp::Result<std::shared_ptr<sp::Image const>> image) {
            std::erase(m_open, *id);
            auto alive = target.lock();
            if (!alive)
                return;
            if (!image) {
                // A picture that fails leaves the loader showing, and says nothing.
                m_runtime.debug("main: " + image.error().message);
                return;
            }
            auto& box = static_cast<sp::Container&>(*alive);
            auto picture = std::make_shared<sp::Picture>(*image);
            // The screen's width, the aspect ratio kept.
            double width = (*image)->width();
            if (width > 0) {
                picture->scale_x = m_width / width;
                picture->scale_y = m_width / width;
            }
            picture->x = -(m_width / 2.0);
            box.remove_children();
            box.add_child(picture);
            if (auto* infoMc = box.parent()) {
                if (auto* txt0 = infoMc->child_as<sp::TextField>("txt0"))
                    txt0->y = box.y + box.height() + text_below_picture;
            }
        }));
    if (*id != 0)
        m_open.push_back(*id);
}

// --- Scrolling, discarding, claiming --------------------------------------------

void DetailView::attach_handlers(sp::Container& view, Record record, double fixedX)
{
    sp::ListenerKey key = sp::key_of(this);
    auto* infoMc = view.child_by_name("infoMc");
    auto* window = view.child_by_name("masker");
    if (infoMc && window) {
        infoMc->on_press.add(key, sp::guarded(&m_owner, [this, infoMc, window, fixedX](sp::PointerEvent const&) {
            double content = infoMc->height();
            double shown = window->height();
            if (content <= shown)
                return;
            // y from the content's bottom at the window's bottom up to the window's top.
            double top = window->y;
            double lowest = top + shown - content;
            m_runtime.stage().start_drag(*infoMc, sp::Rect { fixedX, lowest, 0, top - lowest });
            auto& stage = m_runtime.stage();
            stage.on_release.add(sp::key_of(infoMc), sp::guarded(&m_owner, [this, infoMc](sp::PointerEvent const&) {
                auto& s = m_runtime.stage();
                if (s.dragged() == infoMc)
                    s.stop_drag();
                s.on_release.remove(sp::key_of(infoMc));
            }));
        }));
    }
    std::weak_ptr<sp::DisplayObject> weak_view = view.weak_from_this();
    if (auto* back = view.child_by_name("backBtn")) {
        back->on_click.add(key, sp::guarded(&m_owner, [this, weak_view](sp::PointerEvent const&) {
            if (auto alive = weak_view.lock())
                shrink_away(static_cast<sp::Container&>(*alive));
        }));
    }
    if (auto* btn0 = view.child_by_name("btn0")) {
        btn0->on_click.add(key, sp::guarded(&m_owner, [this, weak_view, record](sp::PointerEvent const&) {
            if (auto alive = weak_view.lock())
                discard(static_cast<sp::Container&>(*alive), record);
        }));
    }
    if (auto* btn1 = view.child_by_name("btn1")) {
        btn1->on_click.add(key, sp::guarded(&m_owner, [this, weak_view, record](sp::PointerEvent const&) {
            auto keep = record; // the handler goes with its own removal
            // The claim acts once, and the sliding view takes no discard or drag.
            if (auto alive = weak_view.lock())
                detach_handlers(static_cast<sp::Container&>(*alive));
            m_actions.claim(std::move(keep));
        }));
    }
}

void DetailView::detach_handlers(sp::Container& view)
{
    sp::ListenerKey key = sp::key_of(this);
    detach_from(view.child_by_name("backBtn"), key);
    detach_from(view.child_by_name("btn0"), key);
    detach_from(view.child_by_name("btn1"), key);
    if (auto* infoMc = view.child_by_name("infoMc")) {
        detach_from(infoMc, key);
        auto& stage = m_runtime.stage();
        if (stage.dragged() == infoMc)
            stage.stop_drag();
        stage.on_release.remove(sp::key_of(infoMc));
    }
}

void DetailView::discard(sp::Container& view, Record const& record)
{
    if (kind_of(record) != RecordKind::Prize)
        return discard_now(view, record);
    // A prize is worth something and its loss is for good: ask once.
    std::weak_ptr<sp::DisplayObject> weak_view = view.weak_from_this();
    confirm(give_up_text, [this, weak_view, record] {
        if (auto alive = weak_view.lock())
            discard_now(static_cast<sp::Container&>(*alive), record);
    });
}

void DetailView::shrink_away(sp::Container& view)
{
    detach_handlers(view);
    std::weak_ptr<sp::DisplayObject> weak_view = view.weak_from_this();
    m_runtime.tweens().to(
        view, discard_seconds, sp::TweenSpec().scale(small_scale).auto_alpha(0).on_complete([weak_view] {
            if (auto alive = weak_view.lock())
                alive->remove_from_parent();
        }));
    m_runtime.tweens().to(*m_panel, discard_seconds, sp::TweenSpec().scale(1).auto_alpha(1).delay(discard_seconds));
}

void DetailView::discard_now(sp::Container& view, Record const& record)
{
    shrink_away(view);
    Host& h = host();
    std::string r = fraction_text(m_runtime.random().next());
    if (kind_of(record) == RecordKind::Prize)
        m_actions.remove(urls::delPrizeInfoById(h.serverBase(), prize::id(record), h.imei, r));
    else
        m_actions.remove(urls::delAdvInfoById(h.serverBase(), content::id(record), h.imei, r));
}

// --- The question before a prize is given up -----------------------------------

void DetailView::confirm(std::string const& message, std::function<void()> confirmed)
{
    Host& h = host();
    sp::Container& layer = h.tipContainer;
    auto dialog = create_profile_clip(h, "main/ConfirmTip");
    auto* okBtn = dialog ? dialog->child_as<sp::Container>("okBtn") : nullptr;
    auto* cancelBtn = dialog ? dialog->child_as<sp::Container>("cancelBtn") : nullptr;
    if (!okBtn || !cancelBtn) {
        // A package without the question cannot ask it; the action still runs
        // rather than leave the user with no way on.
        m_runtime.debug("main: no confirmation dialog in the package");
        return confirmed();
    }
    m_wait.stop_toast_fade();
    layer.remove_children();
    dialog->name = "confirmTip";
    if (auto* txt0 = dialog->child_as<sp::TextField>("txt0"))
        txt0->set_text(message);
    grow_from_centre(m_runtime, layer, centre_point(h, m_runtime.stage()), 0.1);
    layer.add_child(dialog);
    // The dimming keeps the view below from taking taps while the question shows.
    m_wait.show_dimming();
    // A refresh that waited behind the question follows a cancel; after the
    // confirmation the delete's own refresh stands in for it.
    once_on_click(m_runtime.stage(), *okBtn, sp::guarded(&m_owner, [this, confirmed = std::move(confirmed)] {
        m_wait.remove_first_tip();
        m_wait.answered(RequestWait::Answer::Refreshes);
        confirmed(); // its request keeps the dimming
    }));
    once_on_click(m_runtime.stage(), *cancelBtn, sp::guarded(&m_owner, [this] {
        m_wait.remove_first_tip();
        m_wait.hide_dimming();
        m_wait.answered(RequestWait::Answer::Done);
    }));
}

} // namespace starpick
