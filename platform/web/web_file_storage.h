#pragma once

#include "platform/core/loop.h"
#include "platform/desktop/file_io.h"
#include "platform/device/files.h"

#include <memory>
#include <string>

namespace sp {

// Where the page keeps its files for good: the browser's database under the
// in-memory file system. flush() copies what changed there (it finishes
// later); failure() is the reason the last copy failed (quota, a private
// window), empty once one succeeds.
class Persistence {
public:
    virtual ~Persistence() = default;
    virtual void flush() = 0;
    virtual std::string failure() const = 0;
};

// The device's storage in the browser: the private root DATA/private and the
// documents root DATA/shared on the page's file system, kept in the browser's
// database. Every write is written as on the desktop (a temporary file renamed
// into place) and then flushed to the database. A write while the database
// refuses to store (its last flush failed) fails with the reason, so the app
// tells the user as it does when a disk is full.
//
// There is one thread: asynchronous writes are written at once and answered
// as posted work on the next tick, each an operation in flight until then.
class WebFileStorage final : public FileStorage {
public:
    WebFileStorage(std::string data_dir, Persistence& persistence);
    // The loop asynchronous writes report to; once, before the first.
    void attach(Loop& loop) { m_loop = &loop; }

    std::string root_path(Root root) const override;
    bool exists(Root root, std::string const& path) const override;
    Result<std::string> read_text(Root root, std::string const& path) const override;
    Result<void> write_text(Root root, std::string const& path, std::string const& text) override;
    void write_bytes_async(Root root, std::string const& path, std::vector<std::uint8_t> bytes,
        std::function<void(Result<void>)> done) override;
    Result<std::unique_ptr<FileSink>> open_sink(Root root, std::string const& path) override;

private:
    Result<std::string> resolve(Root root, std::string const& path) const;
    Result<void> write(Root root, std::string const& path, std::string_view bytes);
    // The database's refusal as this write's failure, or nothing.
    Result<void> stored(std::string const& path) const;

    std::string m_private_root;
    std::string m_documents_root;
    Persistence* m_persistence;
    Loop* m_loop { nullptr };
};

} // namespace sp
