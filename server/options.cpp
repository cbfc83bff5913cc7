#include "server/options.h"

#include <charconv>
#include <optional>

#ifndef STARPICK_SERVER_DEFAULT_PORT
#error "STARPICK_SERVER_DEFAULT_PORT must be set by the build"
#endif

namespace starpick::server {

namespace {

// True for three decimal parts separated by ".", such as "1.2.4".
bool is_version(std::string_view text)
{
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part
            = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts == 3;
}

std::optional<int> read_port(std::string_view text)
{
    int port = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

int default_port() { return STARPICK_SERVER_DEFAULT_PORT; }

std::string usage_text()
{
    return "usage: starpick-server [options]\n"
           "  --bind ADDRESS      address to listen on (default 127.0.0.1)\n"
           "  --port N            port to listen on, 0 picks a free one (default "
        + std::to_string(default_port())
        + ")\n"
          "  --db FILE           SQLite database, created with its schema on first start (default "
          "starpick.db)\n"
          "  --seed demo         fill an empty database with the demo catalogue\n"
          "  --package FILE      update package that the manifest offers\n"
          "  --version X.Y.Z     version that the manifest offers (default 1.2.3)\n"
          "  --name TEXT         app name that the manifest shows\n"
          "  --pictures DIR      folder served at /pictures/<file>\n"
          "  --quiet             no request log\n"
          "  --help              this text\n";
}

Result<CommandLine> parse_command_line(std::span<std::string_view const> args)
{
    using R = Result<CommandLine>;
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view option = arg;
        std::optional<std::string_view> inline_value;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            option = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        if (option == "--help" || option == "-h") {
            line.action = Action::ShowHelp;
            continue;
        }
        if (option == "--quiet") {
            if (inline_value)
                return R::failure("options: --quiet takes no value");
            line.request_log = RequestLog::Off;
            continue;
        }

        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (option.starts_with("--") && i + 1 < args.size()) {
            value = args[++i];
        } else {
            return R::failure(option.starts_with("--") ? "options: " + std::string(option) + " needs a value"
                                                       : "options: unknown argument " + std::string(arg));
        }

        if (option == "--bind") {
            if (value.empty())
                return R::failure("options: --bind needs an address");
            line.bind_address = value;
        } else if (option == "--port") {
            auto port = read_port(value);
            if (!port)
                return R::failure("options: --port " + std::string(value) + " is not a port number from 0 to 65535");
            line.port = *port;
        } else if (option == "--db") {
            if (value.empty())
                return R::failure("options: --db needs a file name");
            line.db_path = value;
        } else if (option == "--seed") {
            if (value != "demo")
                return R::failure("options: --seed knows only demo");
            line.seed = SeedKind::Demo;
        } else if (option == "--package") {
            line.package_path = value;
        } else if (option == "--version") {
            if (!is_version(value))
                return R::failure("options: --version " + std::string(value) + " is not of the form X.Y.Z");
            line.version = value;
        } else if (option == "--name") {
            line.name = value;
        } else if (option == "--pictures") {
            line.pictures_dir = value;
        } else {
            return R::failure("options: unknown option " + std::string(option));
        }
    }
    return R::success(std::move(line));
}

} // namespace starpick::server
