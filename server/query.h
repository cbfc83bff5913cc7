// Reads a request's query parameters within the server's input limits.
#pragma once

#include "base/result.h"
#include "server/storage.h"

#include <map>
#include <string>
#include <string_view>

namespace starpick::server {

// Decoded query parameters, as the HTTP layer parsed them.
using Params = std::multimap<std::string, std::string>;

// The longest query value the server accepts, in bytes after decoding.
inline constexpr std::size_t max_value_bytes = 512;

class Query {
public:
    // Checks every value against max_value_bytes.
    static sp::Result<Query> from(Params const& params);

    // The value of `name`; fails when it is missing or given twice.
    sp::Result<std::string> text(std::string const& name) const;
    // The value of `name`, or empty when it is missing; fails when given twice.
    sp::Result<std::string> optional_text(std::string const& name) const;
    // The value of `name` as a user's identifier: fails when it is missing,
    // given twice, empty or longer than sp::max_identifier_bytes, so no basket
    // is ever kept for an empty or unbounded identity.
    sp::Result<std::string> user(std::string const& name) const;
    // True when `name` is present.
    bool has(std::string const& name) const;
    // `name` read as a plain decimal id (digits only, within 64-bit range).
    sp::Result<RecordId> id(std::string const& name) const;

private:
    explicit Query(Params const& params)
        : m_params(&params)
    {
    }

    Params const* m_params { nullptr };
};

// `text` read as a plain decimal integer in [0, 2^63 - 1]; nothing else is accepted.
sp::Result<RecordId> parse_id(std::string_view text);

} // namespace starpick::server
