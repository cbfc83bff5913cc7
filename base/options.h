// The command-line reader of the app and the server: each program gives its
// own table of options, and every argument is read against it the same way.
#pragma once

#include "base/result.h"

#include <functional>
#include <span>
#include <string_view>

namespace sp {

enum class OptionTakes { Nothing, Value };

// One option of a program's table: its name ("--port", or a short one such as
// "-h"), whether it takes a value, and what reading it does. `apply` gets the
// value (empty for an option that takes none) and fails with the program's
// own message when it cannot use it.
struct Option {
    std::string_view name;
    OptionTakes takes;
    std::function<Result<void>(std::string_view value)> apply;
};

// Reads `args` (the arguments after the program name) against `table`, in
// order, applying each option as it is read. A value is the next argument
// ("--port 80") or the text after '=' ("--port=80"; "--name=" gives the empty
// value). An option given again is applied again, so that a later value
// replaces an earlier one unless `apply` keeps them all. Fails, naming the
// argument, at an unknown option, a missing value, a value given to an option
// that takes none and an argument that is no option; messages begin
// "options: ".
Result<void> read_options(std::span<std::string_view const> args, std::span<Option const> table);

} // namespace sp
