#pragma once

#include "base/result.h"
#include "base/version.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace starpick {

// The number a version text stands for: its first three "."-separated pieces
// joined without separators and read as a decimal integer (white space around
// the joined text allowed): "1.2.3" gives 123, "1.10.0" gives 1100. Fewer than
// three pieces, anything but digits, or a number too large gives 0.
unsigned version_number(std::string_view version);

// Whether `manifest_version` names a strictly newer version than `current`.
bool is_newer(std::string_view manifest_version, std::string_view current = sp::app_version);

// What the update check reads from the update manifest. A missing element
// reads as the empty text.
struct Manifest {
    std::string version;
    std::string gamename;
    // The package's address: the element "apkPath" followed by the platform number.
    std::string apkPath;
    // The package's SHA-256 as hexadecimal text, when the manifest carries a
    // non-empty one.
    std::optional<std::string> apkSha256;
};

// Reads a manifest reply; the root element's name is not looked at. A reply
// that is not well-formed XML is an error ("manifest: ...").
sp::Result<Manifest> read_manifest(std::string_view xml, std::string_view platID);

// Whether `bytes` have the SHA-256 written as `expected_hex` (either case,
// white space around it allowed).
bool digest_matches(std::vector<std::uint8_t> const& bytes, std::string_view expected_hex);
// Whether a digest in lower-case hex equals the expected one (case and white
// space around it ignored).
bool hex_digest_matches(std::string_view actual_hex, std::string_view expected_hex);

} // namespace starpick
