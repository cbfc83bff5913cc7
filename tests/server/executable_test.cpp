// The starpick-server program itself: it prints the address it listens on,
// serves, and ends cleanly on SIGTERM and SIGINT.
#include "tests/server/server_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace starpick::server::testing {
namespace {

// Starts the real server program as a child process and tests it from outside, through its printed
// address, HTTP or HTTPS requests, log output and exit status. A run that serves goes in a fixed
// order: spawn, read the listening line for the port, send requests, signal the child, wait for
// its end, and only then read its error output. Runs with refused options skip to the wait. Each
// test closes both pipe ends itself, and state passes from one run to the next only through files
// in the test's temporary folder.
struct Running {
    // Stays -1 when the pipes or the fork fail, so one check for a pid above 0 covers both.
    pid_t pid { -1 };
    int out { -1 };
    int err { -1 };
};

// The caller owns the result: it must reap the pid and close both read ends.
Running spawn(std::vector<std::string> const& args)
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        // execv takes mutable char pointers and a closing null. The strings behind them live in
        // this frame, which lasts until the program is replaced.
        std::vector<char*> argv;
        std::string program = STARPICK_SERVER_EXECUTABLE;
        argv.push_back(program.data());
        for (auto const& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 differs from the 0 and 1 the tests expect.
        _exit(127);
    }
    // The parent must give up its write ends: while it held one, read_all would wait forever for
    // an end of file.
    close(out[1]);
    close(err[1]);
    return Running { pid, out[0], err[0] };
}

