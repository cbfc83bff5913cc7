#include "side-pages/nav.h"

#include "host/contracts.h"
#include "host/host.h"
#include "platform/runtime.h"

namespace starpick {

namespace {

// The five entries, by `id`: what each opens.
constexpr char const* pages[Nav::entryCount] = { "pages/p2_1", "intro", "demo", "pages/p2_4", "pages/p2_2" };

} // namespace

Nav::Nav(sp::Runtime& runtime)
    : sp::Module(runtime)
{
    name = "nav";
}

std::string Nav::pageOf(unsigned id) { return id < entryCount ? pages[id] : std::string(); }

Host* Nav::host() const { return host_of(runtime()); }

void Nav::init()
{
    createSetBtn();
    createSubBtns();
}

void Nav::removed()
{
    // The menu is never unloaded while the app runs; if it is, nothing of it goes on.
    runtime().stage().on_release.remove(sp::key_of(this));
    if (subBtns)
        runtime().tweens().kill_tweens_of(*subBtns);
}

void Nav::createSetBtn()
{
    auto* btn0 = child_as<sp::Container>("btn0");
    auto* authored = btn0 ? btn0->child_as<sp::Container>("setBtn") : nullptr;
    if (!authored) {
        runtime().debug("nav: the layout lacks btn0/setBtn");
        return;
    }
    // The layout draws the button; the toggle it carries needs a clip of its
    // own class, which takes over the drawing in the same place.
    auto set = std::make_shared<SetButton>(runtime().clips());
    set->name = authored->name;
    set->source = authored->source;
    set->x = authored->x;
    set->y = authored->y;
    set->scale_x = authored->scale_x;
    set->scale_y = authored->scale_y;
    set->rotation = authored->rotation;
    set->mouse_children = authored->mouse_children;
    set->hand_cursor = true;
    auto drawing = authored->children();
    for (auto& part : drawing)
        set->add_child(part);
    int at = btn0->index_of(*authored);
    btn0->remove_child(*authored);
    btn0->add_child_at(set, at);
    set->stop();
    setBtn = set.get();

    setBtn->alpha = restAlpha;
    setBtn->fag = 0;
    setBtn->on_press.add(sp::key_of(this), [this](sp::PointerEvent const&) { onSetPress(); });
    setBtn->on_click.add(sp::key_of(this), [this](sp::PointerEvent const&) { onSetClick(); });
}

void Nav::onSetPress()
{
    setBtn->alpha = pressedAlpha;
    // One release anywhere puts the button back at rest.
    auto& stage = runtime().stage();
    stage.on_release.add(sp::key_of(this), [this](sp::PointerEvent const&) {
        runtime().stage().on_release.remove(sp::key_of(this));
        if (setBtn)
            setBtn->alpha = restAlpha;
    });
}

void Nav::onSetClick()
{
    setBtn->alpha = restAlpha;
    if (subBtns) {
        // A new fade of the alpha takes over from one still running, from
        // wherever that one had got to.
        double target = setBtn->fag == 0 ? 1 : 0;
        runtime().tweens().to(*subBtns, foldSeconds, sp::TweenSpec().auto_alpha(target));
    }
    setBtn->fag = setBtn->fag == 0 ? 1 : 0;
}

void Nav::createSubBtns()
{
    subBtns = find("btn0/subBtns") && find("btn0/subBtns")->is_container()
        ? static_cast<sp::Container*>(find("btn0/subBtns"))
        : nullptr;
    if (!subBtns) {
        runtime().debug("nav: the layout lacks btn0/subBtns");
        return;
    }
    subBtns->alpha = 0;
    subBtns->visible = false;
    for (unsigned id = 0; id < entryCount; ++id) {
        auto* entry = subBtns->child_by_name("btn" + std::to_string(id));
        entries[id] = entry;
        if (!entry) {
            runtime().debug("nav: the layout lacks entry btn" + std::to_string(id));
            continue;
        }
        entry->hand_cursor = true;
        entry->on_click.add(sp::key_of(this), [this, id](sp::PointerEvent const&) { onSubClick(ids[id]); });
    }
}

void Nav::onSubClick(unsigned id)
{
    Host* h = host();
    if (!h)
        return;
    h->navContainer.visible = false;
    if (auto* screen = basket_screen_in(h->pageContainer))
        screen->stopModeAction();

    sp::Container& tips = h->tipContainer;
    if (tips.num_children() > 0) {
        // The toast's fade and its removal at the fade's end must not happen
        // once it is gone.
        if (auto* toast = tips.child_by_name("autoTip"))
            runtime().tweens().kill_tweens_of(*toast);
        tips.remove_child_at(0);
    }

    if (id == 1) {
        h->isSetting = 1;
    } else if (id == 2) {
        // The sky keeps moving behind the demo.
        if (auto* sky = sky_scene_in(h->bgContainer))
            registerOnFrame(runtime().stage(), *sky);
        h->isDemo = 1;
    }
    std::string page = pageOf(id);
    if (!page.empty())
        h->loadModule(h->pageContainer, page + h->Prefix);
}

} // namespace starpick
