#pragma once

#include "platform/core/loop.h"
#include "platform/device/native.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sp::test {

// Event lines as they were emitted.
class LineRecorder final : public EventLog {
public:
    void line(std::string const& text) override
    {
        std::lock_guard lock(m_mutex);
        lines.push_back(text);
    }
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "starpick-desktop-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made)
            m_path = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

// Runs posted work on this thread until `done` holds or `limit` passes;
// returns whether it held.
inline bool pump_until(
    Loop& loop, std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::milliseconds(10'000))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (loop.wait_for_task(20'000))
            loop.run_posted();
    }
    return true;
}

} // namespace sp::test
