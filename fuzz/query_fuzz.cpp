// The server's reading of query parameters: the input is split into
// name=value pairs at '&' (as decoded parameters arrive), then every reader of
// a Query and the id reader run on them.

#include "server/query.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace starpick::server;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    Params params;
    std::string first_name;
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        std::size_t eq = pair.find('=');
        std::string name(pair.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view {} : pair.substr(eq + 1));
        if (first_name.empty())
            first_name = name;
        params.emplace(std::move(name), std::move(value));
        text = amp == std::string_view::npos ? std::string_view {} : text.substr(amp + 1);
    }
    for (auto const& [name, value] : params)
        (void)parse_id(value);
    auto query = Query::from(params);
    if (!query)
        return 0;
    for (std::string const& name : { first_name, std::string("userIdentifying"), std::string("id") }) {
        (void)query->text(name);
        (void)query->optional_text(name);
        (void)query->has(name);
        (void)query->id(name);
    }
    return 0;
}
