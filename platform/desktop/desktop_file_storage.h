#pragma once

#include "platform/core/loop.h"
#include "platform/desktop/file_io.h"
#include "platform/device/files.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sp {

// The device's storage on the desktop: the private root is DATA/private and
// the documents root DATA/shared (the device's shared storage, where the shared
// public folders of the device services live too), both made on construction.
// The private root is the user's alone: its folders are 0700 and its files 0600;
// the documents root keeps public modes (0755, 0644). Opening the storage
// removes the temporary files that killed writes left in either root.
//
// Replacing writes go through write_file_atomically (temporary file, flush,
// rename). Asynchronous writes run one at a time, in the order asked, on one
// worker thread; each counts as an operation in flight on the loop from the
// call until its `done` has run on the loop thread.
class DesktopFileStorage final : public FileStorage {
public:
    explicit DesktopFileStorage(std::string data_dir);
    ~DesktopFileStorage() override;
    DesktopFileStorage(DesktopFileStorage const&) = delete;
    DesktopFileStorage& operator=(DesktopFileStorage const&) = delete;

    // Gives the storage the loop that asynchronous writes report to; once, before
    // the first asynchronous write.
    void attach(Loop& loop);
    // Finishes queued writes and stops the worker; their `done` handlers are
    // dropped. Called before the loop goes away (the destructor calls it too).
    void shutdown();

    std::string root_path(Root root) const override;
    bool exists(Root root, std::string const& path) const override;
    Result<std::string> read_text(Root root, std::string const& path) const override;
    Result<void> write_text(Root root, std::string const& path, std::string const& text) override;
    void write_bytes_async(Root root, std::string const& path, std::vector<std::uint8_t> bytes,
        std::function<void(Result<void>)> done) override;
    Result<std::unique_ptr<FileSink>> open_sink(Root root, std::string const& path) override;

private:
    // The absolute path of a file, or an error naming it when it climbs out.
    Result<std::string> resolve(Root root, std::string const& path) const;
    static Access access_of(Root root);
    void work();

    struct Job {
        std::string path;
        Access access { Access::Public };
        std::vector<std::uint8_t> bytes;
        std::function<void(Result<void>)> done;
    };

    std::string m_private_root {};
    std::string m_documents_root {};
    Loop* m_loop { nullptr };
    std::mutex m_mutex {};
    std::condition_variable m_wake {};
    std::deque<Job> m_jobs {};
    bool m_stopping { false };
    // Whether posted notices may still reach the loop; shared with them so a
    // notice that runs after shutdown() does nothing.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    std::thread m_worker {};
};

} // namespace sp
