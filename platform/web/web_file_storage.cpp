/*
 * Stores files under two roots on the page's file system and asks the persistence object to copy
 * them to lasting storage. Paths pass through resolve() before the file system is touched. Both
 * direct writes and committed sinks put the file in place first, then flush, then report any
 * storage failure as their own. Asynchronous writes do the same work at once and only delay the
 * answer, so a loop must be attached before the first one.
 */
#include "platform/web/web_file_storage.h"

#include "base/assert.h"

#include <sys/stat.h>

namespace sp {

namespace {

Access access_of(FileStorage::Root root)
{
    return root == FileStorage::Root::Private ? Access::Private : Access::Public;
}

// A sink whose commit is flushed to the database like any other write.
class FlushedSink final : public FileSink {
public:
    // Takes over the inner sink but only points to the persistence object, which must outlive
    // every sink.
    FlushedSink(std::unique_ptr<FileSink> inner, Persistence& persistence)
        : m_inner(std::move(inner))
        , m_persistence(&persistence)
    {
    }
    Result<void> write(std::string_view bytes) override { return m_inner->write(bytes); }
    Result<void> flush() override { return m_inner->flush(); }
    Result<void> commit() override
    {
        // The inner commit must succeed before the flush, or there would be no finished file to
        // copy. The flush finishes later, so the reason read next can stem from an earlier copy;
        // the file is in place even when this returns an error.
        SP_TRY(m_inner->commit());
        m_persistence->flush();
        if (std::string why = m_persistence->failure(); !why.empty())
            return Error { "files: not stored: " + why };
        return {};
    }

private:
    std::unique_ptr<FileSink> m_inner;
    Persistence* m_persistence;
};

} // namespace

WebFileStorage::WebFileStorage(std::string data_dir, Persistence& persistence)
    : m_private_root(data_dir + "/private")
    , m_documents_root(data_dir + "/shared")
    , m_persistence(&persistence)
{
    // A root that cannot be made shows up as a failure of the first read or write.
    (void)make_folders(m_private_root, Access::Private);
    (void)make_folders(m_documents_root, Access::Public);
    // A temporary file now is the remains of a write the closed page cut short.
    sweep_temporary_files(m_private_root);
    sweep_temporary_files(m_documents_root);
}

std::string WebFileStorage::root_path(Root root) const
{
    return root == Root::Private ? m_private_root : m_documents_root;
}

// Turns a path relative to its root into a full one: "a/b.txt" in the private root becomes
// DATA/private/a/b.txt. Paths that fail the containment check never reach the file system.
Result<std::string> WebFileStorage::resolve(Root root, std::string const& path) const
{
    if (!is_contained_path(path))
        return Error { "files: path leaves its folder: " + path };
    return root_path(root) + "/" + path;
}

bool WebFileStorage::exists(Root root, std::string const& path) const
{
    auto full = resolve(root, path);
    if (!full)
        return false;
    struct stat info { };
    // Succeeds for a folder as well as for a file.
    return ::stat(full->c_str(), &info) == 0;
}

Result<std::string> WebFileStorage::read_text(Root root, std::string const& path) const
{
    auto full = resolve(root, path);
    if (!full)
        return full.error();
    return read_whole_file(*full);
}

Result<void> WebFileStorage::stored(std::string const& path) const
{
    if (std::string why = m_persistence->failure(); !why.empty())
        return Error { "files: " + path + " not stored: " + why };
    return {};
}

Result<void> WebFileStorage::write(Root root, std::string const& path, std::string_view bytes)
{
    auto full = resolve(root, path);
    if (!full)
        return full.error();
    SP_TRY(write_file_atomically(*full, bytes, access_of(root)));
    m_persistence->flush();
    return stored(path);
}

Result<void> WebFileStorage::write_text(Root root, std::string const& path, std::string const& text)
{
    return write(root, path, text);
}

void WebFileStorage::write_bytes_async(
    Root root, std::string const& path, std::vector<std::uint8_t> bytes, std::function<void(Result<void>)> done)
{
    SP_ASSERT(m_loop != nullptr);
    m_loop->begin_operation();
    // The view points into `bytes`, which lives until this function returns; the write is finished
    // by then.
    Result<void> result
        = write(root, path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    // The answer is posted even on failure, so `done` never runs inside the caller. The operation
    // ends after `done`, which keeps the loop's count open until the result has been handled.
    m_loop->post([loop = m_loop, done = std::move(done), result = std::move(result)] {
        if (done)
            done(result);
        loop->end_operation();
    });
}

Result<std::unique_ptr<FileSink>> WebFileStorage::open_sink(Root root, std::string const& path)
{
    auto full = resolve(root, path);
    if (!full)
        return full.error();
    auto writer = AtomicFileWriter::open(*full, access_of(root));
    if (!writer)
        return writer.error();
    return std::unique_ptr<FileSink>(std::make_unique<FlushedSink>(std::move(*writer), *m_persistence));
}

} // namespace sp