// Reads from `fd` until a newline or the time-out.
std::string read_line(int fd, std::chrono::milliseconds limit)
{
    // May hold more than one line, if a read brings more, or a partial or empty one after a
    // time-out, end of file or error. Callers therefore check the prefix before they use the rest.
    std::string line;
    auto end = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        // Worked out anew each round, so the limit bounds the whole wait and not each poll.
        auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p { fd, POLLIN, 0 };
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

// Blocks until no process holds the write end any more, so call it once the child has ended.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Waits (bounded) for the process to end and answers its wait status, or -1.
int wait_for_exit(pid_t pid, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child that overstays is killed and reaped, so it can't outlive the test or stay a zombie.
    // The -1 returned doesn't count as a normal exit under WIFEXITED, so callers fail on it.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST(ServerExecutable, ServesTheDemoAndStopsCleanlyOnEachSignal)
{
    // Outside the loop, because the second start must open the database the first one left.
    TempDir dir;
    std::string db = (dir.path() / "demo.db").string();
    struct Case {
        char const* name;
        int signal;
        bool fresh;
    };
    Case const cases[] = { { "first start, SIGTERM", SIGTERM, true }, { "second start, SIGINT", SIGINT, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 0 lets the system pick a free port, so tests running side by side don't collide.
        Running server = spawn({ "--port", "0", "--quiet", "--db", db, "--seed", "demo" });
        ASSERT_GT(server.pid, 0);
        // This is also the wait for start-up: no request is sent before the server says it
        // listens.
        std::string line = read_line(server.out, std::chrono::seconds(20));
        std::string const prefix = "listening on http://127.0.0.1:";
        ASSERT_TRUE(line.starts_with(prefix)) << line;
        // stoi stops at the newline: "40123\n" after the prefix gives 40123.
        int port = std::stoi(line.substr(prefix.size()));

        httplib::Client client("127.0.0.1", port);
        auto res = client.Get("/officialadmin/contentInterface/"
                              "contentOperation!getAdvInfoByFlag?flag=all&userIdentifying=exe&r=0.5");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        auto basket = records_of(res->body);
        if (c.fresh) {
            EXPECT_TRUE(basket.empty());
            // This request puts something into the basket of user "exe", which the second start
            // must still find.
            ASSERT_TRUE(client.Get("/officialadmin/contentInterface/"
                                   "contentOperation!getAdvInfoByFlag?flag=3&userIdentifying=exe"));
        } else {
            EXPECT_FALSE(basket.empty()) << "the basket outlived the restart";
        }

        ASSERT_EQ(kill(server.pid, c.signal), 0);
        int status = wait_for_exit(server.pid, std::chrono::seconds(20));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::string errors = read_all(server.err);
        EXPECT_EQ(errors.find("GET "), std::string::npos) << "--quiet logs no requests: " << errors;
        // The second start gets the same --seed option on a database that is already filled, and
        // must say that it skips it.
        if (!c.fresh) {
            EXPECT_NE(errors.find("demo seed is left out"), std::string::npos) << errors;
        }
        close(server.out);
        close(server.err);
    }
}

TEST(ServerExecutable, ServesHttpsWithAnyVersionTextAndItsPublicAddress)
{
    TempDir dir;
    auto files = make_test_certificates(dir.path());
    // Only the version file is fetched below, so any content will do for the package.
    std::ofstream(dir.path() / "app.apk") << "package";
    Running server = spawn({ "--port", "0", "--quiet", "--db", (dir.path() / "tls.db").string(), "--cert",
        files.cert.string(), "--key", files.key.string(), "--version", "2.0", "--package",
        (dir.path() / "app.apk").string(), "--public-url", "https://stars.example:8443" });
    ASSERT_GT(server.pid, 0);
    std::string line = read_line(server.out, std::chrono::seconds(20));
    std::string const prefix = "listening on https://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;

    httplib::SSLClient client("127.0.0.1", std::stoi(line.substr(prefix.size())));
    // The test's own CA is the trust root, so the handshake itself checks the certificate the
    // server was given.
    client.set_ca_cert_path(files.ca.string());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/download/app/versions.xml");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_NE(res->body.find("<version>2.0</version>"), std::string::npos) << res->body;
    // The link must be built from --public-url and the package's file name, not from the local
    // address and port the client connected to.
    EXPECT_NE(
        res->body.find("<apkPath2014>https://stars.example:8443/download/app/app.apk</apkPath2014>"), std::string::npos)
        << res->body;

    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    int status = wait_for_exit(server.pid, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(server.out);
    close(server.err);
}

TEST(ServerExecutable, WritesTheConfirmationOfAClaimToTheOutboxBesideTheDatabase)
{
    TempDir dir;
    std::string db = (dir.path() / "mail.db").string();
    {
        // The inner block releases the test's storage handle before the server opens the same
        // file.
        auto storage = SqliteStorage::open(db);
        ASSERT_TRUE(storage.ok());
        // With probability 1.0, stock left and a far expiry, the single draw below has to win,
        // whatever it rolls.
        ASSERT_TRUE(storage.value()
                        ->add_prize({ .description = "Star cup",
                            .delivery = DeliveryKind::Short,
                            .stock = 5,
                            .probability = 1.0,
                            .expires_at = 4'000'000'000 })
                        .ok());
    }
    // Started without --quiet, so the check for personal data at the end also covers the logging
    // of requests, whose query carries the receiver's details.
    Running server = spawn({ "--port", "0", "--db", db });
    ASSERT_GT(server.pid, 0);
    std::string line = read_line(server.out, std::chrono::seconds(20));
    std::string const prefix = "listening on http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    httplib::Client client("127.0.0.1", std::stoi(line.substr(prefix.size())));
    auto won = client.Get("/officialadmin/activity/star!draw?userIdentifying=exe");
    ASSERT_TRUE(won);
    auto prize = records_of(won->body);
    ASSERT_EQ(prize.size(), 1u);
    // The first field of the won record is the entry's id. It names the claim here, and later the
    // mail file and the log line.
    auto claim = client.Get("/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=" + prize[0][0]
        + "&sendPrize.userIdentifying=exe&sendPrize.receiver=Zhang&sendPrize.receiverEmail=zhang%40example.cn"
          "&sendPrize.contact=13912345678");
    ASSERT_TRUE(claim);
    ASSERT_EQ(records_of(claim->body).size(), 1u) << claim->body;

    // The mail thread looks at the queue every few seconds.
    auto outbox = dir.path() / "mail.db-outbox";
    std::vector<std::filesystem::path> mails;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mails.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The outbox may not exist yet. With an error code the iterator then equals the end, and
        // the loop tries again instead of throwing.
        std::error_code ignored;
        for (auto const& entry : std::filesystem::directory_iterator(outbox, ignored)) {
            // A mail is written under a hidden name and renamed once whole.
            if (entry.path().extension() == ".eml" && !entry.path().filename().string().starts_with("."))
                mails.push_back(entry.path());
        }
    }
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].filename().string().starts_with(prize[0][0] + "-")) << mails[0];
    std::ifstream in(mails[0]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("To: <zhang@example.cn>\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("奖品：Star cup\r\n"), std::string::npos) << text;

    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    int status = wait_for_exit(server.pid, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string errors = read_all(server.err);
    EXPECT_NE(errors.find("mail for claim #" + prize[0][0] + " sent"), std::string::npos) << errors;
    // The search is case-sensitive, so the name is looked for in both spellings: as the receiver
    // and within the mail address.
    for (char const* personal : { "zhang", "Zhang", "13912345678" })
        EXPECT_EQ(errors.find(personal), std::string::npos) << errors;
    close(server.out);
    close(server.err);
}

TEST(ServerExecutable, RefusesBadOptionsWithAMessage)
{
    TempDir dir;
    // No listening line is awaited, as the program should end by itself. Exit code 1 tells a
    // refusal from the 127 of a program that could not be started.
    Running zone = spawn({ "--port", "0", "--time-zone", "Nowhere/Land", "--db", (dir.path() / "z.db").string() });
    ASSERT_GT(zone.pid, 0);
    int zone_status = wait_for_exit(zone.pid, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(zone_status));
    EXPECT_EQ(WEXITSTATUS(zone_status), 1);
    EXPECT_NE(read_all(zone.err).find("time zone Nowhere/Land: no such zone"), std::string::npos);
    close(zone.out);
    close(zone.err);

    // 99999 is above 65535, the highest TCP port.
    Running server = spawn({ "--port", "99999" });
    ASSERT_GT(server.pid, 0);
    int status = wait_for_exit(server.pid, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_all(server.err).find("--port 99999"), std::string::npos);
    close(server.out);
    close(server.err);
}

TEST(ServerExecutable, ServesTheWebFolderItIsGivenAndRefusesAMissingOne)
{
    TempDir dir;
    // The two literals are joined at compile time, so the macro must expand to a string literal.
    std::string const web = STARPICK_SOURCE_DIR "/tests/server/data/web";
    Running server = spawn({ "--port", "0", "--quiet", "--db", (dir.path() / "web.db").string(), "--web", web });
    ASSERT_GT(server.pid, 0);
    std::string line = read_line(server.out, std::chrono::seconds(20));
    std::string const prefix = "listening on http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    httplib::Client client("127.0.0.1", std::stoi(line.substr(prefix.size())));
    auto res = client.Get("/play/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<script src=\"starpick.js\"></script>"), std::string::npos) << res->body;
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    // Compares the whole wait status: 0 means a normal exit with code 0, so a signal death or the
    // time-out's -1 fails too.
    EXPECT_EQ(wait_for_exit(server.pid, std::chrono::seconds(20)), 0);
    close(server.out);
    close(server.err);

    // The folder "none" is never created. The database is the one the first server just used, so
    // the web folder is the only thing left to refuse.
    Running refused
        = spawn({ "--port", "0", "--db", (dir.path() / "web.db").string(), "--web", (dir.path() / "none").string() });
    ASSERT_GT(refused.pid, 0);
    int status = wait_for_exit(refused.pid, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_all(refused.err).find("the web folder " + (dir.path() / "none").string() + " cannot be read"),
        std::string::npos);
    close(refused.out);
    close(refused.err);
}

} // namespace
} // namespace starpick::server::testing
