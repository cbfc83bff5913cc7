#pragma once

#include "host/contracts.h"
#include "platform/anim/timer.h"
#include "platform/assets/library.h"
#include "platform/module.h"

#include <memory>

namespace starpick {

class Host;

// The start-up stage `x`: reads or creates the settings file, then hands over
// to the update screen.
class Startup final : public sp::Module {
public:
    explicit Startup(sp::Runtime& runtime);
    // Reads or creates the settings file (the Host's judge), then loads the
    // update screen `updata` into the page layer.
    void setImei();

private:
    void init() override { setImei(); }
};

// The splash `index`: shows the profile's splash picture; once the update check
// lets start-up go on, opens the first screen 2000 ms later.
class Splash final : public sp::Module, public SplashScreen {
public:
    explicit Splash(sp::Runtime& runtime);
    // Starts the 2000 ms wait before the first screen.
    void removeIndex() override;
    void onStart();

    std::unique_ptr<sp::Timer> timer;

private:
    void init() override;
    void removed() override;
};

// Lets start-up go on after the update check: the splash's removeIndex, or, when
// the splash has not arrived yet, as soon as it has.
void continue_startup(Host& host);

// Registers the start-up modules `x` and `index`.
void register_startup_modules(sp::ClassRegistry& classes);

} // namespace starpick
