#pragma once

// The identifier the app makes for itself on a phone that gives none.

#include "platform/core/random.h"
#include "platform/device/files.h"

#include <string>

namespace starpick {

// Where the app keeps its own identifier, in its private storage.
inline constexpr char const* own_identifier_path = "star/device-id";

// The app's own identifier: the one kept at own_identifier_path when it is
// there and usable, else a new one of 32 lower-case hexadecimal digits from
// `random`, which is then kept there. A failed write leaves its message in
// `write_error` (when given); the identifier still holds for this run.
std::string own_identifier(sp::FileStorage& files, sp::Random& random, std::string* write_error = nullptr);

} // namespace starpick
