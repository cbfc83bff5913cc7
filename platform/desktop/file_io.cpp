/*
 * Creates folders, replaces files by way of a temporary file and a rename, clears leftover
 * temporaries and reads files, all on POSIX calls. A write makes the folders, fills a mkstemp file
 * beside the target and renames it, either in one call or through a writer object that is opened,
 * written, flushed and committed in that order. The errno behind a reported failure is captured
 * before cleanup calls can overwrite it.
 */
#include "platform/desktop/file_io.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sp {

namespace {

std::string failure(char const* what, std::string const& path, int error_number)
{
    return std::string("files: ") + what + " " + path + ": " + std::strerror(error_number);
}

} // namespace

// Judges the text alone, without asking the file system: "a/../b" is refused although it would
// resolve inside, while "..x" passes because whole parts are compared. The NUL check matters
// because c_str() callers would see a path cut short at that byte.
bool is_contained_path(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // For "a/..", the first pass compares "a" and moves start to 2; the second compares ".." and
    // refuses the path.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string parent_folder(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    // Keeps the root: "/a.txt" gives "/", where the substring below would give "" and so mean the
    // current folder.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

namespace {

::mode_t folder_mode(Access access) { return access == Access::Private ? 0700 : 0755; }
::mode_t file_mode(Access access) { return access == Access::Private ? 0600 : 0644; }

} // namespace

// Walks the path from the top down, since mkdir makes one level at a time. Folders that already
// exist keep their modes, and the umask may narrow those of new ones.
Result<void> make_folders(std::string const& folder, Access access)
{
    // An empty folder is what parent_folder returns for a bare file name; it stands for the
    // current folder, so there is nothing to make.
    if (folder.empty())
        return {};
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 skips a leading slash. "a/b/c" makes "a", then "a/b", and when no
        // slash is left, the npos length takes the whole path and ends the loop.
        at = folder.find('/', at + 1);
        std::string prefix = folder.substr(0, at);
        if (prefix.empty())
            continue;
        if (::mkdir(prefix.c_str(), folder_mode(access)) != 0 && errno != EEXIST)
            return Error { failure("cannot create folder", prefix, errno) };
    }
    struct stat info { };
    // EEXIST also comes back when a plain file has the name, so the final path is checked to be a
    // folder.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Error { "files: not a folder: " + folder };
    return {};
}

