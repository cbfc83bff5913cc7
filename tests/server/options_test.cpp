// The command line of starpick-server.
#include "server/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace starpick::server {
namespace {

// Checks parse_command_line with tables of argument lists, none of which holds the program's name.
// An accepted list comes back as a CommandLine, which a callback beside the list compares field by
// field. A refused list comes back as an error whose message has to contain a given fragment.
// Options work as separate values and as inline values after an equals sign, and some defaults are
// derived from other options. The cases share no state, so a new one can go anywhere in its table.
TEST(ServerCommandLine, ReadsEveryOption)
{
    struct Case {
        char const* name;
        // The views point at string literals, which live as long as the program, so the table can
        // hold them without copies.
        std::vector<std::string_view> args;
        // Runs after the parse has succeeded. Its checks are non-fatal, so one wrong field does
        // not hide the others.
        std::function<void(CommandLine const&)> check;
    };
    const Case cases[] = {
        { "defaults", {},
            [](CommandLine const& c) {
                EXPECT_EQ(c.server.bind_address, "127.0.0.1");
                // Compared with the build's macro, not a number, so a build with another default
                // port still passes.
                EXPECT_EQ(c.server.port, STARPICK_SERVER_DEFAULT_PORT);
                EXPECT_EQ(c.server.version, "1.2.3");
                EXPECT_EQ(c.seed, SeedKind::None);
                EXPECT_EQ(c.server.request_log, RequestLog::On);
                // An empty path stands for an option that was not given, here and for the web
                // folder.
                EXPECT_TRUE(c.package_path.empty());
                EXPECT_TRUE(c.server.web_dir.empty());
                EXPECT_EQ(c.server.worker_threads, 16);
            } },
        { "separate values", { "--bind", "0.0.0.0", "--port", "0", "--db", "x.db", "--seed", "demo" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.server.bind_address, "0.0.0.0");
                // Zero is a valid port and has to survive the parse; the refused cases below cover
                // both sides of the range with -1 and 65536.
                EXPECT_EQ(c.server.port, 0);
                EXPECT_EQ(c.db_path, "x.db");
                EXPECT_EQ(c.seed, SeedKind::Demo);
            } },
        { "workers on sqlite", { "--workers=3" }, [](CommandLine const& c) { EXPECT_EQ(c.server.worker_threads, 3); } },
        { "inline values",
            { "--package=a.apk", "--version=1.10.0", "--name=摘 星", "--pictures=pics", "--quiet",
                "--web=build/web/dist" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.package_path, "a.apk");
                // The version stays text: read as numbers, 1.10.0 could lose its last zeros or be
                // mixed up with 1.1.0.
                EXPECT_EQ(c.server.version, "1.10.0");
                // Bytes outside ASCII pass through unchanged.
                EXPECT_EQ(c.server.name, "摘 星");
                EXPECT_EQ(c.server.pictures_dir, "pics");
                EXPECT_EQ(c.server.web_dir, "build/web/dist");
                EXPECT_EQ(c.server.request_log, RequestLog::Off);
            } },
        { "tls and a public address",
            { "--cert", "c.pem", "--key=k.pem", "--public-url", "https://stars.example:8443/" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.server.cert_file, "c.pem");
                EXPECT_EQ(c.server.key_file, "k.pem");
                // The port 8443 stays in the address. A path of its own, such as /app, is refused
                // in the table of bad arguments.
                EXPECT_EQ(c.server.public_url, "https://stars.example:8443") << "the trailing slash is dropped";
            } },
        { "postgresql defaults", { "--db", "postgresql://app@db.example:5433/stars" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.db_path, "postgresql://app@db.example:5433/stars");
                EXPECT_EQ(c.db_pool, 16);
                EXPECT_EQ(c.server.worker_threads, 16);
                EXPECT_EQ(c.db_connect_timeout_ms, 2000);
                EXPECT_EQ(c.db_statement_timeout_ms, 2000);
                EXPECT_TRUE(c.copy_from.empty());
            } },
        { "postgresql settings and a copy",
            { "--db=postgres://db/stars", "--db-pool", "4", "--db-connect-timeout=250", "--db-statement-timeout",
                "1500", "--copy-from", "old.db", "--workers", "24" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.db_pool, 4);
                // Workers and pool size are set independently: 24 workers beside a pool of 4
                // connections are accepted.
                EXPECT_EQ(c.server.worker_threads, 24);
                EXPECT_EQ(c.db_connect_timeout_ms, 250);
                EXPECT_EQ(c.db_statement_timeout_ms, 1500);
                EXPECT_EQ(c.copy_from, "old.db");
            } },
        { "mail without a relay goes beside the SQLite file", { "--db", "data/star.db" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.smtp_url, "");
                // The outbox is the database path with a suffix: data/star.db gives
                // data/star.db-outbox. A PostgreSQL address is no file path, so the next case
                // expects a fixed name instead.
                EXPECT_EQ(c.server.mail_outbox, "data/star.db-outbox");
                EXPECT_EQ(c.mail_from, "noreply@localhost");
            } },
        { "mail without a relay on postgresql", { "--db", "postgresql://db/stars" },
            [](CommandLine const& c) { EXPECT_EQ(c.server.mail_outbox, "starpick-outbox"); } },
        { "an outbox of its own", { "--outbox", "/var/mail/stars" },
            [](CommandLine const& c) { EXPECT_EQ(c.server.mail_outbox, "/var/mail/stars"); } },
        { "a relay",
            { "--smtp", "smtp://user:pw@mail.example:587", "--smtp-starttls", "--mail-from=prize@stars.cn", "--smtp-ca",
                "ca.pem" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.smtp_url, "smtp://user:pw@mail.example:587");
                EXPECT_TRUE(c.smtp_starttls);
                EXPECT_EQ(c.mail_from, "prize@stars.cn");
                EXPECT_EQ(c.smtp_ca_file, "ca.pem");
                // A relay and an outbox exclude each other, so the default outbox must not be
                // filled in once --smtp is given.
                EXPECT_EQ(c.server.mail_outbox, "") << "no outbox with a relay";
            } },
        { "the console's time zone", { "--time-zone", "Asia/Shanghai" },
            [](CommandLine const& c) { EXPECT_EQ(c.time_zone, "Asia/Shanghai"); } },
        { "help", { "--help" }, [](CommandLine const& c) { EXPECT_EQ(c.action, Action::ShowHelp); } },
        { "the server's own version, beside the manifest's", { "--version-info", "--version", "2.0" },
            [](CommandLine const& c) {
                // --version-info picks the action while --version takes a value, so the longer
                // name must not be read as the shorter one. Parsing also goes on after an action
                // has been chosen.
                EXPECT_EQ(c.action, Action::ShowVersion);
                EXPECT_EQ(c.server.version, "2.0");
            } },
    };
    for (auto const& c : cases) {
        auto line = parse_command_line(c.args);
        // The trace below is not set yet, so the message carries the case's name itself. A failure
        // here ends the whole loop, since there is no value to check.
        ASSERT_TRUE(line.ok()) << c.name << ": " << line.error().message;
        SCOPED_TRACE(c.name);
        c.check(line.value());
    }
}

