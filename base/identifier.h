#pragma once

// What counts as a user's identity between the app and the content server:
// the device identifier sent as `userIdentifying`.

#include <cstddef>
#include <string_view>

namespace sp {

// The longest identifier the server keeps a basket for, in bytes.
inline constexpr std::size_t max_identifier_bytes = 64;

// Whether `identifier` can stand for one user: not empty and at most
// max_identifier_bytes long. An empty one would make every phone without an
// identifier share a single basket.
constexpr bool usable_identifier(std::string_view identifier)
{
    return !identifier.empty() && identifier.size() <= max_identifier_bytes;
}

} // namespace sp
