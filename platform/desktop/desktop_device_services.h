#pragma once

#include "base/result.h"
#include "platform/device/native.h"

#include <cstdint>
#include <string>

struct SDL_Window;

namespace sp {

// The size and SHA-256 of a file, read in pieces.
struct FileDigest {
    std::uint64_t size { 0 };
    std::string sha256; // 64 lower-case hex digits
};
Result<FileDigest> digest_file(std::string const& path);

// The device-services extension on the desktop.
//   vibrate(ms): emits "vibrate MS" and shakes the window (when there is one)
//     for min(ms, 400) ms;
//   shared_folder(name): DATA/shared/NAME, made when missing (a NAME that climbs
//     out gives DATA/shared itself);
//   install_package(path): appends "PATH SIZE SHA256" to DATA/install.log, emits
//     "install PATH SIZE SHA256" and prints a notice on stderr. The package is
//     never opened for anything but reading its bytes, and never run. A file that
//     cannot be read emits "install PATH - -" and a notice saying why.
class DesktopDeviceServices final : public DeviceServices {
public:
    DesktopDeviceServices(std::string data_dir, EventLog& events);

    // The window that vibration shakes; null for none (headless).
    void set_window(SDL_Window* window) { m_window = window; }
    // Moves the shaking window; called once a frame with a wall-clock time in ms.
    void update(std::uint64_t now_ms);

    void vibrate(int ms) override;
    std::string shared_folder(std::string const& name) override;
    void install_package(std::string const& path) override;

    // The install log's path.
    std::string install_log_path() const { return m_data_dir + "/install.log"; }

private:
    std::string m_data_dir;
    EventLog* m_events;
    SDL_Window* m_window { nullptr };
    // The shake: its end time (0 when still), the window's rest position.
    int m_shake_ms { 0 };
    std::uint64_t m_shake_end { 0 };
    int m_rest_x { 0 }, m_rest_y { 0 };
    int m_step { 0 };
};

} // namespace sp
