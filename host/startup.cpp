#include "host/startup.h"

#include "host/host.h"
#include "platform/runtime.h"

namespace starpick {

Startup::Startup(sp::Runtime& runtime)
    : sp::Module(runtime)
{
}

void Startup::setImei()
{
    Host* host = host_of(runtime());
    if (!host)
        return;
    host->judge();
    host->loadModule(host->pageContainer, "updata");
}

Splash::Splash(sp::Runtime& runtime)
    : sp::Module(runtime)
{
}

void Splash::init()
{
    Host* host = host_of(runtime());
    if (!host)
        return;
    host->loadModule(*this, "pic/index" + host->Prefix + ".jpg");
    if (host->startupMayContinue) {
        host->startupMayContinue = false;
        removeIndex();
    }
}

void Splash::removed()
{
    if (timer)
        timer->on_tick = nullptr;
}

void Splash::removeIndex()
{
    timer = std::make_unique<sp::Timer>(runtime().timers(), 2000);
    timer->on_tick = [this] { onStart(); };
    timer->start();
}

void Splash::onStart()
{
    timer->stop();
    timer->on_tick = nullptr;
    Host* host = host_of(runtime());
    if (!host)
        return;
    if (host->statusArr[setting::intro].equals_one()) {
        host->statusArr[setting::intro] = 0;
        host->writeData();
        host->loadModule(host->pageContainer, "intro" + host->Prefix);
        // The splash leaves at once; the snapshot just taken fades it out. The
        // intro's backdrop is opaque and its layer lies above the snapshot's, so
        // the intro fades in over it at the same pace: the splash fades away
        // into the intro rather than vanishing.
        auto& tweens = runtime().tweens();
        tweens.kill_tweens_of(host->pageContainer);
        host->pageContainer.alpha = 0;
        tweens.to(host->pageContainer, Host::snapshot_fade_seconds, sp::TweenSpec().alpha(1));
        host->bgContainer.remove_child_at(0); // the last use of this object
        return;
    }
    host->loadModule(host->navContainer, "nav" + host->Prefix);
    host->loadModule(host->pageContainer, "main" + host->Prefix);
    host->loadModule(host->bgContainer, "bg");
}

void continue_startup(Host& host)
{
    auto* bottom = host.bgContainer.child_at(0);
    if (auto* splash = dynamic_cast<SplashScreen*>(bottom)) {
        splash->removeIndex();
        return;
    }
    // The splash is still loading: it goes on by itself once it is placed.
    host.startupMayContinue = true;
}

void register_startup_modules(sp::ClassRegistry& classes)
{
    classes.add("x", [](sp::Runtime& rt) { return std::make_shared<Startup>(rt); });
    classes.add("index", [](sp::Runtime& rt) { return std::make_shared<Splash>(rt); });
}

} // namespace starpick
