/*
 * Turns the text of query parameters into checked values. from() measures every value once, and
 * the readers then build on each other: id() and user() go through text(), which goes through
 * optional_text(), so a missing or repeated name is reported the same way by both. A Query holds
 * only a pointer to the multimap it was given, so that map must outlive it.
 */
#include "server/query.h"

#include "base/identifier.h"
#include "base/text.h"

namespace starpick::server {

sp::Result<Query> Query::from(Params const& params)
{
    for (auto const& [name, value] : params) {
        if (value.size() > max_value_bytes)
            return sp::failure(
                "query", "the value of a parameter is longer than " + std::to_string(max_value_bytes) + " bytes");
    }
    return Query(params);
}

sp::Result<std::string> Query::optional_text(std::string const& name) const
{
    auto [begin, end] = m_params->equal_range(name);
    if (begin == end)
        return std::string {};
    // The range is not empty here, so stepping once is valid; a step that falls short of the end
    // means a second value.
    if (std::next(begin) != end)
        return sp::failure("query", name + " is given more than once");
    return begin->second;
}

sp::Result<std::string> Query::text(std::string const& name) const
{
    if (!has(name))
        return sp::failure("query", name + " is missing");
    return optional_text(name);
}

sp::Result<std::string> Query::user(std::string const& name) const
{
    auto value = text(name);
    if (!value.ok())
        return value.error();
    if (value.value().empty())
        return sp::failure("query", name + " is empty");
    if (!sp::usable_identifier(value.value()))
        return sp::failure("query", name + " is longer than " + std::to_string(sp::max_identifier_bytes) + " bytes");
    return value;
}

bool Query::has(std::string const& name) const { return m_params->find(name) != m_params->end(); }

sp::Result<RecordId> Query::id(std::string const& name) const
{
    auto value = text(name);
    if (!value.ok())
        return value.error();
    auto id = parse_id(value.value());
    // parse_id() words its errors without a subject, so the name is put in front: "id" with "12a"
    // reads "id is not a plain decimal number".
    if (!id.ok())
        return sp::failure("query", name + " " + id.error().message);
    return id;
}

sp::Result<RecordId> parse_id(std::string_view text)
{
    if (text.empty())
        return sp::Error { "is empty" };
    // Signs and spaces stop here, so "+5" fails at its first character and only digits reach
    // read_exact().
    for (char c : text) {
        if (c < '0' || c > '9')
            return sp::Error { "is not a plain decimal number" };
    }
    auto value = sp::read_exact<RecordId>(text);
    if (!value)
        return sp::Error { "is out of range" };
    return *value;
}

} // namespace starpick::server
