/*
 * Starts the app on a runtime and describes the shell's state as one line of text. Installing
 * registers the module classes, begins the Host and puts it at the bottom of the stage, where
 * host_of looks for it when the description is asked for.
 */
#include "host/app_shell.h"

#include "host/host.h"
#include "host/startup.h"

#include <sstream>

namespace starpick {

Host& install_app(sp::Runtime& runtime, std::string server_url, std::vector<ModuleInstaller> const& installers)
{
    register_startup_modules(runtime.classes());
    for (auto const& install : installers)
        install(runtime.classes());
    auto host = std::make_shared<Host>(runtime, std::move(server_url));
    host->begin();
    runtime.stage().add_child_at(host, 0);
    // The stage now shares ownership, so the reference outlives the local pointer and lasts while
    // the stage holds the Host.
    return *host;
}

std::string describe_host(sp::Runtime& runtime)
{
    Host* host = host_of(runtime);
    auto& stage = runtime.stage();
    std::ostringstream out;
    out << "host";
    if (!host)
        return out.str();
    out << " Prefix=" << host->Prefix << " sw=" << host->sw << " sh=" << host->sh << " oldSw=" << host->oldSw
        << " oldSh=" << host->oldSh << " stage=" << stage.stage_width() << 'x' << stage.stage_height()
        << " imei=" << host->imei << " statusArr=";
    for (std::size_t i = 0; i < host->statusArr.size(); ++i)
        out << (i ? "," : "") << host->statusArr[i].text();
    out << " isSetting=" << host->isSetting << " isDemo=" << host->isDemo;
    return out.str();
}

} // namespace starpick
