#pragma once

#include "platform/desktop/desktop_identifier.h"
#include "platform/device/native.h"
#include "platform/web/web_file_storage.h"

#include <functional>
#include <string>

namespace sp {

// Event lines in the browser: to the automation's window.starpick.events and
// the console, one line each.
class WebEventLog final : public EventLog {
public:
    void line(std::string const& text) override;
};

// The device-services extension in the browser.
//   vibrate(ms): emits "vibrate MS" and vibrates where the browser can
//     (navigator.vibrate), nothing otherwise;
//   shared_folder(name): DATA/shared/NAME, made when missing (a NAME that
//     climbs out gives DATA/shared itself);
//   install_package(path): a page has nothing to install; emits
//     "install PATH - -" and loads the page again, which brings the build the
//     server serves now.
class WebDeviceServices final : public DeviceServices {
public:
    // `reload` loads the page again (the page's own reload in the browser).
    WebDeviceServices(std::string data_dir, EventLog& events, std::function<void()> reload);

    void vibrate(int ms) override;
    std::string shared_folder(std::string const& name) override;
    void install_package(std::string const& path) override;
    bool installs_packages() const override { return false; }

private:
    std::string m_data_dir;
    EventLog* m_events;
    std::function<void()> m_reload;
};

// The device identifier in the browser, which has no IMEI: the desktop rule
// without a given identifier (one random identifier of 15 digits made on the
// first start and kept in DATA/private/device-id), the new file flushed to the
// browser's database at once so a reload or a closed tab keeps it.
class WebIdentifier final : public DeviceIdentifier {
public:
    WebIdentifier(std::string data_dir, Persistence& persistence);
    IdentifierReply getsn(int argument) override;

private:
    DesktopIdentifier m_inner;
    Persistence* m_persistence;
    bool m_stored { false };
};

} // namespace sp
