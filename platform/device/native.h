#pragma once

#include "platform/core/signal.h"

#include <string>

namespace sp {

// The device-services extension: vibration, shared folders, package install.
class DeviceServices {
public:
    virtual ~DeviceServices() = default;
    // Vibrates for `ms` milliseconds; values of 0 or less are ignored.
    virtual void vibrate(int ms) = 0;
    // The absolute path of the shared public folder `name`.
    virtual std::string shared_folder(std::string const& name) = 0;
    // Hands the package file at `path` to the system's installer.
    virtual void install_package(std::string const& path) = 0;
    // Whether the device has an installer for packages. One without (a web
    // page) gets a new version by starting the app again: its
    // AppLifecycle::request_exit loads the app anew.
    virtual bool installs_packages() const { return true; }
};

// The reply of the device-identifier extension's "getsn".
struct IdentifierReply {
    enum class Kind { Absent, Text, NotText };
    Kind kind { Kind::Absent };
    std::string text;
};

// The device-identifier extension.
class DeviceIdentifier {
public:
    virtual ~DeviceIdentifier() = default;
    // Calls "getsn" with the integer argument 1.
    virtual IdentifierReply getsn(int argument) = 0;
};

// Sound playback of files from the app package; sounds may overlap.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays a package file once from its start; a missing file plays nothing.
    virtual void play(std::string const& path) = 0;
};

// Application activation, deactivation and the request to exit.
class AppLifecycle {
public:
    virtual ~AppLifecycle() = default;
    Signal<> on_activate;
    Signal<> on_deactivate;
    // Asks the system to end the app.
    virtual void request_exit() = 0;
};

// The device's event output: one line per thing a device would show or send
// ("http GET URL", "sound FILE", "vibrate MS", "install PATH SIZE SHA256", "exit").
class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void line(std::string const& text) = 0;
};

} // namespace sp