TEST(ServerCommandLine, VersionTakesAnyText)
{
    // No format is enforced: four parts, letters and even an empty text are accepted, unlike the
    // empty values of --db and --web.
    for (std::string_view version : { "2.0", "1.2.3.9", "", "1.a.3", "版本 7" }) {
        // The empty version is an argument of its own, which counts as a value; a list ending
        // after the option would have none.
        std::vector<std::string_view> args { "--version", version };
        auto line = parse_command_line(args);
        ASSERT_TRUE(line.ok()) << version << ": " << line.error().message;
        EXPECT_EQ(line.value().server.version, version);
    }
}

TEST(ServerCommandLine, RefusesBadArgumentsWithAMessage)
{
    struct Case {
        std::vector<std::string_view> args;
        // A fragment of the expected message, not the whole of it, so the wording around it can
        // change without breaking the case.
        char const* message;
    };
    // Numbers are tried just outside their ranges, such as 0 and 1001 for 1 to 1000, and with
    // trailing letters such as 80x. Rules between options have to be judged after the whole list
    // is read: --copy-from comes before the --db that makes it invalid.
    const Case cases[] = {
        { { "--port", "65536" }, "--port 65536" },
        { { "--port", "-1" }, "--port -1" },
        { { "--port", "80x" }, "--port 80x" },
        { { "--port" }, "--port needs a value" },
        { { "--public-url", "ftp://stars.example" }, "--public-url ftp://stars.example" },
        { { "--public-url", "https://" }, "--public-url https://" },
        { { "--public-url", "http://stars.example/app" }, "--public-url http://stars.example/app" },
        { { "--public-url", "stars.example" }, "--public-url stars.example" },
        { { "--cert", "c.pem" }, "--cert and --key go together" },
        { { "--key", "k.pem" }, "--cert and --key go together" },
        { { "--seed", "full" }, "only demo" },
        { { "--db", "" }, "--db needs" },
        { { "--web", "" }, "--web needs a folder" },
        { { "--web" }, "--web needs a value" },
        { { "--colour", "red" }, "unknown option --colour" },
        { { "stray" }, "unknown argument stray" },
        { { "--quiet=yes" }, "takes no value" },
        { { "--db-pool", "0" }, "--db-pool 0 is not a number from 1 to 1000" },
        { { "--db-pool", "1001" }, "--db-pool 1001" },
        { { "--workers", "0" }, "--workers 0 is not a number from 1 to 1000" },
        { { "--workers", "1001" }, "--workers 1001" },
        { { "--workers", "8x" }, "--workers 8x" },
        { { "--db-statement-timeout", "2s" }, "--db-statement-timeout 2s is not a number of milliseconds" },
        { { "--db-connect-timeout", "0" }, "--db-connect-timeout 0" },
        { { "--copy-from", "old.db" }, "--copy-from needs --db postgresql://" },
        { { "--copy-from", "old.db", "--db", "other.db" }, "--copy-from needs --db postgresql://" },
        { { "--smtp", "http://mail.example" }, "--smtp needs an smtp:// or smtps:// address" },
        { { "--smtp", "smtp://" }, "--smtp needs an smtp://" },
        { { "--smtp", "smtps://relay", "--smtp-starttls" }, "--smtp-starttls needs --smtp smtp://" },
        { { "--smtp-starttls" }, "--smtp-starttls needs --smtp smtp://" },
        { { "--smtp-starttls=1" }, "--smtp-starttls takes no value" },
        { { "--smtp", "smtp://relay", "--outbox", "out" }, "--smtp and --outbox exclude each other" },
        { { "--mail-from", "noreply" }, "--mail-from noreply is not a mail address" },
        { { "--time-zone=" }, "--time-zone needs a zone name" },
    };
    for (auto const& c : cases) {
        auto line = parse_command_line(c.args);
        // A list accepted by mistake has no error to read, so the loop stops here and prints the
        // fragment that was expected.
        ASSERT_FALSE(line.ok()) << c.message;
        EXPECT_NE(line.error().message.find(c.message), std::string::npos) << line.error().message;
    }
}

} // namespace
} // namespace starpick::server
