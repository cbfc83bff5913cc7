#include "server/options.h"

#include "server/mail.h"
#include "server/pg_storage.h"
#include "server/smtp.h"

#include "base/text.h"

#include <optional>

#ifndef STARPICK_SERVER_DEFAULT_PORT
#error "STARPICK_SERVER_DEFAULT_PORT must be set by the build"
#endif

namespace starpick::server {

namespace {

// A public address "http://HOST[:PORT]" or "https://HOST[:PORT]" with no path,
// kept without a trailing slash; nothing when `text` is not one.
std::optional<std::string> read_public_url(std::string_view text)
{
    while (text.ends_with('/'))
        text.remove_suffix(1);
    std::string_view rest = text;
    if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else
        return std::nullopt;
    if (rest.empty() || rest.size() > 255)
        return std::nullopt;
    for (char c : rest) {
        bool host_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!host_char)
            return std::nullopt;
    }
    return std::string(text);
}

std::optional<int> read_port(std::string_view text)
{
    auto port = sp::read_exact<int>(text);
    if (!port || *port < 0 || *port > 65535)
        return std::nullopt;
    return port;
}

// A whole number from `low` to `high`.
std::optional<int> read_bounded(std::string_view text, int low, int high)
{
    auto number = sp::read_exact<int>(text);
    if (!number || *number < low || *number > high)
        return std::nullopt;
    return number;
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
          "  --db postgresql://USER@HOST:PORT/NAME\n"
          "                      PostgreSQL database instead, shared by several instances; its\n"
          "                      schema is created on first start\n"
          "  --db-pool N         PostgreSQL connections per instance, 1 to 1000 (default 16)\n"
          "  --db-connect-timeout MS, --db-statement-timeout MS\n"
          "                      PostgreSQL time-outs in milliseconds (default 2000 each); a request\n"
          "                      that meets one answers 503\n"
          "  --copy-from FILE    copy the SQLite database FILE into the empty PostgreSQL database\n"
          "                      named by --db, keeping its ids, and end\n"
          "  --seed demo         fill an empty database with the demo catalogue\n"
          "  --package FILE      update package that the manifest offers\n"
          "  --version TEXT      version that the manifest offers, any text (default the app's own)\n"
          "  --name TEXT         app name that the manifest shows\n"
          "  --pictures DIR      folder served at /pictures/<file>\n"
          "  --web DIR           the app's browser build, served at /play/\n"
          "  --public-url URL    http(s)://host[:port] that clients reach the server by; pictures and\n"
          "                      the package are offered under it (default the bound address)\n"
          "  --trusted-proxy IP  a load balancer in front (may be given again): the console's sign-in\n"
          "                      limit counts the client it names last in X-Forwarded-For\n"
          "  --cert FILE         PEM certificate chain: serve HTTPS (needs --key)\n"
          "  --key FILE          PEM private key of the certificate\n"
          "  --smtp URL          relay of the confirmation mails: smtp://[USER:PASSWORD@]HOST[:PORT],\n"
          "                      or smtps://... for TLS from the start (default: no relay, each\n"
          "                      mail is written to the outbox folder)\n"
          "  --smtp-starttls     the smtp:// relay must switch to TLS (STARTTLS), or no mail goes\n"
          "  --smtp-ca FILE      PEM certificates to trust for the relay instead of the system's\n"
          "  --mail-from ADDRESS sender of the confirmation mails (default noreply@localhost)\n"
          "  --outbox DIR        folder the mails go to without --smtp (default beside the SQLite\n"
          "                      file, FILE-outbox; starpick-outbox for PostgreSQL)\n"
          "  --time-zone NAME    the console's time zone, such as Asia/Shanghai (default the\n"
          "                      machine's); the database keeps UTC\n"
          "  --quiet             no request log\n"
          "  --add-operator NAME add a console operator (or give it a new password), asking for\n"
          "                      the password on the terminal, and end\n"
          "  --version-info      print this server's own version and end\n"
          "  --help              this text\n";
}

sp::Result<CommandLine> parse_command_line(std::span<std::string_view const> args)
{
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
        // --version already names the version the manifest offers.
        if (option == "--version-info") {
            if (inline_value)
                return sp::Error { "options: --version-info takes no value" };
            if (line.action != Action::ShowHelp)
                line.action = Action::ShowVersion;
            continue;
        }
        if (option == "--quiet" || option == "--smtp-starttls") {
            if (inline_value)
                return sp::Error { "options: " + std::string(option) + " takes no value" };
            if (option == "--quiet")
                line.request_log = RequestLog::Off;
            else
                line.smtp_starttls = true;
            continue;
        }

        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (option.starts_with("--") && i + 1 < args.size()) {
            value = args[++i];
        } else {
            return sp::Error { option.starts_with("--") ? "options: " + std::string(option) + " needs a value"
                                                        : "options: unknown argument " + std::string(arg) };
        }

        if (option == "--bind") {
            if (value.empty())
                return sp::Error { "options: --bind needs an address" };
            line.bind_address = value;
        } else if (option == "--port") {
            auto port = read_port(value);
            if (!port)
                return sp::Error { "options: --port " + std::string(value) + " is not a port number from 0 to 65535" };
            line.port = *port;
        } else if (option == "--db") {
            if (value.empty())
                return sp::Error { "options: --db needs a file name" };
            line.db_path = value;
        } else if (option == "--db-pool") {
            auto pool = read_bounded(value, 1, 1000);
            if (!pool)
                return sp::Error { "options: --db-pool " + std::string(value) + " is not a number from 1 to 1000" };
            line.db_pool = *pool;
        } else if (option == "--db-connect-timeout" || option == "--db-statement-timeout") {
            auto ms = read_bounded(value, 1, 600'000);
            if (!ms)
                return sp::Error { "options: " + std::string(option) + " " + std::string(value)
                    + " is not a number of milliseconds from 1 to 600000" };
            int& target = option == "--db-connect-timeout" ? line.db_connect_timeout_ms : line.db_statement_timeout_ms;
            target = *ms;
        } else if (option == "--copy-from") {
            if (value.empty())
                return sp::Error { "options: --copy-from needs a file name" };
            line.copy_from = value;
        } else if (option == "--seed") {
            if (value != "demo")
                return sp::Error { "options: --seed knows only demo" };
            line.seed = SeedKind::Demo;
        } else if (option == "--package") {
            line.package_path = value;
        } else if (option == "--version") {
            line.version = value;
        } else if (option == "--name") {
            line.name = value;
        } else if (option == "--pictures") {
            line.pictures_dir = value;
        } else if (option == "--web") {
            if (value.empty())
                return sp::Error { "options: --web needs a folder" };
            line.web_dir = value;
        } else if (option == "--trusted-proxy") {
            if (value.empty())
                return sp::Error { "options: --trusted-proxy needs an address" };
            line.trusted_proxies.emplace_back(value);
        } else if (option == "--public-url") {
            auto url = read_public_url(value);
            if (!url)
                return sp::Error { "options: --public-url " + std::string(value)
                    + " is not of the form http://host[:port] or https://host[:port]" };
            line.public_url = *url;
        } else if (option == "--cert") {
            if (value.empty())
                return sp::Error { "options: --cert needs a file name" };
            line.cert_file = value;
        } else if (option == "--add-operator") {
            if (value.empty() || value.size() > 100)
                return sp::Error { "options: --add-operator needs a name of 1 to 100 bytes" };
            if (line.action != Action::ShowHelp)
                line.action = Action::AddOperator;
            line.operator_name = value;
        } else if (option == "--smtp") {
            if (!is_smtp_url(value))
                return sp::Error { "options: --smtp needs an smtp:// or smtps:// address" };
            line.smtp_url = value;
        } else if (option == "--smtp-ca") {
            if (value.empty())
                return sp::Error { "options: --smtp-ca needs a file name" };
            line.smtp_ca_file = value;
        } else if (option == "--mail-from") {
            if (!is_mailable_address(value))
                return sp::Error { "options: --mail-from " + std::string(value) + " is not a mail address" };
            line.mail_from = value;
        } else if (option == "--time-zone") {
            if (value.empty())
                return sp::Error { "options: --time-zone needs a zone name such as Asia/Shanghai" };
            line.time_zone = value;
        } else if (option == "--outbox") {
            if (value.empty())
                return sp::Error { "options: --outbox needs a folder" };
            line.outbox_dir = value;
        } else if (option == "--key") {
            if (value.empty())
                return sp::Error { "options: --key needs a file name" };
            line.key_file = value;
        } else {
            return sp::Error { "options: unknown option " + std::string(option) };
        }
    }
    if (line.cert_file.empty() != line.key_file.empty())
        return sp::Error { "options: --cert and --key go together" };
    if (!line.copy_from.empty() && !is_postgres_address(line.db_path))
        return sp::Error { "options: --copy-from needs --db postgresql://..." };
    if (!line.smtp_url.empty() && !line.outbox_dir.empty())
        return sp::Error { "options: --smtp and --outbox exclude each other" };
    if (line.smtp_starttls && !line.smtp_url.starts_with("smtp://"))
        return sp::Error { "options: --smtp-starttls needs --smtp smtp://..." };
    if (line.smtp_url.empty() && line.outbox_dir.empty())
        line.outbox_dir = is_postgres_address(line.db_path) ? "starpick-outbox" : line.db_path + "-outbox";
    return line;
}

} // namespace starpick::server
