/*
 * Turns the command-line arguments into one CommandLine value, or into an error worded for the
 * person at the terminal. A table pairs the name of an option with a small function that checks
 * its text and writes straight into the CommandLine being built; sp::read_options gets the
 * arguments and that table. Rules that join several options, such as --cert with --key, wait until
 * the whole line is read, so the order in which options are typed does not matter to them. File
 * names are only stored here, not opened, so a missing file goes unnoticed in this step.
 */
#include "server/options.h"

#include "server/mail.h"
#include "server/pg_storage.h"
#include "server/smtp.h"

#include "base/options.h"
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
    // The limit counts host and port together, without the scheme.
    if (rest.empty() || rest.size() > 255)
        return std::nullopt;
    // Slash, question mark, hash, at sign and space are not in the set, so an address with a path,
    // a query or a user name ends here. The colon and the brackets let a port and an IPv6 host
    // such as [::1]:8080 through.
    for (char c : rest) {
        bool host_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!host_char)
            return std::nullopt;
    }
    // Built from text and not from rest, which has lost its scheme.
    return std::string(text);
}

// Zero is a valid result, since it asks for a free port; the caller must tell it from the empty
// optional.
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
    // Both ends are allowed: with 1 and 1000, "1" and "1000" pass while "0" and "1001" give
    // nothing. The caller words the error, as only it knows the option's name.
    auto number = sp::read_exact<int>(text);
    if (!number || *number < low || *number > high)
        return std::nullopt;
    return number;
}

} // namespace

// The usage text and the initial port in CommandLine both come from this function, so the two
// cannot differ.
int default_port() { return STARPICK_SERVER_DEFAULT_PORT; }

