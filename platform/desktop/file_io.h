#pragma once

#include "base/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace sp {

// Whether `path` is a relative path that stays inside the folder it is taken
// from: not empty, not absolute, no ".." part, no NUL byte.
bool is_contained_path(std::string_view path);

// Creates a folder and its parents (an existing folder is fine).
Result<void> make_folders(std::string const& folder);

// Replaces (or creates) the file at `path` with `bytes`, creating its folders.
// The bytes go to "PATH.tmp-XXXXXX" first, which is flushed to the disk and then
// renamed over `path`; on any failure the temporary file is removed and the old
// file, if there was one, is left as it was.
Result<void> write_file_atomically(std::string const& path, std::string_view bytes);

// Reads a whole file.
Result<std::string> read_whole_file(std::string const& path);
// Reads a file from its start to its end, handing over each piece as it comes.
Result<void> read_in_pieces(std::string const& path, std::function<void(char const*, std::size_t)> const& piece);

// The folder part of a path ("a/b/c.txt" -> "a/b"), or "" when there is none.
std::string parent_folder(std::string const& path);

} // namespace sp
