// The update package that the manifest offers, held in memory so that its
// digest always matches the bytes served.
#pragma once

#include "base/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace starpick::server {

struct PackageFile {
    std::string route {}; // address path, "/download/app/<file name>"
    std::shared_ptr<std::string const> bytes {}; // the whole file
    std::string sha256 {}; // lower-case hex digest of `bytes`
};

// Reads the package at `path`; its route keeps the file name when that name is
// plain ([A-Za-z0-9._-]), else "starpick-<version>.apk", or "starpick.apk" when the
// version is not plain either.
sp::Result<PackageFile> load_package(std::string const& path, std::string_view version);

// The lower-case hex SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// True when `name` is a non-empty file name of [A-Za-z0-9._-] only, not "." or "..".
bool is_plain_file_name(std::string_view name);

} // namespace starpick::server