// Only the port is joined in from code. Other defaults, such as the pool of 16, the time-outs of
// 2000 and starpick.db, are typed out and have to be kept equal to the initial values in
// CommandLine by hand.
std::string usage_text()
{
    return "usage: starpick-server [options]\n"
           "A value follows its option (--port 80) or an equals sign (--port=80).\n"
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
          "  --workers N         requests answered at once, 1 to 1000 (default 16)\n"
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

// Starts from the defaults in CommandLine, lets the table overwrite them, then checks options
// against each other and fills in the outbox folder. On an error only the message goes back, not
// the half-filled CommandLine.
sp::Result<CommandLine> parse_command_line(std::span<std::string_view const> args)
{
    CommandLine line;
    // The functions in the table hold references to these two locals, so the table must not
    // outlive this call.
    ServerOptions& server = line.server;
    using sp::OptionTakes;
    using Applied = sp::Result<void>;
    // A text option that refuses the empty text with `why`.
    auto not_empty = [](std::string_view name, char const* why, auto set) {
        // The helper's parameters are copied into the returned function, because they are gone by
        // the time the option is applied.
        return sp::Option { name, OptionTakes::Value, [name, why, set](std::string_view value) -> Applied {
                               // The checks after the table take an empty string to mean that the
                               // option was not given. Without this test "--cert=" would look like
                               // no --cert at all.
                               if (value.empty())
                                   return sp::failure("options", std::string(name) + " " + why);
                               set(value);
                               return {};
                           } };
    };
    // A text option that takes any text, the empty one too.
    auto any_text = [](std::string_view name, std::string& target) {
        // The target is captured by reference and so has to be a field of line or server. An empty
        // --package leaves the same state as not giving it.
        return sp::Option { name, OptionTakes::Value, [&target](std::string_view value) -> Applied {
                               target = value;
                               return {};
                           } };
    };
    auto timeout = [](std::string_view name, int& target) {
        // One reader for both database time-outs. The range ends at ten minutes, and both "0" and
        // "600001" are refused.
        return sp::Option { name, OptionTakes::Value, [name, &target](std::string_view value) -> Applied {
                               auto ms = read_bounded(value, 1, 600'000);
                               if (!ms)
                                   return sp::failure("options",
                                       std::string(name) + " " + std::string(value)
                                           + " is not a number of milliseconds from 1 to 600000");
                               target = *ms;
                               return {};
                           } };
    };
    // Help wins whatever the order: it sets the action without a test, while --version-info and
    // --add-operator leave ShowHelp alone. Between those two, the one applied last decides.
    auto show_help = [&](std::string_view) -> Applied {
        line.action = Action::ShowHelp;
        return {};
    };
    // A function that overwrites its field keeps the value applied last. The one of
    // --trusted-proxy appends instead, which is what lets that option be given again.
    sp::Option const table[] = {
        { "--help", OptionTakes::Nothing, show_help },
        { "-h", OptionTakes::Nothing, show_help },
        // --version already names the version the manifest offers.
        { "--version-info", OptionTakes::Nothing,
            [&](std::string_view) -> Applied {
                if (line.action != Action::ShowHelp)
                    line.action = Action::ShowVersion;
                return {};
            } },
        { "--quiet", OptionTakes::Nothing,
            [&](std::string_view) -> Applied {
                server.request_log = RequestLog::Off;
                return {};
            } },
        { "--smtp-starttls", OptionTakes::Nothing,
            [&](std::string_view) -> Applied {
                // Only notes the wish. Whether a fitting relay was named is tested after the table
                // has run, as --smtp may come later on the line.
                line.smtp_starttls = true;
                return {};
            } },
        not_empty("--bind", "needs an address", [&](std::string_view v) { server.bind_address = v; }),
        { "--port", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                auto port = read_port(value);
                if (!port)
                    return sp::failure(
                        "options", "--port " + std::string(value) + " is not a port number from 0 to 65535");
                server.port = *port;
                return {};
            } },
        not_empty("--db", "needs a file name", [&](std::string_view v) { line.db_path = v; }),
        { "--db-pool", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                auto pool = read_bounded(value, 1, 1000);
                if (!pool)
                    return sp::failure(
                        "options", "--db-pool " + std::string(value) + " is not a number from 1 to 1000");
                line.db_pool = *pool;
                return {};
            } },
        { "--workers", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                auto count = read_bounded(value, 1, 1000);
                if (!count)
                    return sp::failure(
                        "options", "--workers " + std::string(value) + " is not a number from 1 to 1000");
                server.worker_threads = *count;
                return {};
            } },
        timeout("--db-connect-timeout", line.db_connect_timeout_ms),
        timeout("--db-statement-timeout", line.db_statement_timeout_ms),
        not_empty("--copy-from", "needs a file name", [&](std::string_view v) { line.copy_from = v; }),
        { "--seed", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                // The exact word is needed, in lower case. The choice is just recorded here; no
                // database is touched.
                if (value != "demo")
                    return sp::failure("options", "--seed knows only demo");
                line.seed = SeedKind::Demo;
                return {};
            } },
        any_text("--package", line.package_path),
        any_text("--version", server.version),
        any_text("--name", server.name),
        any_text("--pictures", server.pictures_dir),
        not_empty("--web", "needs a folder", [&](std::string_view v) { server.web_dir = v; }),
        not_empty(
            "--trusted-proxy", "needs an address", [&](std::string_view v) { server.trusted_proxies.emplace_back(v); }),
        { "--public-url", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                auto url = read_public_url(value);
                if (!url)
                    return sp::failure("options",
                        "--public-url " + std::string(value)
                            + " is not of the form http://host[:port] or https://host[:port]");
                server.public_url = *url;
                return {};
            } },
        not_empty("--cert", "needs a file name", [&](std::string_view v) { server.cert_file = v; }),
        not_empty("--key", "needs a file name", [&](std::string_view v) { server.key_file = v; }),
        { "--add-operator", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                // The length is counted in bytes, not characters: a name of 40 Chinese characters
                // takes 120 bytes in UTF-8 and is refused.
                if (value.empty() || value.size() > 100)
                    return sp::failure("options", "--add-operator needs a name of 1 to 100 bytes");
                if (line.action != Action::ShowHelp)
                    line.action = Action::AddOperator;
                line.operator_name = value;
                return {};
            } },
        { "--smtp", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                // The refused value is left out of the message, unlike that of --port, since a
                // relay address may carry a password.
                if (!is_smtp_url(value))
                    return sp::failure("options", "--smtp needs an smtp:// or smtps:// address");
                line.smtp_url = value;
                return {};
            } },
        not_empty("--smtp-ca", "needs a file name", [&](std::string_view v) { line.smtp_ca_file = v; }),
        { "--mail-from", OptionTakes::Value,
            [&](std::string_view value) -> Applied {
                if (!is_mailable_address(value))
                    return sp::failure("options", "--mail-from " + std::string(value) + " is not a mail address");
                line.mail_from = value;
                return {};
            } },
        not_empty(
            "--time-zone", "needs a zone name such as Asia/Shanghai", [&](std::string_view v) { line.time_zone = v; }),
        not_empty("--outbox", "needs a folder", [&](std::string_view v) { server.mail_outbox = v; }),
    };
    // The checks below need this finished, because they compare fields that a later argument could
    // still change.
    SP_TRY(sp::read_options(args, table));

    // The two sides differ when exactly one of the files is given; both or neither passes.
    if (server.cert_file.empty() != server.key_file.empty())
        return sp::failure("options", "--cert and --key go together");
    // The rows go into the database that --db names, so --copy-from without --db is refused too:
    // the default starpick.db is no PostgreSQL address.
    if (!line.copy_from.empty() && !is_postgres_address(line.db_path))
        return sp::failure("options", "--copy-from needs --db postgresql://...");
    // Sees only a folder that was typed, as the default folder is chosen further down.
    if (!line.smtp_url.empty() && !server.mail_outbox.empty())
        return sp::failure("options", "--smtp and --outbox exclude each other");
    if (line.smtp_starttls && !line.smtp_url.starts_with("smtp://"))
        return sp::failure("options", "--smtp-starttls needs --smtp smtp://...");
    // Without a relay the mails need a folder. The file starpick.db gives starpick.db-outbox next
    // to it, while a PostgreSQL address names no place on disk and gives starpick-outbox in the
    // working directory. With a relay the folder stays empty.
    if (line.smtp_url.empty() && server.mail_outbox.empty())
        server.mail_outbox = is_postgres_address(line.db_path) ? "starpick-outbox" : line.db_path + "-outbox";
    return line;
}

} // namespace starpick::server
