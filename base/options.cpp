/*
 * Turns a command line into calls on the caller's table: each argument is split into name and
 * value, looked up by name and applied before the next one is read.
 */
#include "base/options.h"

#include <algorithm>
#include <optional>
#include <string>

namespace sp {

Result<void> read_options(std::span<std::string_view const> args, std::span<Option const> table)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view const arg = args[i];
        if (!arg.starts_with('-'))
            return Error { "options: unknown argument " + std::string(arg) + " (see --help)" };
        // Only a long option carries its value after '='.
        std::string_view name = arg;
        // Stays unset when there is no '=', so that "--name=" (an empty value) differs from
        // "--name" (take the next argument).
        std::optional<std::string_view> value;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        auto option = std::find_if(table.begin(), table.end(), [&](Option const& o) { return o.name == name; });
        if (option == table.end())
            return Error { "options: unknown option " + std::string(name) + " (see --help)" };
        if (option->takes == OptionTakes::Nothing && value)
            return Error { "options: " + std::string(name) + " takes no value" };
        if (option->takes == OptionTakes::Value && !value) {
            if (i + 1 >= args.size())
                return Error { "options: " + std::string(name) + " needs a value" };
            // The next argument is taken whatever it looks like: "--port --help" passes "--help"
            // as the value. The increment keeps the loop from reading it again.
            value = args[++i];
        }
        SP_TRY(option->apply(value.value_or(std::string_view {})));
    }
    return {};
}

} // namespace sp
