#pragma once

#include "base/result.h"
#include "platform/device/files.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sp {

// Whether `path` is a relative path that stays inside the folder it is taken
// from: not empty, not absolute, no ".." part, no NUL byte.
bool is_contained_path(std::string_view path);

// Who may read what a write creates: Public folders are 0755 and files 0644,
// Private ones (the app's own storage, the device identifier) 0700 and 0600.
enum class Access { Public, Private };

// Creates a folder and its parents (an existing folder is fine); the folders it
// creates get the modes of `access`.
Result<void> make_folders(std::string const& folder, Access access = Access::Public);

// Replaces (or creates) the file at `path` with `bytes`, creating its folders.
// The bytes go to "PATH.tmp-XXXXXX" first, which is flushed to the disk and then
// renamed over `path`; on any failure the temporary file is removed and the old
// file, if there was one, is left as it was. The file and the folders made get
// the modes of `access`.
Result<void> write_file_atomically(std::string const& path, std::string_view bytes, Access access = Access::Public);

// A file written in pieces to "PATH.tmp-XXXXXX" and renamed over `path` on
// commit(); destroyed uncommitted, it removes its temporary file.
class AtomicFileWriter final : public FileSink {
public:
    // Creates the folders and the temporary file.
    static Result<std::unique_ptr<AtomicFileWriter>> open(std::string const& path, Access access);
    ~AtomicFileWriter() override;
    AtomicFileWriter(AtomicFileWriter const&) = delete;
    AtomicFileWriter& operator=(AtomicFileWriter const&) = delete;

    Result<void> write(std::string_view bytes) override;
    Result<void> flush() override;
    Result<void> commit() override;

private:
    AtomicFileWriter(std::string path, std::string temp, int fd, Access access);
    void discard();

    std::string m_path;
    std::string m_temp;
    int m_fd { -1 };
    Access m_access;
};

// Whether `name` is the name write_file_atomically gives its temporary files
// ("NAME.tmp-XXXXXX").
bool is_temporary_name(std::string_view name);
// Removes the temporary files that writes killed before their rename left in
// `folder` and the folders below it; returns how many it removed.
int sweep_temporary_files(std::string const& folder);

// Reads a whole file.
Result<std::string> read_whole_file(std::string const& path);
// Reads a file from its start to its end, handing over each piece as it comes.
Result<void> read_in_pieces(std::string const& path, std::function<void(char const*, std::size_t)> const& piece);

// The folder part of a path ("a/b/c.txt" -> "a/b"), or "" when there is none.
std::string parent_folder(std::string const& path);

} // namespace sp
