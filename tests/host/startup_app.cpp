#include "tests/host/startup_app.h"

#include "host/startup.h"

#include <algorithm>

namespace starpick::test {

namespace {

// Stands in for the update screen `updata`: it only marks its place.
class UpdateStandIn final : public sp::Module {
public:
    using sp::Module::Module;
};

void register_update_stand_in(sp::ClassRegistry& classes)
{
    classes.add("updata", [](sp::Runtime& rt) { return std::make_shared<UpdateStandIn>(rt); });
}

UpdateStandIn* stand_in_on(Host const& host)
{
    for (auto const& child : host.pageContainer.children()) {
        if (auto* u = dynamic_cast<UpdateStandIn*>(child.get()))
            return u;
    }
    return nullptr;
}

} // namespace

StartupApp::StartupApp(std::function<void(sp::test::TestRuntime&)> const& prepare)
    : StartupApp({}, prepare, { register_update_stand_in })
{
}

StartupApp::StartupApp(sp::test::TestRuntimeOptions options, std::function<void(sp::test::TestRuntime&)> const& prepare,
    std::vector<ModuleInstaller> const& installers)
    : t(std::move(options))
{
    // Must run before install_app(), so that the app finds the prepared files and devices.
    if (prepare)
        prepare(t);
    host = &install_app(t.rt(), t.server_url(), installers);
    host->on_load.add([this](std::string const& path, sp::Container& target, unsigned mode) {
        loads.push_back({ path, target.name, mode, t.rt().now_ms() });
    });
}

bool StartupApp::update_screen_shown() const { return stand_in_on(*host) != nullptr; }

void StartupApp::finish_update_check()
{
    continue_startup(*host);
    if (auto* screen = stand_in_on(*host))
        screen->remove_from_parent();
}

int StartupApp::loads_of(std::string const& path) const
{
    return static_cast<int>(std::count_if(loads.begin(), loads.end(), [&](Load const& l) { return l.path == path; }));
}

Load const* StartupApp::first_load(std::string const& path) const
{
    auto it = std::find_if(loads.begin(), loads.end(), [&](Load const& l) { return l.path == path; });
    return it == loads.end() ? nullptr : &*it;
}

} // namespace starpick::test
