// The server's connections over real loopback sockets: clients that trickle a
// request head or sit idle on a kept-alive connection hold no worker, heads
// and idle connections have deadlines, and past the connection limit the
// longest idle connection makes room.
#include "tests/server/server_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace starpick::server::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How long a client waits for something that comes at once when the server
// behaves: far longer than any reply takes on a loaded machine, far shorter
// than the time-out a held worker or a full connection table would wait for
// (the tests that tell these apart configure that time-out as `held_for`).
constexpr auto answer_within = 10s;
constexpr auto held_for = 120s;

class ServerConnections : public ServerTest {
protected:
    // Whether a fresh client gets the manifest within `answer_within`.
    bool a_new_client_is_served()
    {
        httplib::Client client("127.0.0.1", m_server->port());
        client.set_read_timeout(answer_within);
        auto res = client.Get("/download/app/versions.xml");
        return res && res->status == 200;
    }
};

TEST_F(ServerConnections, ClientsTricklingTheirHeadsHoldNoWorker)
{
    // 24 clients, more than the 16 workers, each sending one header line at a
    // time; were each to hold a worker, a new client would wait for their heads'
    // deadline.
    restart(ServerOptions { .head_timeout = held_for });
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_server->port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("GET /download/app/versions.xml HTTP/1.1\r\n"));
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& client : slow)
            client->send("X-Slow: 1\r\n");
        EXPECT_TRUE(a_new_client_is_served()) << "round " << round;
        std::this_thread::sleep_for(100ms);
    }
}

TEST_F(ServerConnections, IdleKeepAliveConnectionsHoldNoWorker)
{
    // 48 clients that made one request and keep their connections open, past
    // the 16 workers; were each to hold a worker, a new client would wait for
    // their idle deadline.
    restart(ServerOptions { .idle_timeout = held_for });
    std::vector<std::unique_ptr<httplib::Client>> idle;
    for (int i = 0; i < 48; ++i) {
        idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", m_server->port()));
        idle.back()->set_keep_alive(true);
        auto res = idle.back()->Get("/download/app/versions.xml");
        ASSERT_TRUE(res && res->status == 200) << "client " << i;
    }
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(a_new_client_is_served()) << "round " << round;
    // The idle connections are still open and serve their next request.
    for (auto& client : idle) {
        auto res = client->Get("/download/app/versions.xml");
        EXPECT_TRUE(res && res->status == 200);
    }
}

TEST_F(ServerConnections, PipelinedRequestsAreAnsweredInOrder)
{
    // 60 requests in one send, more than one read of the socket takes: every
    // third asks for an unknown address. The last one closes the connection.
    std::string const padding = "X-Padding: " + std::string(250, 'p') + "\r\n";
    std::string requests;
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        bool missing = i % 3 == 2;
        requests += std::string("GET ") + (missing ? "/download/app/missing.xml" : "/download/app/versions.xml")
            + " HTTP/1.1\r\nHost: x\r\n" + padding + (i == 59 ? "Connection: close\r\n" : "") + "\r\n";
        expected += missing ? '4' : '2';
    }
    ASSERT_GT(requests.size(), 16u * 1024u);
    RawClient client(m_server->port());
    ASSERT_TRUE(client.send(requests));
    std::string replies = client.read_until_closed(answer_within);
    EXPECT_TRUE(client.closed());

    std::string statuses;
    for (auto at = replies.find("HTTP/1.1 "); at != std::string::npos; at = replies.find("HTTP/1.1 ", at + 1))
        statuses += replies[at + 9];
    EXPECT_EQ(statuses, expected);
}

