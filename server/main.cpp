// starpick-server: the reference content server of the app.

#include "base/version.h"
#include "server/admin/passwords.h"
#include "server/admin/time_zone.h"
#include "server/demo_catalogue.h"
#include "server/http_server.h"
#include "server/mail.h"
#include "server/options.h"
#include "server/pg_copy.h"
#include "server/pg_storage.h"
#include "server/smtp.h"
#include "server/sqlite_storage.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace starpick::server;

namespace {

int fail(std::string const& message)
{
    std::fprintf(stderr, "starpick-server: %s\n", message.c_str());
    return 1;
}

PgSettings pg_settings_of(CommandLine const& line)
{
    return PgSettings { .url = line.db_path,
        .pool_size = line.db_pool,
        .connect_timeout = std::chrono::milliseconds(line.db_connect_timeout_ms),
        .statement_timeout = std::chrono::milliseconds(line.db_statement_timeout_ms) };
}

// The database that --db names: a postgresql:// address or an SQLite file.
sp::Result<std::unique_ptr<Storage>> open_storage(CommandLine const& line)
{
    if (!is_postgres_address(line.db_path))
        return std::unique_ptr<Storage>(SP_TRY(SqliteStorage::open(line.db_path)));
    return std::unique_ptr<Storage>(SP_TRY(PgStorage::open(pg_settings_of(line))));
}

// Copies the SQLite file --copy-from names into the PostgreSQL database.
int copy_database(CommandLine const& line)
{
    auto storage = PgStorage::open(pg_settings_of(line));
    if (!storage.ok())
        return fail(storage.error().message);
    auto counts = copy_sqlite_database(line.copy_from, *storage.value());
    if (!counts.ok())
        return fail(counts.error().message);
    auto const& c = counts.value();
    std::printf("copied %lld content items, %lld prizes, %lld basket entries, %lld prize entries, %lld sessions, "
                "%lld operators, %lld quarter-hours of draw counts, %lld counts of users' draws, %lld counts of "
                "prizes' draws, %lld users, %lld mails, %lld audit records\n",
        static_cast<long long>(c.content_items), static_cast<long long>(c.prizes),
        static_cast<long long>(c.basket_entries), static_cast<long long>(c.prize_entries),
        static_cast<long long>(c.sessions), static_cast<long long>(c.operators), static_cast<long long>(c.draw_buckets),
        static_cast<long long>(c.user_draws), static_cast<long long>(c.prize_draws), static_cast<long long>(c.users),
        static_cast<long long>(c.mails), static_cast<long long>(c.audit_records));
    return 0;
}

// Reads one line from standard input; on a terminal without echo, after `prompt`.
std::optional<std::string> read_secret(char const* prompt)
{
    bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved {};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fprintf(stderr, "%s", prompt);
    }
    std::string line;
    bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!read)
        return std::nullopt;
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

// Adds a console operator with a password typed twice on the terminal (or
// given once on standard input by a script).
int add_operator_account(CommandLine const& line)
{
    auto storage = open_storage(line);
    if (!storage.ok())
        return fail(storage.error().message);
    // The console's operators read Chinese, so the prompts are in Chinese too.
    auto password = read_secret("密码：");
    if (!password)
        return fail("没有输入密码 (no password was given)");
    if (::isatty(STDIN_FILENO) == 1) {
        auto again = read_secret("再输一次密码：");
        if (!again || *again != *password)
            return fail("两次输入的密码不一样，没有做任何改动 (the two passwords differ; nothing was changed)");
    }
    if (password->size() < admin::min_password_bytes)
        return fail("密码至少 8 个字节，没有做任何改动 (the password needs at least 8 bytes)");
    auto added = admin::add_operator(*storage.value(), line.operator_name, *password);
    if (!added.ok())
        return fail(added.error().message);
    std::printf("已保存运营人员 %s (operator saved)\n", line.operator_name.c_str());
    return 0;
}

