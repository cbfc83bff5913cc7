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

class ServerConnections : public ServerTest {
protected:
    // How long a fresh client waits for the manifest.
    std::chrono::milliseconds time_a_new_client()
    {
        auto start = SteadyClock::now();
        httplib::Client client("127.0.0.1", m_server->port());
        client.set_read_timeout(10, 0);
        auto res = client.Get("/download/app/versions.xml");
        EXPECT_TRUE(res && res->status == 200);
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
    }
};

TEST_F(ServerConnections, ClientsTricklingTheirHeadsHoldNoWorker)
{
    // 24 clients, more than the 16 workers, each sending one header line at a time.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_server->port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("GET /download/app/versions.xml HTTP/1.1\r\n"));
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& client : slow)
            client->send("X-Slow: 1\r\n");
        EXPECT_LT(time_a_new_client(), 500ms) << "round " << round;
        std::this_thread::sleep_for(100ms);
    }
}

TEST_F(ServerConnections, IdleKeepAliveConnectionsHoldNoWorker)
{
    // 48 clients that made one request and keep their connections open.
    std::vector<std::unique_ptr<httplib::Client>> idle;
    for (int i = 0; i < 48; ++i) {
        idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", m_server->port()));
        idle.back()->set_keep_alive(true);
        auto res = idle.back()->Get("/download/app/versions.xml");
        ASSERT_TRUE(res && res->status == 200) << "client " << i;
    }
    for (int round = 0; round < 3; ++round)
        EXPECT_LT(time_a_new_client(), 500ms) << "round " << round;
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
    std::string replies = client.read_until_closed(2000ms);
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
    restart(ServerOptions { .head_timeout = 400ms, .idle_timeout = 400ms });
    std::string const request = "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n\r\n";

    // A head that arrives in pieces within its deadline is answered.
    RawClient prompt(m_server->port());
    for (std::size_t at = 0; at < request.size(); at += 10) {
        prompt.send(std::string_view(request).substr(at, 10));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(prompt.read_until_closed(200ms).starts_with("HTTP/1.1 200 OK")) << "answered";
    EXPECT_FALSE(prompt.closed()) << "and kept alive";

    // A head still trickling at its deadline is cut off unanswered; so is a
    // connection that sends nothing.
    RawClient trickling(m_server->port());
    RawClient silent(m_server->port());
    auto start = SteadyClock::now();
    trickling.send("GET /download/app/versions.xml HTTP/1.1\r\n");
    std::string answer;
    for (int i = 0; i < 20 && !trickling.closed(); ++i) {
        trickling.send("X-Slow: 1\r\n");
        answer += trickling.read_until_closed(100ms);
    }
    auto cut_after = SteadyClock::now() - start;
    EXPECT_TRUE(trickling.closed());
    EXPECT_EQ(answer, "");
    EXPECT_GE(cut_after, 350ms);
    EXPECT_LT(cut_after, 1500ms);
    EXPECT_EQ(silent.read_until_closed(1000ms), "");
    EXPECT_TRUE(silent.closed());

    // The kept-alive connection was closed once it idled past its deadline.
    EXPECT_EQ(prompt.read_until_closed(500ms), "");
    EXPECT_TRUE(prompt.closed());
}

TEST_F(ServerConnections, PastTheLimitTheLongestIdleConnectionMakesRoom)
{
    restart(ServerOptions { .max_connections = 3, .head_timeout = 500ms, .idle_timeout = 10s });
    std::string const request = "GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(m_server->port()));
        idle.back()->send(request);
        ASSERT_TRUE(idle.back()->read_until_closed(150ms).starts_with("HTTP/1.1 200")) << i;
    }
    // A fourth client is served; the connection idle longest was closed for it.
    EXPECT_LT(time_a_new_client(), 500ms);
    idle[0]->read_until_closed(100ms);
    EXPECT_TRUE(idle[0]->closed());
    for (int i = 1; i < 3; ++i) {
        idle[static_cast<std::size_t>(i)]->send(request);
        EXPECT_TRUE(idle[static_cast<std::size_t>(i)]->read_until_closed(150ms).starts_with("HTTP/1.1 200")) << i;
    }

    // With every connection busy sending a head, a newcomer waits in the
    // backlog until a head's deadline frees a place, and is then served.
    std::vector<std::unique_ptr<RawClient>> heads;
    idle.clear();
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 3; ++i) {
        heads.push_back(std::make_unique<RawClient>(m_server->port()));
        heads.back()->send("GET / HTTP/1.1\r\n");
    }
    std::this_thread::sleep_for(50ms);
    auto waited = time_a_new_client();
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 2000ms);
}

} // namespace
} // namespace starpick::server::testing
