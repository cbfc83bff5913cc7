#include "platform/desktop/desktop_file_storage.h"

#include "base/assert.h"
#include "platform/desktop/file_io.h"

#include <sys/stat.h>

namespace sp {

DesktopFileStorage::DesktopFileStorage(std::string data_dir)
    : m_private_root(data_dir + "/private")
    , m_documents_root(data_dir + "/shared")
{
    // A root that cannot be made shows up as a failure of the first read or write.
    (void)make_folders(m_private_root, Access::Private);
    (void)make_folders(m_documents_root, Access::Public);
    // A private root made by an earlier version may still be open to everyone.
    (void)::chmod(m_private_root.c_str(), 0700);
    // Nothing of this storage is being written yet: a temporary file now is the
    // remains of a write that was killed before its rename.
    sweep_temporary_files(m_private_root);
    sweep_temporary_files(m_documents_root);
}

DesktopFileStorage::~DesktopFileStorage() { shutdown(); }

void DesktopFileStorage::attach(Loop& loop)
{
    SP_ASSERT(m_loop == nullptr);
    m_loop = &loop;
    m_worker = std::thread([this] { work(); });
}

void DesktopFileStorage::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
        *m_alive = false;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

std::string DesktopFileStorage::root_path(Root root) const
{
    return root == Root::Private ? m_private_root : m_documents_root;
}

Access DesktopFileStorage::access_of(Root root) { return root == Root::Private ? Access::Private : Access::Public; }

Result<std::string> DesktopFileStorage::resolve(Root root, std::string const& path) const
{
    if (!is_contained_path(path))
        return Error { "files: path leaves its folder: " + path };
    return root_path(root) + "/" + path;
}

bool DesktopFileStorage::exists(Root root, std::string const& path) const
{
    auto full = resolve(root, path);
    if (!full)
        return false;
    struct stat info { };
    return ::stat(full->c_str(), &info) == 0;
}

Result<std::string> DesktopFileStorage::read_text(Root root, std::string const& path) const
{
    return read_whole_file(SP_TRY(resolve(root, path)));
}

Result<void> DesktopFileStorage::write_text(Root root, std::string const& path, std::string const& text)
{
    return write_file_atomically(SP_TRY(resolve(root, path)), text, access_of(root));
}

void DesktopFileStorage::write_bytes_async(
    Root root, std::string const& path, std::vector<std::uint8_t> bytes, std::function<void(Result<void>)> done)
{
    SP_ASSERT(m_loop != nullptr);
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return; // shut down: nothing more is written or answered
    }
    m_loop->begin_operation();
    auto full = resolve(root, path);
    if (!full) {
        // Refused at once, but still answered on a later step like any write.
        m_loop->post([loop = m_loop, done = std::move(done), error = full.error()] {
            if (done)
                done(error);
            loop->end_operation();
        });
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({ *full, access_of(root), std::move(bytes), std::move(done) });
    }
    m_wake.notify_one();
}

Result<std::unique_ptr<FileSink>> DesktopFileStorage::open_sink(Root root, std::string const& path)
{
    std::string full = SP_TRY(resolve(root, path));
    return std::unique_ptr<FileSink>(SP_TRY(AtomicFileWriter::open(full, access_of(root))));
}

void DesktopFileStorage::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            if (m_stopping) {
                // Shutting down: the file is still written, nobody is told.
                lock.unlock();
                (void)write_file_atomically(job.path,
                    std::string_view(reinterpret_cast<char const*>(job.bytes.data()), job.bytes.size()), job.access);
                continue;
            }
        }
        Result<void> result = write_file_atomically(
            job.path, std::string_view(reinterpret_cast<char const*>(job.bytes.data()), job.bytes.size()), job.access);
        m_loop->post([alive = m_alive, loop = m_loop, done = std::move(job.done), result = std::move(result)] {
            if (!*alive)
                return;
            if (done)
                done(result);
            loop->end_operation();
        });
    }
}

} // namespace sp
