// The command line of starpick-server.
#pragma once

#include "base/result.h"
#include "base/version.h"
#include "server/http_server.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace starpick::server {

// The port the app's build points at, used when --port is not given.
int default_port();

enum class SeedKind { None, Demo };
enum class Action { Serve, ShowHelp, ShowVersion, AddOperator };

struct CommandLine {
    Action action { Action::Serve };
    // What the content server is started with; the console's time zone and
    // the package are loaded from `time_zone` and `package_path` at the start.
    ServerOptions server { .port = default_port(), .name = "摘星星" };
    std::string db_path { "starpick.db" }; // an SQLite file, or a postgresql:// address
    int db_pool { 16 }; // PostgreSQL connections per instance
    int db_connect_timeout_ms { 2000 };
    int db_statement_timeout_ms { 2000 };
    std::string copy_from {}; // an SQLite file to copy into the PostgreSQL database, then end
    SeedKind seed { SeedKind::None };
    std::string package_path {};
    std::string operator_name {}; // with Action::AddOperator: the console account to add
    std::string smtp_url {}; // the relay of confirmation mail; empty: the outbox folder
    bool smtp_starttls { false }; // an smtp:// relay must switch to TLS
    std::string smtp_ca_file {}; // certificates to trust for the relay instead of the system's
    std::string mail_from { "noreply@localhost" };
    std::string time_zone {}; // the console's, an IANA name; empty: the machine's
};

// Reads the arguments after the program name; options take "--opt value" or "--opt=value".
sp::Result<CommandLine> parse_command_line(std::span<std::string_view const> args);

// The text that --help prints.
std::string usage_text();

} // namespace starpick::server
