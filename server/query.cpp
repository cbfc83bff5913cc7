#include "server/query.h"

#include <charconv>

namespace starpick::server {

Result<Query> Query::from(Params const& params)
{
    for (auto const& [name, value] : params) {
        if (value.size() > k_max_value_bytes)
            return Result<Query>::failure(
                "query: the value of a parameter is longer than " + std::to_string(k_max_value_bytes) + " bytes");
    }
    return Result<Query>::success(Query(params));
}

Result<std::string> Query::optional_text(std::string const& name) const
{
    auto [begin, end] = m_params->equal_range(name);
    if (begin == end)
        return Result<std::string>::success({});
    if (std::next(begin) != end)
        return Result<std::string>::failure("query: " + name + " is given more than once");
    return Result<std::string>::success(begin->second);
}

Result<std::string> Query::text(std::string const& name) const
{
    if (!has(name))
        return Result<std::string>::failure("query: " + name + " is missing");
    return optional_text(name);
}

bool Query::has(std::string const& name) const { return m_params->find(name) != m_params->end(); }

Result<RecordId> Query::id(std::string const& name) const
{
    auto value = text(name);
    if (!value.ok())
        return Result<RecordId>::failure(value.error());
    auto id = parse_id(value.value());
    if (!id.ok())
        return Result<RecordId>::failure("query: " + name + " " + id.error());
    return id;
}

Result<RecordId> parse_id(std::string_view text)
{
    if (text.empty())
        return Result<RecordId>::failure("is empty");
    for (char c : text) {
        if (c < '0' || c > '9')
            return Result<RecordId>::failure("is not a plain decimal number");
    }
    RecordId value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return Result<RecordId>::failure("is out of range");
    return Result<RecordId>::success(value);
}

} // namespace starpick::server
