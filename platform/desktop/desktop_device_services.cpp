/*
 * Carries out vibration, shared folders and package installs with desktop means: a shaking window,
 * directories under the data folder and a log file. Vibration only records a rest position and an
 * end time; the per-frame update moves the window and finally puts it back. Installing hashes the
 * file first, then appends to the log and emits the event.
 */
#include "platform/desktop/desktop_device_services.h"

#include "platform/core/sha256.h"
#include "platform/desktop/file_io.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sp {

Result<FileDigest> digest_file(std::string const& path)
{
    Sha256 hash;
    FileDigest out;
    auto read = read_in_pieces(path, [&](char const* data, std::size_t size) {
        hash.update(data, size);
        // Counts the very bytes that were hashed, so size and digest describe the same content.
        out.size += size;
    });
    if (!read)
        return Error { "install: " + read.error().message };
    out.sha256 = Sha256::hex(hash.finish());
    return out;
}

DesktopDeviceServices::DesktopDeviceServices(std::string data_dir, EventLog& events)
    : m_data_dir(std::move(data_dir))
    , m_events(&events)
{
}

void DesktopDeviceServices::vibrate(int ms)
{
    if (ms <= 0)
        return;
    m_events->line("vibrate " + std::to_string(ms));
    if (!m_window)
        return;
    // The rest position is read only when the window is still. During a shake the window is
    // displaced, and reading it again would make that offset permanent.
    if (m_shake_end == 0)
        SDL_GetWindowPosition(m_window, &m_rest_x, &m_rest_y);
    m_shake_ms = std::min(ms, 400);
    // The end lies on SDL's tick clock, so the time passed to update must come from that clock
    // too. A new call during a shake sets a new end, counted from now.
    m_shake_end = SDL_GetTicks64() + static_cast<std::uint64_t>(m_shake_ms);
}

void DesktopDeviceServices::update(std::uint64_t now_ms)
{
    if (!m_window || m_shake_end == 0)
        return;
    if (now_ms >= m_shake_end) {
        SDL_SetWindowPosition(m_window, m_rest_x, m_rest_y);
        m_shake_end = 0;
        return;
    }
    static constexpr int offsets[] = { 6, -6, 4, -4 };
    // Offsets are added to the rest position, not the current one, so they do not accumulate.
    int dx = offsets[m_step++ % 4];
    SDL_SetWindowPosition(m_window, m_rest_x + dx, m_rest_y);
}

std::string DesktopDeviceServices::shared_folder(std::string const& name)
{
    std::string folder = m_data_dir + "/shared";
    if (is_contained_path(name))
        folder += "/" + name;
    // A failure is only printed; the caller gets the path even if the folder does not exist.
    if (auto made = make_folders(folder); !made)
        std::fprintf(stderr, "%s\n", made.error().message.c_str());
    return folder;
}

void DesktopDeviceServices::install_package(std::string const& path)
{
    auto digest = digest_file(path);
    // An unreadable file leaves no line in the log, only the event with dashes.
    if (!digest) {
        m_events->line("install " + path + " - -");
        std::fprintf(stderr, "notice: the package could not be installed (%s)\n", digest.error().message.c_str());
        return;
    }
    std::string record = path + " " + std::to_string(digest->size) + " " + digest->sha256;
    // The log only grows: each request appends one line.
    if (std::FILE* log = std::fopen(install_log_path().c_str(), "a")) {
        std::fprintf(log, "%s\n", record.c_str());
        std::fclose(log);
    } else {
        // A log that cannot be opened does not stop the request: the event and the notice still
        // follow.
        std::fprintf(stderr, "install: cannot append to %s: %s\n", install_log_path().c_str(), std::strerror(errno));
    }
    m_events->line("install " + record);
    std::fprintf(stderr, "notice: package handed to the installer: %s (%llu bytes)\n", path.c_str(),
        static_cast<unsigned long long>(digest->size));
}

} // namespace sp
