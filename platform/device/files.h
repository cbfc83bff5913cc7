#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sp {

// A file written in pieces, such as a download: the pieces go to a temporary
// file beside it, which takes the file's place only on commit(). Dropped
// without a commit, it leaves nothing behind.
class FileSink {
public:
    virtual ~FileSink() = default;
    // Appends bytes. The pieces may come from another thread than the loop's,
    // one at a time.
    virtual Result<void> write(std::string_view bytes) = 0;
    // Makes what was written durable; on the writing thread, after the last piece.
    virtual Result<void> flush() = 0;
    // Puts the file in place of the one at its path (or where there was none);
    // on the loop thread.
    virtual Result<void> commit() = 0;
};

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
    // A sink that replaces the file at `path`, creating its folders, once committed.
    virtual Result<std::unique_ptr<FileSink>> open_sink(Root root, std::string const& path) = 0;
};

} // namespace sp
