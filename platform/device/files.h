#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sp {

// The app's storage. Paths are relative ("star/setting.xml") to one of the two
// roots; a path that climbs out of its root ("..", absolute) is refused.
// Every write that replaces a file writes a temporary file and renames it into
// place, so a crash or a full disk never leaves a half-written file.
class FileStorage {
public:
    virtual ~FileStorage() = default;
    enum class Root { Private, Documents };

    // The absolute directory of a root.
    virtual std::string root_path(Root root) const = 0;
    virtual bool exists(Root root, std::string const& path) const = 0;
    // Reads a whole file as bytes (UTF-8 text for text files).
    virtual Result<std::string> read_text(Root root, std::string const& path) const = 0;
    // Writes a whole file, creating its folders; synchronous.
    virtual Result<void> write_text(Root root, std::string const& path, std::string const& text) = 0;
    // Writes bytes off the loop thread; `done` runs on the loop thread once the file is closed.
    virtual void write_bytes_async(
        Root root, std::string const& path, std::vector<std::uint8_t> bytes, std::function<void(Result<void>)> done)
        = 0;
};

} // namespace sp