Result<void> write_file_atomically(std::string const& path, std::string_view bytes, Access access)
{
    std::string folder = parent_folder(path);
    if (auto made = make_folders(folder, access); !made)
        return made;

    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // mkstemp writes the chosen name over the X's in place, so temp then holds the real name.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return Error { failure("cannot create", temp, errno) };

    auto give_up = [&](char const* what, int error_number) -> Result<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error { failure(what, path, error_number) };
    };

    std::size_t written = 0;
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. Empty
    // input skips it and yields an empty file.
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return give_up("cannot write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file as 0600. The final mode is set before the rename, so the new file
    // never appears under its path with another one, and fchmod ignores the umask.
    if (::fchmod(fd, file_mode(access)) != 0)
        return give_up("cannot set mode of", errno);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // pointing at incomplete contents.
    if (::fsync(fd) != 0)
        return give_up("cannot flush", errno);
    // From here give_up no longer fits: it would close a descriptor number that may already belong
    // to another file.
    if (::close(fd) != 0) {
        int error_number = errno;
        ::unlink(temp.c_str());
        return Error { failure("cannot close", path, error_number) };
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error_number = errno;
        ::unlink(temp.c_str());
        return Error { failure("cannot replace", path, error_number) };
    }
    // Make the rename itself durable. A folder that cannot be flushed does not
    // undo a replace that already happened, so its failure is not reported.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

AtomicFileWriter::AtomicFileWriter(std::string path, std::string temp, int fd, Access access)
    : m_path(std::move(path))
    , m_temp(std::move(temp))
    , m_fd(fd)
    , m_access(access)
{
}

// The folders come first, since mkstemp needs them. A writer exists only once its temporary file
// does, so it starts out with a valid descriptor.
Result<std::unique_ptr<AtomicFileWriter>> AtomicFileWriter::open(std::string const& path, Access access)
{
    SP_TRY(make_folders(parent_folder(path), access));
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return Error { failure("cannot create", temp, errno) };
    return std::unique_ptr<AtomicFileWriter>(new AtomicFileWriter(path, std::move(temp), fd, access));
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

// Can be called repeatedly: a descriptor of -1 and an empty temporary name mark what is already
// released. After a successful commit() both are set so, and the destructor does nothing.
void AtomicFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

// Pieces are appended in call order. A failure leaves the writer open, and its temporary file
// stays until the writer is destroyed or a commit() fails.
Result<void> AtomicFileWriter::write(std::string_view bytes)
{
    if (m_fd < 0)
        return Error { "files: " + m_path + " is closed" };
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { failure("cannot write", m_path, errno) };
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// Sets the final mode and forces the data to disk. Call it after the last write and before
// commit(), which does neither.
Result<void> AtomicFileWriter::flush()
{
    if (m_fd < 0)
        return Error { "files: " + m_path + " is closed" };
    if (::fchmod(m_fd, file_mode(m_access)) != 0)
        return Error { failure("cannot set mode of", m_path, errno) };
    if (::fsync(m_fd) != 0)
        return Error { failure("cannot flush", m_path, errno) };
    return {};
}

Result<void> AtomicFileWriter::commit()
{
    if (m_fd < 0)
        return Error { "files: " + m_path + " is closed" };
    int fd = m_fd;
    // Given up before closing, so that discard() on a failed close removes the file without
    // closing the same number twice.
    m_fd = -1;
    if (::close(fd) != 0) {
        int error_number = errno;
        discard();
        return Error { failure("cannot close", m_path, error_number) };
    }
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        int error_number = errno;
        discard();
        return Error { failure("cannot replace", m_path, error_number) };
    }
    // The temporary name no longer exists after the rename; clearing it keeps the destructor from
    // unlinking it.
    m_temp.clear();
    std::string folder = parent_folder(m_path);
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

bool is_temporary_name(std::string_view name)
{
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t suffix = 6; // mkstemp's XXXXXX
    // Requires at least one character before the marker. "a.tmp-AbC123" has 12 characters, just
    // enough, and its marker is looked for at 12 - 6 - 5 = 1. The last six characters may be
    // anything.
    if (name.size() < marker.size() + suffix + 1)
        return false;
    return name.substr(name.size() - suffix - marker.size(), marker.size()) == marker;
}

int sweep_temporary_files(std::string const& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    int removed = 0;
    // A folder that cannot be read is skipped: the sweep is tidying, and the
    // reads and writes that follow report their own failures.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Errors on a single entry are kept apart from the walk's own error, so a file that
        // vanishes or cannot be removed does not end the sweep.
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error) || !is_temporary_name(it->path().filename().native()))
            continue;
        std::error_code remove_error;
        if (fs::remove(it->path(), remove_error))
            ++removed;
    }
    return removed;
}

// The pointer handed to piece is good only during that call, because the buffer is reused. An
// empty file gives no call, and a read error can follow pieces already delivered.
Result<void> read_in_pieces(std::string const& path, std::function<void(char const*, std::size_t)> const& piece)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error { failure("cannot open", path, errno) };
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error_number = errno;
            ::close(fd);
            return Error { failure("cannot read", path, error_number) };
        }
        if (n == 0)
            break;
        piece(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

// Text gathered before a read error is dropped; the caller gets the error alone.
Result<std::string> read_whole_file(std::string const& path)
{
    std::string out;
    SP_TRY(read_in_pieces(path, [&](char const* data, std::size_t size) { out.append(data, size); }));
    return out;
}

} // namespace sp