// The transport of confirmation mail: the --smtp relay, or the outbox folder,
// made here so that a folder that cannot be made stops the start.
sp::Result<std::unique_ptr<MailTransport>> open_mail_transport(CommandLine const& line)
{
    if (!line.smtp_url.empty()) {
        return std::unique_ptr<MailTransport>(std::make_unique<SmtpTransport>(
            SmtpSettings { .url = line.smtp_url, .require_tls = line.smtp_starttls, .ca_file = line.smtp_ca_file }));
    }
    std::string const& outbox = line.server.mail_outbox;
    if (::mkdir(outbox.c_str(), 0700) != 0 && errno != EEXIST)
        return sp::Error { "cannot make the outbox folder " + outbox + ": " + std::strerror(errno) };
    return std::unique_ptr<MailTransport>(std::make_unique<OutboxTransport>(outbox));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto command = parse_command_line(args);
    if (!command.ok()) {
        std::fprintf(stderr, "%s", usage_text().c_str());
        return fail(command.error().message);
    }
    CommandLine const& line = command.value();
    if (line.action == Action::ShowHelp) {
        std::printf("%s", usage_text().c_str());
        return 0;
    }
    if (line.action == Action::ShowVersion) {
        std::printf("starpick-server %.*s\n", static_cast<int>(sp::app_version.size()), sp::app_version.data());
        return 0;
    }
    if (line.action == Action::AddOperator)
        return add_operator_account(line);
    if (!line.copy_from.empty())
        return copy_database(line);

    // SIGINT and SIGTERM are taken by one thread with sigwait(); every thread
    // started from here on inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto storage = open_storage(line);
    if (!storage.ok())
        return fail(storage.error().message);

    SystemClock clock;
    SystemRandom random;
    if (line.seed == SeedKind::Demo) {
        auto seeded = seed_demo(*storage.value(), clock.now());
        if (!seeded.ok())
            return fail(seeded.error().message);
        if (seeded.value() == SeedOutcome::AlreadyFilled)
            std::fprintf(stderr, "starpick-server: the catalogue is not empty; the demo seed is left out\n");
    }

    ServerOptions options = line.server;
    if (line.time_zone.empty()) {
        options.console_time_zone = admin::TimeZone::machine();
    } else {
        auto zone = admin::TimeZone::load(line.time_zone);
        if (!zone.ok())
            return fail(zone.error().message);
        options.console_time_zone = std::move(zone.value());
    }
    if (!line.package_path.empty()) {
        auto package = load_package(line.package_path, options.version);
        if (!package.ok())
            return fail(package.error().message);
        options.package = std::move(package.value());
    }

    auto server = ContentServer::bind(*storage.value(), clock, random, std::move(options));
    if (!server.ok())
        return fail(server.error().message);
    ContentServer& content_server = *server.value();

    // Confirmation mail leaves the queue on a thread of its own, every few seconds.
    auto mail_transport = open_mail_transport(line);
    if (!mail_transport.ok())
        return fail(mail_transport.error().message);
    bool quiet = line.server.request_log == RequestLog::Off;
    auto mail_log = [quiet](std::string const& text) {
        if (!quiet)
            std::fprintf(stderr, "%s\n", text.c_str());
    };
    MailSender mail_sender(*storage.value(), *mail_transport.value(), { .from = line.mail_from }, mail_log);
    auto mail_worker = std::make_unique<MailWorker>(mail_sender, clock, std::chrono::seconds(3), mail_log);

    std::thread signal_waiter([&content_server, stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        content_server.stop();
    });

    std::printf("listening on %s\n", content_server.address().c_str());
    std::fflush(stdout);
    bool served = content_server.run();
    // When the listener ended on its own, wake the waiting thread so it can be joined.
    pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    // The mail thread, the server and then the database close in this order.
    mail_worker.reset();
    server.value().reset();
    storage.value().reset();
    return served ? 0 : fail("the listener stopped unexpectedly");
}
