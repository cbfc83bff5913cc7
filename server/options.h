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
    std::string bind_address { "127.0.0.1" };
    int port { default_port() };
    std::string db_path { "starpick.db" }; // an SQLite file, or a postgresql:// address
    int db_pool { 16 }; // PostgreSQL connections per instance
    int db_connect_timeout_ms { 2000 };
    int db_statement_timeout_ms { 2000 };
    std::string copy_from {}; // an SQLite file to copy into the PostgreSQL database, then end
    SeedKind seed { SeedKind::None };
    std::string package_path {};
    std::string version { sp::app_version };
    std::string name { "摘星星" };
    std::string pictures_dir {};
    std::string web_dir {}; // the browser build served at /play/
    std::string public_url {}; // empty: the bound address
    std::vector<std::string> trusted_proxies {}; // peers whose X-Forwarded-For names the client
    std::string cert_file {};
    std::string key_file {};
    RequestLog request_log { RequestLog::On };
    std::string operator_name {}; // with Action::AddOperator: the console account to add
    std::string smtp_url {}; // the relay of confirmation mail; empty: the outbox folder
    bool smtp_starttls { false }; // an smtp:// relay must switch to TLS
    std::string smtp_ca_file {}; // certificates to trust for the relay instead of the system's
    std::string mail_from { "noreply@localhost" };
    // Where confirmation mail is written without a relay: by default beside
    // the SQLite file ("FILE-outbox"), or "starpick-outbox" for PostgreSQL.
    std::string outbox_dir {};
    std::string time_zone {}; // the console's, an IANA name; empty: the machine's
};

// Reads the arguments after the program name; options take "--opt value" or "--opt=value".
sp::Result<CommandLine> parse_command_line(std::span<std::string_view const> args);

// The text that --help prints.
std::string usage_text();

} // namespace starpick::server
