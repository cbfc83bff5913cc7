// What the transport reads and writes over real loopback sockets: a body is
// read whole before any worker sees it and is never read as a request of its
// own; heads whose end could be read two ways are refused and the connection
// closed; slow bodies and slow readers hold no worker; past the connection
// limit a connection that goes idle makes room, and a newcomer closes an idle
// connection, never one a worker holds; a whole request waiting for a worker
// is answered, not swept. Deadlines in these tests are far from the
// waits that check them, so that a slow machine only makes them slower.
#include "server/transport.h"
#include "tests/server/server_harness.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace starpick::server::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto answer_within = 10s; // a wait that a held worker would make fail

std::string const manifest_request = "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n\r\n";

// The status codes of the replies in `bytes`, in order.
std::string statuses_of(std::string const& bytes)
{
    std::string statuses;
    for (auto at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1))
        statuses += bytes.substr(at + 9, 3) + " ";
    return statuses;
}

class ServerTransport : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_prize
            = add_prize({ .description = "耳机", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + 86400 });
        m_random.set(0.0);
    }

    // A draw for `user`, as a whole request.
    static std::string draw_request(std::string const& user)
    {
        return "GET /officialadmin/activity/star!draw?userIdentifying=" + user + "&r=0.5 HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    std::int64_t stock() { return m_storage->stock_of(m_prize).value().value_or(-1); }

    // A package of `size` bytes that differ from their neighbours, so a
    // reply's body can be checked byte for byte.
    static PackageFile package(std::size_t size)
    {
        auto bytes = std::make_shared<std::string>(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            (*bytes)[i] = static_cast<char>(i % 251);
        return PackageFile { .route = "/download/app/big.apk", .bytes = bytes, .sha256 = sha256_hex(*bytes) };
    }

    RecordId m_prize { 0 };
};

TEST_F(ServerTransport, ABodyWhereNoneIsReadIsDroppedAndNeverAnsweredAsARequest)
{
    struct Case {
        char const* name;
        std::string head; // up to the Content-Length line
        std::string first_status;
    };
    Case const cases[] = {
        { "the manifest", "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n", "200" },
        { "a draw", "GET /officialadmin/activity/star!draw?userIdentifying=attacker&r=0.5 HTTP/1.1\r\nHost: x\r\n",
            "200" },
        { "a POST to an operation", "POST /officialadmin/activity/star!draw HTTP/1.1\r\nHost: x\r\n", "405" },
        { "a console page", "GET /admin/login HTTP/1.1\r\nHost: x\r\n", "200" },
    };
    std::string const smuggled = draw_request("victim");
    for (auto const& c : cases) {
        RawClient client(m_server->port());
        ASSERT_TRUE(client.send(c.head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled
            + "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        std::string replies = client.read_until_closed(5000ms);
        EXPECT_TRUE(client.closed()) << c.name;
        EXPECT_EQ(statuses_of(replies), c.first_status + " 200 ") << c.name;
    }
    EXPECT_TRUE(records("/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=victim&r=0.1").empty())
        << "the body's draw never ran";
    EXPECT_EQ(stock(), 4) << "only the attacker's own draw took stock";
}

TEST_F(ServerTransport, HeadsWhoseEndCouldBeReadTwoWaysAreRefusedAndTheConnectionClosed)
{
    std::string const smuggled = draw_request("victim");
    std::string const length = std::to_string(smuggled.size());
    struct Case {
        char const* name;
        std::string headers;
        std::string status;
    };
    Case const cases[] = {
        { "a chunked body", "Transfer-Encoding: chunked\r\n", "411" },
        { "a coding and a length", "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n", "400" },
        { "two lengths", "Content-Length: 0\r\nContent-Length: " + length + "\r\n", "400" },
        { "a list of lengths", "Content-Length: " + length + ", " + length + "\r\n", "400" },
        { "white space before the colon", "Content-Length : " + length + "\r\n", "400" },
        { "a body over the limit", "Content-Length: 100000\r\n", "413" },
    };
    std::vector<std::string> lines;
    for (auto const& c : cases) {
        RawClient client(m_server->port());
        ASSERT_TRUE(client.send("GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n"));
        // What follows the head is sent only once the refusal is out: it is never read.
        std::string reply = client.read_reply(5000ms);
        client.send(smuggled);
        reply += client.read_until_closed(5000ms);
        EXPECT_TRUE(client.closed()) << c.name;
        EXPECT_EQ(statuses_of(reply), c.status + " ") << c.name;
        EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
        lines.push_back("GET /download/app/versions.xml " + c.status);
    }
    // Behind a pipelined request: that one is answered, the refused one ends the connection.
    RawClient piped(m_server->port());
    ASSERT_TRUE(piped.send(manifest_request
        + "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + smuggled));
    EXPECT_EQ(statuses_of(piped.read_until_closed(5000ms)), "200 411 ");
    EXPECT_TRUE(piped.closed());
    EXPECT_EQ(stock(), 5) << "no draw ran";
    auto logged = wait_for_log(lines.back());
    for (auto const& line : lines)
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
}

TEST_F(ServerTransport, ASlowBodyHoldsNoWorkerAndItsDeadlineCountsItsSize)
{
    restart(ServerOptions { .worker_threads = 2, .io_timeout = 60s });
    // More slow sign-ins than workers, each with a tenth of its body sent.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_server->port()));
        ASSERT_TRUE(slow.back()->send("POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                      "application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nname=ops&p"));
    }
    RawClient probe(m_server->port());
    ASSERT_TRUE(probe.send(manifest_request));
    EXPECT_EQ(statuses_of(probe.read_reply(answer_within)), "200 ");
    for (auto& client : slow) {
        EXPECT_EQ(client->read_some(1, 10ms), "") << "a body still on its way is not answered";
        EXPECT_FALSE(client->closed());
    }
    // A body that arrives whole is answered.
    ASSERT_TRUE(slow[0]->send("assword=" + std::string(100 - 18, 'x')));
    EXPECT_EQ(statuses_of(slow[0]->read_reply(answer_within)), "401 ");

    // The body's deadline: no stretch without progress longer than the I/O
    // time (1 s), and the whole body within the I/O time plus its size at
    // the minimum rate (1 s + 2 s).
    restart(ServerOptions { .io_timeout = 1000ms, .min_transfer_rate = 500 });
    RawClient prompt(m_server->port());
    RawClient stalled(m_server->port());
    std::string const head = "POST /admin/content/save HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n";
    ASSERT_TRUE(stalled.send(head + std::string(500, 'a')));
    ASSERT_TRUE(prompt.send(head));
    for (int piece = 0; piece < 5; ++piece) {
        std::this_thread::sleep_for(400ms); // 2 s in all: past the I/O time, within the body's
        ASSERT_TRUE(prompt.send(std::string(200, 'a')));
    }
    // By now (2 s) the stalled body was cut off unanswered after its stretch
    // of 1 s without progress, long before its whole body's 3 s.
    EXPECT_EQ(stalled.read_until_closed(100ms), "");
    EXPECT_TRUE(stalled.closed());
    EXPECT_EQ(statuses_of(prompt.read_reply(answer_within)), "401 ") << "within its deadline";
}

TEST_F(ServerTransport, TheSignInFormHasASmallBodyLimitAndOtherFormsALargeOne)
{
    struct Case {
        char const* path;
        std::size_t length;
        std::string status;
    };
    Case const cases[] = {
        { "/admin/login", 4096, "401 " },
        { "/admin/login", 4097, "413 " },
        { "/admin/content/save", 5000, "401 " },
        { "/admin/content/save", 3 * 1024 * 1024 + 1, "413 " },
        { "/download/app/versions.xml", 16 * 1024, "200 " },
        { "/download/app/versions.xml", 16 * 1024 + 1, "413 " },
    };
    for (auto const& c : cases) {
        RawClient client(m_server->port());
        std::string head = std::string("POST ") + c.path
            + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + std::to_string(c.length) + "\r\n\r\n";
        if (c.path == std::string_view("/download/app/versions.xml"))
            head.replace(0, 4, "GET");
        ASSERT_TRUE(client.send(head));
        // A body over the limit is refused before it is sent.
        if (c.status != "413 ") {
            ASSERT_TRUE(client.send(std::string(c.length, 'x')));
        }
        EXPECT_EQ(statuses_of(client.read_reply(answer_within)), c.status) << c.path << " " << c.length;
    }
}

TEST_F(ServerTransport, AClientThatWaitsToSendItsBodyIsToldToContinueFirst)
{
    std::string const body(100, 'x');
    auto head = [&](char const* version, std::size_t length) {
        return std::string("POST /admin/login ") + version
            + "\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    std::string const interim = "HTTP/1.1 100 Continue\r\n\r\n";

    // The head alone: the interim reply comes before any byte of the body is sent.
    RawClient waiting(m_server->port());
    ASSERT_TRUE(waiting.send(head("HTTP/1.1", body.size())));
    EXPECT_EQ(waiting.read_some(interim.size(), answer_within), interim);
    ASSERT_TRUE(waiting.send(body));
    EXPECT_EQ(statuses_of(waiting.read_reply(answer_within)), "401 ") << "one interim reply, then the answer";

    struct Case {
        char const* name;
        std::string request;
        std::string statuses;
    };
    Case const cases[] = {
        // The body came with the head: nothing is left to wait for.
        { "the body sent at once", head("HTTP/1.1", body.size()) + body, "401 " },
        { "an HTTP/1.0 client", head("HTTP/1.0", body.size()) + body, "401 " },
        // A body over its limit is refused unread, so the client never sends it.
        { "a body over its limit", head("HTTP/1.1", 4097), "413 " },
    };
    for (auto const& c : cases) {
        RawClient client(m_server->port());
        ASSERT_TRUE(client.send(c.request)) << c.name;
        EXPECT_EQ(statuses_of(client.read_reply(answer_within)), c.statuses) << c.name;
    }
}

TEST_F(ServerTransport, LargeBodiesOnTheirWayShareABudgetAndSmallOnesAreNotHeldByIt)
{
    // Uploads of just under 3 MiB, the most the console takes, declared and not sent:
    // 21 fit in the 64 MiB budget, the 22nd is refused at once.
    std::string const upload = "POST /admin/content/save HTTP/1.1\r\nHost: x\r\nContent-Type: "
                               "application/octet-stream\r\nContent-Length: 3144704\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (int i = 0; i < 21; ++i) {
        uploads.push_back(std::make_unique<RawClient>(m_server->port()));
        ASSERT_TRUE(uploads.back()->send(upload));
    }
    std::this_thread::sleep_for(500ms); // the 21 heads are read long before
    RawClient refused(m_server->port());
    ASSERT_TRUE(refused.send(upload));
    std::string reply = refused.read_until_closed(answer_within);
    EXPECT_EQ(statuses_of(reply), "503 ");
    EXPECT_TRUE(refused.closed());
    // Small bodies are not held by the budget: the sign-in goes on.
    RawClient sign_in(m_server->port());
    ASSERT_TRUE(sign_in.send("POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: 22\r\n\r\nname=ops&password=nope"));
    EXPECT_EQ(statuses_of(sign_in.read_reply(answer_within)), "401 ");
    // An upload that is through gives its share back: one more fits again.
    ASSERT_TRUE(uploads[0]->send(std::string(3144704, 'x')));
    EXPECT_EQ(statuses_of(uploads[0]->read_reply(answer_within)), "401 ");
    RawClient next(m_server->port());
    ASSERT_TRUE(next.send(upload + std::string(3144704, 'x')));
    EXPECT_EQ(statuses_of(next.read_reply(answer_within)), "401 ");
}

TEST_F(ServerTransport, SlowReadersHoldNoWorkerAndAreDroppedAtTheirDeadline)
{
    constexpr std::size_t size = 12 * 1024 * 1024;
    restart(ServerOptions { .package = package(size), .worker_threads = 2, .io_timeout = 60s });
    std::string const get_package = "GET /download/app/big.apk HTTP/1.1\r\nHost: x\r\n\r\n";
    // More readers than workers, each taking nothing of its reply for now.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_server->port(), i == 0 ? 0 : 16 * 1024));
        ASSERT_TRUE(slow.back()->send(get_package));
    }
    std::this_thread::sleep_for(200ms);
    RawClient probe(m_server->port());
    ASSERT_TRUE(probe.send(manifest_request));
    EXPECT_EQ(statuses_of(probe.read_reply(answer_within)), "200 ");
    // A reader that takes its time gets every byte, in order.
    std::string reply = slow[0]->read_reply(30s);
    auto body_at = reply.find("\r\n\r\n") + 4;
    ASSERT_EQ(reply.size() - body_at, size);
    EXPECT_EQ(reply.substr(body_at), *package(size).bytes);

    // No progress for the I/O time: dropped.
    restart(ServerOptions { .package = package(size), .io_timeout = 300ms });
    RawClient stalled(m_server->port(), 16 * 1024);
    ASSERT_TRUE(stalled.send(get_package));
    std::this_thread::sleep_for(1500ms);
    EXPECT_LT(stalled.read_until_closed(answer_within).size(), size);
    EXPECT_TRUE(stalled.closed());

    // Progress all along (64 KiB every 40 ms), but slower than the minimum
    // rate: dropped once the reply's time (the I/O time plus its size at that
    // rate, 2 s + 1 s) is up, long before the reply could have arrived.
    restart(ServerOptions { .package = package(size), .io_timeout = 2000ms, .min_transfer_rate = size });
    RawClient trickling(m_server->port(), 16 * 1024);
    ASSERT_TRUE(trickling.send(get_package));
    std::size_t got = 0;
    for (int i = 0; i < 500 && !trickling.closed(); ++i) {
        for (int piece = 0; piece < 8; ++piece)
            got += trickling.read_some(8 * 1024, 1000ms).size();
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_TRUE(trickling.closed());
    EXPECT_LT(got, size);
}

TEST_F(ServerTransport, PastTheLimitAConnectionGoingIdleMakesRoomForAWaitingClient)
{
    restart(ServerOptions { .max_connections = 4, .head_timeout = 60s, .idle_timeout = 60s });
    // Every place taken by a client in the middle of its head: nobody is idle.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<RawClient>(m_server->port()));
        ASSERT_TRUE(clients.back()->send("GET /download/app/versions.xml HTTP/1.1\r\n"));
    }
    std::this_thread::sleep_for(200ms);
    RawClient waiting(m_server->port());
    ASSERT_TRUE(waiting.send(manifest_request));
    // The four finish their requests and stay connected, idle.
    for (auto& client : clients) {
        ASSERT_TRUE(client->send("Host: x\r\n\r\n"));
        EXPECT_EQ(statuses_of(client->read_reply(answer_within)), "200 ");
    }
    // Long before any deadline, the newcomer is served in place of an idle one.
    EXPECT_EQ(statuses_of(waiting.read_reply(answer_within)), "200 ");
}

// Serves every request with "ok"; a request for /hold keeps its worker until release().
class HeldWorker {
public:
    ServeRequest serve()
    {
        return [this](httplib::Stream& stream, bool, bool&) {
            std::string request;
            char buffer[1024];
            for (ssize_t n; (n = stream.read(buffer, sizeof buffer)) > 0;)
                request.append(buffer, static_cast<std::size_t>(n));
            if (request.starts_with("GET /hold ")) {
                std::unique_lock lock(m_mutex);
                m_holding = true;
                m_changed.notify_all();
                m_changed.wait_for(lock, 30s, [&] { return m_released; });
            }
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            return stream.write(reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
        };
    }
    // True once a worker holds a request for /hold (false after 10 s).
    bool wait_until_held()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_holding; });
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex {};
    std::condition_variable m_changed {};
    bool m_holding { false };
    bool m_released { false };
};

// The transport alone, with one worker that the first request holds until the test lets it go.
TEST(Transport, AWholeRequestWaitingForAWorkerIsAnsweredNotSweptAsLate)
{
    HeldWorker worker;
    auto bound = Transport::bind(
        TransportOptions { .worker_threads = 1, .head_timeout = 1500ms, .idle_timeout = 1500ms }, worker.serve());
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    auto& transport = *bound.value();
    std::thread runner([&] { transport.run(); });

    // Both connect before the worker is held, so both are accepted; the
    // first one's head deadline runs from then.
    RawClient waiting(transport.port());
    RawClient holder(transport.port());
    ASSERT_TRUE(holder.send("GET /hold HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(worker.wait_until_held());
    // A whole request arrives while the only worker is held, and waits past its head deadline.
    ASSERT_TRUE(waiting.send("GET /next HTTP/1.1\r\n\r\n"));
    std::this_thread::sleep_for(3000ms);
    worker.release();
    EXPECT_EQ(holder.read_reply(answer_within), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(waiting.read_reply(answer_within), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    transport.stop();
    runner.join();
}

// The transport alone at its limit of two connections: one held by a
// worker inside its request, one idle. A newcomer closes the idle one, and
// the search for it leaves the held one (its worker changes its state
// without the lock) unread; under ThreadSanitizer a search that looked at it
// is reported once the worker goes on.
TEST(Transport, AtTheLimitANewcomerClosesTheIdleConnectionAndLeavesTheHeldOneAlone)
{
    HeldWorker worker;
    auto bound = Transport::bind(
        TransportOptions { .worker_threads = 2, .max_connections = 2, .head_timeout = 60s, .idle_timeout = 60s },
        worker.serve());
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    auto& transport = *bound.value();
    ASSERT_EQ(transport.connection_limit(), 2);
    std::thread runner([&] { transport.run(); });
    std::string const ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

    RawClient held(transport.port());
    ASSERT_TRUE(held.send("GET /hold HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(worker.wait_until_held());
    RawClient idle(transport.port());
    ASSERT_TRUE(idle.send("GET /next HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(idle.read_reply(answer_within), ok);
    // Both places are taken: the newcomer makes the idle connection close.
    RawClient newcomer(transport.port());
    EXPECT_EQ(idle.read_until_closed(answer_within), "");
    EXPECT_TRUE(idle.closed());
    worker.release();
    EXPECT_EQ(held.read_reply(answer_within), ok);
    ASSERT_TRUE(newcomer.send("GET /next HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(newcomer.read_reply(answer_within), ok);
    transport.stop();
    runner.join();
}

} // namespace
} // namespace starpick::server::testing
