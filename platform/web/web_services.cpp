/*
 * Provides the browser's event log, device services and identifier by passing calls on to web_page
 * and the desktop code. Device actions are logged before they are carried out.
 */
#include "platform/web/web_services.h"

#include "platform/desktop/file_io.h"
#include "platform/web/web_page.h"

namespace sp {

void WebEventLog::line(std::string const& text) { web_page::event_line(text); }

WebDeviceServices::WebDeviceServices(std::string data_dir, EventLog& events, std::function<void()> reload)
    : m_data_dir(std::move(data_dir))
    , m_events(&events)
    , m_reload(std::move(reload))
{
}

void WebDeviceServices::vibrate(int ms)
{
    // A zero or negative duration leaves no event line either.
    if (ms <= 0)
        return;
    m_events->line("vibrate " + std::to_string(ms));
    web_page::vibrate(ms);
}

std::string WebDeviceServices::shared_folder(std::string const& name)
{
    // With the data folder "/data", the name "maps" gives "/data/shared/maps".
    std::string folder = m_data_dir + "/shared";
    if (is_contained_path(name))
        folder += "/" + name;
    (void)make_folders(folder);
    return folder;
}

void WebDeviceServices::install_package(std::string const& path)
{
    // Logged first, because the reload may end the running app.
    m_events->line("install " + path + " - -");
    if (m_reload)
        m_reload();
}

WebIdentifier::WebIdentifier(std::string data_dir, Persistence& persistence)
    : m_inner(DesktopIdentifier::Config { std::move(data_dir), std::nullopt, std::nullopt, ExtensionPresence::Present })
    , m_persistence(&persistence)
{
}

IdentifierReply WebIdentifier::getsn(int argument)
{
    IdentifierReply reply = m_inner.getsn(argument);
    // Only the first call of a run flushes, after getsn has had its chance to write the file.
    if (!m_stored) {
        m_stored = true;
        m_persistence->flush();
    }
    return reply;
}

} // namespace sp
