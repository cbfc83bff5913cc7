#pragma once

#include <string>
#include <vector>

namespace starpick {

// The query parameters whose values never reach an output: the prize claim's
// personal fields.
std::vector<std::string> personal_parameters();

} // namespace starpick
