// Foreground and background reporting.

#include "host/contracts.h"
#include "host/host.h"

#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/urls.h"

namespace starpick {

// The Host must already be owned by a shared pointer: otherwise the weak reference is empty and
// both handlers do nothing.
void Host::createActivationEvent()
{
    auto* lifecycle = runtime().services().lifecycle;
    // Registered once for the whole run; a second call changes nothing.
    std::weak_ptr<sp::DisplayObject> self = weak_from_this();
    if (!lifecycle->on_activate.has(sp::key_of(this)))
        lifecycle->on_activate.add(sp::key_of(this), [this, self] {
            // The handler can outlive the Host, so the weak reference is tested before the raw
            // pointer is used.
            if (!self.expired())
                onActivate();
        });
    if (!lifecycle->on_deactivate.has(sp::key_of(this)))
        lifecycle->on_deactivate.add(sp::key_of(this), [this, self] {
            if (!self.expired())
                onDeactivate();
        });
}

void Host::onActivate()
{
    auto& rt = runtime();
    // Nothing waits for the reply: it and any failure are ignored.
    rt.services().http->get_text(urls::appLogin(m_server, imei, fraction_text(rt.random().next())), [](auto&&) {});
    // The scene is looked up afresh each time, since the layer's content may have changed; with
    // the splash there, this step is skipped.
    if (auto* sky = sky_scene_in(bgContainer))
        registerOnFrame(rt.stage(), *sky);
    if (auto* basket = basket_screen_in(pageContainer))
        basket->getInfosXML(urls::getAdvInfoByFlag(m_server, "all", imei, fraction_text(rt.random().next())), 0);
}

// Counterpart of onActivate: taking the scene off the tick stops its frame steps until it is
// registered again.
void Host::onDeactivate()
{
    auto& rt = runtime();
    rt.services().http->get_text(urls::appLogout(m_server, imei, fraction_text(rt.random().next())), [](auto&&) {});
    if (auto* sky = sky_scene_in(bgContainer))
        unregisterOnFrame(rt.stage(), *sky);
}

} // namespace starpick
