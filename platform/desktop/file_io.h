#pragma once

#include "base/result.h"

#include <functional>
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
