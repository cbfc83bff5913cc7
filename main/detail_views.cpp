// The two detail views a filled slot opens: the prize view ("detailed0") and
// the content view ("detailed1"), their pictures, their drag-scrolling and the
// discard that deletes the record on the server.

#include "base/text.h"
#include "host/host.h"
#include "main/main_screen.h"
#include "platform/assets/picture_loader.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/reply_reader.h"
#include "protocol/urls.h"
#include "ui/dialogs.h"

#include <algorithm>

namespace starpick {

namespace {

constexpr double open_seconds = 0.5;
constexpr double discard_seconds = 0.2;
constexpr double small_scale = 0.01;
constexpr double text_below_picture = 50;
constexpr char const* delete_failed_text = "删除失败！";
constexpr char const* give_up_text = "确定放弃这个奖品吗？";

// The prize's picture field: an address to load, unless it is empty or "0"
// (the value the server's records use for "no picture").
bool has_picture(std::string_view picture)
{
    std::string_view address = sp::trimmed(picture);
    return !address.empty() && address != "0";
}

// Takes every handler of this screen off an object.
void detach_handlers(sp::DisplayObject* object, sp::ListenerKey key)
{
    if (!object)
        return;
    object->on_press.remove(key);
    object->on_click.remove(key);
    object->on_release.remove(key);
}

} // namespace

// --- Opening -----------------------------------------------------------------

std::shared_ptr<sp::Clip> MainScreen::makeDetailView(std::string const& clip, char const* name)
{
    auto view = create_profile_clip(host(), clip);
    if (!view)
        return nullptr;
    view->name = name;
    view->x = sw / 2.0;
    view->y = sh / 2.0;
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

void MainScreen::openDetailView(std::shared_ptr<sp::Clip> const& view)
{
    subMainContainer->add_child(view);
    runtime().tweens().to(*view, open_seconds, sp::TweenSpec().alpha(1).scale(1));
    if (auto* backdrop = view->child_by_name("bg"))
        runtime().tweens().to(*backdrop, open_seconds, sp::TweenSpec().auto_alpha(1));
}

void MainScreen::createDetailed0(Record prize)
{
    auto view = makeDetailView("main/Detailed0", "detailed0");
    if (!view)
        return;
    auto* infoMc = view->child_as<sp::Container>("infoMc");
    if (infoMc) {
        if (auto* txt0 = infoMc->child_as<sp::TextField>("txt0"))
            txt0->set_text(std::string(prize::text(prize)));
        auto* picContainer = infoMc->child_as<sp::Container>("picContainer");
        if (picContainer && has_picture(prize::picture(prize)))
            loadPicture(*picContainer, std::string(prize::picture(prize)));
    }
    // The prize's fanfare plays whatever the sound setting says.
    host().createSound("winning.mp3");
    openDetailView(view);
    auto* window = view->child_by_name("masker");
    attachDetailHandlers(*view, std::move(prize), window ? window->x : 0);
}

void MainScreen::createDetailed1(Record item)
{
    auto view = makeDetailView("main/Detailed1", "detailed1");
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
            loadPicture(*picContainer, host().serverBase() + std::string(*path));
        else if (txt0)
            txt0->y = 0;
    }
    openDetailView(view);
    attachDetailHandlers(*view, std::move(item), 0);
}

// --- Pictures ----------------------------------------------------------------

void MainScreen::loadPicture(sp::Container& container, std::string const& url)
{
    Host& h = host();
    h.loadModule(container, "loader1" + h.Prefix, 1);
    // The loader's load was posted before this request went out, so it is
    // always placed before the picture arrives; the picture then replaces it.
    std::weak_ptr<sp::DisplayObject> target = container.weak_from_this();
    auto id = std::make_shared<sp::RequestId>(0);
    *id = sp::load_picture(runtime().services().http, url,
        sp::guarded(this, [this, target, id](sp::Result<std::shared_ptr<sp::Image const>> image) {
            std::erase(m_open, *id);
            auto alive = target.lock();
            if (!alive)
                return;
            if (!image) {
                // A picture that fails leaves the loader showing, and says nothing.
                runtime().debug("main: " + image.error().message);
                return;
            }
            auto& box = static_cast<sp::Container&>(*alive);
            auto picture = std::make_shared<sp::Picture>(*image);
            // The screen's width, the aspect ratio kept.
            double width = (*image)->width();
            if (width > 0) {
                picture->scale_x = sw / width;
                picture->scale_y = sw / width;
            }
            picture->x = -(sw / 2.0);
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

void MainScreen::attachDetailHandlers(sp::Container& view, Record record, double fixedX)
{
    sp::ListenerKey key = sp::key_of(this);
    auto* infoMc = view.child_by_name("infoMc");
    auto* window = view.child_by_name("masker");
    if (infoMc && window) {
        infoMc->on_press.add(key, sp::guarded(this, [this, infoMc, window, fixedX](sp::PointerEvent const&) {
            double content = infoMc->height();
            double shown = window->height();
            if (content <= shown)
                return;
            // y from the content's bottom at the window's bottom up to the window's top.
            double top = window->y;
            double lowest = top + shown - content;
            runtime().stage().start_drag(*infoMc, sp::Rect { fixedX, lowest, 0, top - lowest });
            auto& stage = runtime().stage();
            stage.on_release.add(sp::key_of(infoMc), sp::guarded(this, [this, infoMc](sp::PointerEvent const&) {
                auto& s = runtime().stage();
                if (s.dragged() == infoMc)
                    s.stop_drag();
                s.on_release.remove(sp::key_of(infoMc));
            }));
        }));
    }
    std::weak_ptr<sp::DisplayObject> weak_view = view.weak_from_this();
    if (auto* btn0 = view.child_by_name("btn0")) {
        btn0->on_click.add(key, sp::guarded(this, [this, weak_view, record](sp::PointerEvent const&) {
            if (auto alive = weak_view.lock())
                discardDetail(static_cast<sp::Container&>(*alive), record);
        }));
    }
    if (auto* btn1 = view.child_by_name("btn1")) {
        btn1->on_click.add(key, sp::guarded(this, [this, weak_view, record](sp::PointerEvent const&) {
            auto keep = record; // the handler goes with its own removal
            // The claim acts once, and the sliding view takes no discard or drag.
            if (auto alive = weak_view.lock())
                detachDetailHandlers(static_cast<sp::Container&>(*alive));
            createImportation(std::move(keep));
        }));
    }
}

void MainScreen::detachDetailHandlers(sp::Container& view)
{
    sp::ListenerKey key = sp::key_of(this);
    detach_handlers(view.child_by_name("btn0"), key);
    detach_handlers(view.child_by_name("btn1"), key);
    if (auto* infoMc = view.child_by_name("infoMc")) {
        detach_handlers(infoMc, key);
        auto& stage = runtime().stage();
        if (stage.dragged() == infoMc)
            stage.stop_drag();
        stage.on_release.remove(sp::key_of(infoMc));
    }
}

void MainScreen::discardDetail(sp::Container& view, Record const& record)
{
    if (kind_of(record) != RecordKind::Prize)
        return discardNow(view, record);
    // A prize is worth something and its loss is for good: ask once.
    std::weak_ptr<sp::DisplayObject> weak_view = view.weak_from_this();
    createConfirmTip(give_up_text, [this, weak_view, record] {
        if (auto alive = weak_view.lock())
            discardNow(static_cast<sp::Container&>(*alive), record);
    });
}

void MainScreen::discardNow(sp::Container& view, Record const& record)
{
    detachDetailHandlers(view);
    std::weak_ptr<sp::DisplayObject> weak_view = view.weak_from_this();
    runtime().tweens().to(
        view, discard_seconds, sp::TweenSpec().scale(small_scale).auto_alpha(0).on_complete([weak_view] {
            if (auto alive = weak_view.lock())
                alive->remove_from_parent();
        }));
    runtime().tweens().to(*starsBtn, discard_seconds, sp::TweenSpec().scale(1).auto_alpha(1).delay(discard_seconds));
    Host& h = host();
    std::string r = fraction_text(runtime().random().next());
    if (kind_of(record) == RecordKind::Prize)
        delXML(urls::delPrizeInfoById(h.serverBase(), prize::id(record), h.imei, r), 0);
    else
        delXML(urls::delAdvInfoById(h.serverBase(), content::id(record), h.imei, r), 0);
}

// --- The delete --------------------------------------------------------------

void MainScreen::delXML(std::string const& url, unsigned mode)
{
    m_wait.send(
        url, [this, url, mode] { delXML(url, mode); }, [this](std::string const& reply) { deleteReply(reply); });
}

void MainScreen::deleteReply(std::string const& reply)
{
    // The refused delete's notice keeps the dimming, so nothing under it takes
    // a tap until its dismissal, which refreshes the basket.
    if (read_delete(reply) == DeleteOutcome::Failed)
        return createTxtTip0(delete_failed_text);
    m_wait.hide_dimming();
    getInfosXML(contentListUrl("all"), 0);
}

} // namespace starpick