TEST_F(ServerConnections, ClientsConnectingAndLeavingTogetherAreAllServed)
{
    // Connections close while others are being accepted: every client still
    // gets its reply on a connection of its own.
    constexpr int thread_count = 16;
    constexpr int connection_count = 60;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < connection_count; ++i) {
                httplib::Client client("127.0.0.1", m_server->port());
                auto res = client.Get("/download/app/versions.xml");
                if (!res || res->status != 200)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ServerConnections, HeadsAndIdleConnectionsHaveDeadlines)
{
    // Deadlines of 400 ms, far from the default 5 s: a connection cut well
    // before 5 s was cut by the configured deadline. Bounds are measured from
    // before the connection was made, so they hold however slow the machine.
    constexpr auto deadline = 400ms;
    constexpr auto default_deadline = 5s;
    ASSERT_EQ(ServerOptions {}.head_timeout, default_deadline);
    ASSERT_EQ(ServerOptions {}.idle_timeout, default_deadline);
    restart(ServerOptions { .head_timeout = deadline, .idle_timeout = deadline });
    std::string const request = "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n\r\n";

    // A head that arrives in pieces within its deadline is answered, and the
    // connection is kept alive for the next request.
    RawClient prompt(m_server->port());
    for (std::size_t at = 0; at < request.size(); at += 10) {
        prompt.send(std::string_view(request).substr(at, 10));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(prompt.read_reply(answer_within).starts_with("HTTP/1.1 200 OK")) << "answered";
    ASSERT_TRUE(prompt.send(request));
    EXPECT_TRUE(prompt.read_reply(answer_within).starts_with("HTTP/1.1 200 OK")) << "and kept alive";
    auto idle_from = SteadyClock::now();

    // A head still trickling at its deadline is cut off unanswered (a deadline
    // renewed by each line would never cut it); so is a connection that sends
    // nothing.
    auto start = SteadyClock::now();
    RawClient trickling(m_server->port());
    RawClient silent(m_server->port());
    trickling.send("GET /download/app/versions.xml HTTP/1.1\r\n");
    std::string answer;
    while (!trickling.closed() && SteadyClock::now() - start < answer_within) {
        trickling.send("X-Slow: 1\r\n");
        answer += trickling.read_until_closed(100ms);
    }
    auto cut_after = SteadyClock::now() - start;
    EXPECT_TRUE(trickling.closed());
    EXPECT_EQ(answer, "");
    EXPECT_GE(cut_after, deadline) << "not before its deadline";
    EXPECT_LT(cut_after, default_deadline) << "at the configured deadline";
    EXPECT_EQ(silent.read_until_closed(answer_within), "");
    EXPECT_TRUE(silent.closed());
    EXPECT_LT(SteadyClock::now() - start, default_deadline);

    // The kept-alive connection was closed once it idled past its deadline.
    EXPECT_EQ(prompt.read_until_closed(answer_within), "");
    EXPECT_TRUE(prompt.closed());
    EXPECT_LT(SteadyClock::now() - idle_from, default_deadline);
}

TEST_F(ServerConnections, PastTheLimitTheLongestIdleConnectionMakesRoom)
{
    // Idle connections never reach their deadline here: a newcomer is served
    // only if one is closed to make room.
    constexpr auto head_deadline = 500ms;
    restart(ServerOptions { .max_connections = 3, .head_timeout = head_deadline, .idle_timeout = held_for });
    std::string const request = "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(m_server->port()));
        idle.back()->send(request);
        ASSERT_TRUE(idle.back()->read_reply(answer_within).starts_with("HTTP/1.1 200")) << i;
    }
    // A fourth client is served; one idle connection was closed for it (the
    // one idle longest as the server saw it: on a loaded machine a worker may
    // note a connection idle later than its client read the reply, so which
    // one is not pinned), and the other two are still served.
    EXPECT_TRUE(a_new_client_is_served());
    int closed = 0;
    for (auto& client : idle) {
        client->send(request);
        std::string reply = client->read_reply(answer_within);
        if (client->closed() && reply.empty())
            ++closed;
        else
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    }
    EXPECT_EQ(closed, 1);

    // With every connection busy sending a head, a newcomer waits in the
    // backlog until a head's deadline frees a place, and is then served: no
    // sooner than that deadline after the heads connected.
    std::vector<std::unique_ptr<RawClient>> heads;
    idle.clear();
    std::this_thread::sleep_for(50ms);
    auto start = SteadyClock::now();
    for (int i = 0; i < 3; ++i) {
        heads.push_back(std::make_unique<RawClient>(m_server->port()));
        heads.back()->send("GET / HTTP/1.1\r\n");
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(a_new_client_is_served());
    EXPECT_GE(SteadyClock::now() - start, head_deadline);
}

} // namespace
} // namespace starpick::server::testing
