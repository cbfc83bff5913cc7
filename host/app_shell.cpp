#include "host/app_shell.h"

#include "host/host.h"
#include "host/startup.h"

#include <sstream>

namespace starpick {

Host& install_app(sp::Runtime& runtime)
{
    register_startup_modules(runtime.classes());
    for (auto& install : module_installers())
        install(runtime.classes());
    auto host = std::make_shared<Host>(runtime);
    host->begin();
    runtime.stage().add_child_at(host, 0);
    return *host;
}

std::vector<std::function<void(sp::ClassRegistry&)>>& module_installers()
{
    static std::vector<std::function<void(sp::ClassRegistry&)>> installers;
    return installers;
}

Host* find_host(sp::Runtime& runtime) { return host_of(runtime); }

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
