#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sp {

// Hides personal data in text bound for an output: every query parameter
// "NAME=VALUE" whose NAME is in `names` (NAME preceded by '?' or '&', or at the
// start of the text or after a space) has its VALUE, up to the next '&', '#',
// space, quote or end of text, replaced by "***". An empty value stays empty.
std::string mask_query_values(std::string_view text, std::vector<std::string> const& names);

} // namespace sp
