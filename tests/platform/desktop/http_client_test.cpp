#include "platform/desktop/curl_http_client.h"
#include "tests/platform/desktop/test_support.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sp {
namespace {

using namespace std::chrono_literals;

// A content server on 127.0.0.1 with a free port, serving a few fixed routes.
class TestServer {
public:
    TestServer()
    {
        m_server.Get("/text",
            [](httplib::Request const&, httplib::Response& res) { res.set_content("<data>ok</data>", "text/xml"); });
        m_server.Get("/sized", [](httplib::Request const&, httplib::Response& res) {
            res.set_content(std::string(100'000, 'p'), "application/octet-stream");
        });
        // 20 pieces 15 ms apart, no length: progress must come at most every 100 ms.
        m_server.Get("/chunked", [](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= 20 * 500) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(15ms);
                    std::string piece(500, 'c');
                    return sink.write(piece.data(), piece.size());
                });
        });
        m_server.Get("/error", [](httplib::Request const&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        // Answers only when released (or after 5 s).
        m_server.Get("/stall", [this](httplib::Request const&, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, 5s, [&] { return m_released; });
            res.set_content("late", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~TestServer()
    {
        release();
        m_server.stop();
        m_thread.join();
    }
    std::string url(std::string const& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released { false };
};

// A port on 127.0.0.1 where nothing listens.
int closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::vector<std::string> const personal { "sendPrize.receiver", "sendPrize.contact" };

struct Progress {
    std::int64_t received;
    std::int64_t total;
};

class CurlHttpClientTest : public ::testing::Test {
protected:
    CurlHttpClientTest() { client.attach(loop); }
    ~CurlHttpClientTest() override { client.shutdown(); }

    bool pump(std::function<bool()> const& done) { return test::pump_until(loop, done); }

    TestServer server;
    Loop loop;
    test::LineRecorder events;
    CurlHttpClient client { events, personal };
};

TEST_F(CurlHttpClientTest, TextReplyRunsOnTheLoopThread)
{
    std::optional<Result<std::string>> reply;
    std::thread::id reply_thread;
    client.get_text(server.url("/text"), [&](Result<std::string> r) {
        reply = std::move(r);
        reply_thread = std::this_thread::get_id();
    });
    EXPECT_EQ(loop.operations_in_flight(), 1);
    EXPECT_EQ(events.lines, std::vector<std::string> { "http GET " + server.url("/text") });

    ASSERT_TRUE(pump([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok()) << reply->error().message;
    EXPECT_EQ(reply->value(), "<data>ok</data>");
    EXPECT_EQ(reply_thread, std::this_thread::get_id());
    EXPECT_EQ(loop.operations_in_flight(), 0);
}

TEST_F(CurlHttpClientTest, StreamedReplyReportsProgressWithItsLength)
{
    std::vector<Progress> progress;
    std::optional<Result<std::vector<std::uint8_t>>> reply;
    client.get_bytes(
        server.url("/sized"),
        [&](std::int64_t received, std::int64_t total) {
            progress.push_back({ received, total });
        },
        [&](Result<std::vector<std::uint8_t>> r) { reply = std::move(r); });

    ASSERT_TRUE(pump([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok()) << reply->error().message;
    EXPECT_EQ(reply->value(), std::vector<std::uint8_t>(100'000, 'p'));
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].total, 100'000);
        if (i > 0) {
            EXPECT_GE(progress[i].received, progress[i - 1].received);
        }
    }
    EXPECT_EQ(progress.back().received, 100'000);
}

TEST_F(CurlHttpClientTest, ChunkedReplyHasNoTotalAndProgressIsThrottled)
{
    std::vector<Progress> progress;
    std::optional<Result<std::vector<std::uint8_t>>> reply;
    auto start = std::chrono::steady_clock::now();
    client.get_bytes(
        server.url("/chunked"),
        [&](std::int64_t received, std::int64_t total) {
            progress.push_back({ received, total });
        },
        [&](Result<std::vector<std::uint8_t>> r) { reply = std::move(r); });

    ASSERT_TRUE(pump([&] { return reply.has_value(); }));
    auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(reply->ok()) << reply->error().message;
    EXPECT_EQ(reply->value().size(), 10'000u);
    for (auto const& p : progress)
        EXPECT_EQ(p.total, -1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().received, 10'000);
    // Twenty pieces arrived; reports come at most every 100 ms, plus the last.
    EXPECT_LE(static_cast<std::int64_t>(progress.size()), elapsed_ms.count() / 100 + 2);
}

TEST_F(CurlHttpClientTest, FailuresAreReportedAsErrors)
{
    struct Case {
        char const* name;
        std::string url;
        char const* message_part;
    };
    Case const cases[] = {
        { "not found", server.url("/missing"), "status 404" },
        { "server error", server.url("/error"), "status 500" },
        { "connection refused", "http://127.0.0.1:" + std::to_string(closed_port()) + "/text", "127.0.0.1" },
        { "not http", "ftp://127.0.0.1/file", "ftp://127.0.0.1/file" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Result<std::string>> text;
        std::optional<Result<std::vector<std::uint8_t>>> bytes;
        bool progressed = false;
        client.get_text(c.url, [&](Result<std::string> r) { text = std::move(r); });
        client.get_bytes(
            c.url, [&](std::int64_t, std::int64_t) { progressed = true; },
            [&](Result<std::vector<std::uint8_t>> r) { bytes = std::move(r); });
        ASSERT_TRUE(pump([&] { return text.has_value() && bytes.has_value(); }));
        ASSERT_FALSE(text->ok());
        ASSERT_FALSE(bytes->ok());
        EXPECT_NE(text->error().message.find(c.message_part), std::string::npos) << text->error().message;
        EXPECT_FALSE(progressed) << "a failure ends without the final progress report";
        EXPECT_EQ(loop.operations_in_flight(), 0);
    }
}

TEST_F(CurlHttpClientTest, CancelledRequestRunsNoHandler)
{
    bool answered = false;
    bool progressed = false;
    RequestId stalled = client.get_bytes(
        server.url("/stall"), [&](std::int64_t, std::int64_t) { progressed = true; },
        [&](Result<std::vector<std::uint8_t>>) { answered = true; });
    RequestId stalled_text = client.get_text(server.url("/stall"), [&](Result<std::string>) { answered = true; });
    EXPECT_EQ(loop.operations_in_flight(), 2);
    client.cancel(stalled);
    client.cancel(stalled_text);
    client.cancel(stalled_text); // a second cancel changes nothing
    EXPECT_EQ(loop.operations_in_flight(), 0);

    server.release();
    // A later request on the same worker: once it is answered, the cancelled
    // ones would have been too.
    bool later = false;
    client.get_text(server.url("/stall"), [&](Result<std::string> r) {
        EXPECT_TRUE(r.ok());
        later = true;
    });
    ASSERT_TRUE(pump([&] { return later; }));
    loop.run_posted();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(progressed);
}

TEST_F(CurlHttpClientTest, ShutdownAbortsStalledTransfersAtOnce)
{
    bool answered = false;
    client.get_text(server.url("/stall"), [&](Result<std::string>) { answered = true; });
    auto start = std::chrono::steady_clock::now();
    client.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    server.release();
    loop.run_posted();
    EXPECT_FALSE(answered);
}

TEST_F(CurlHttpClientTest, PersonalParametersNeverReachTheOutputs)
{
    std::vector<std::string> debug_lines;
    client.debug = [&](std::string const& line) { debug_lines.push_back(line); };
    std::string query = "?sendPrize.receiver=Zhang&id=7&sendPrize.contact=13800000000";
    std::optional<Result<std::string>> reply;
    client.get_text(server.url("/missing" + query), [&](Result<std::string> r) { reply = std::move(r); });
    ASSERT_TRUE(pump([&] { return reply.has_value(); }));

    std::string const shown = server.url("/missing?sendPrize.receiver=***&id=7&sendPrize.contact=***");
    EXPECT_EQ(events.lines, std::vector<std::string> { "http GET " + shown });
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->error().message, "http: GET " + shown + ": status 404");
    ASSERT_EQ(debug_lines.size(), 1u);
    EXPECT_EQ(debug_lines[0], reply->error().message);
}

TEST(CurlHttpClientLimits, StalledTextRequestTimesOut)
{
    TestServer server;
    Loop loop;
    test::LineRecorder events;
    CurlHttpClient::Limits limits;
    limits.text_total = 300ms;
    CurlHttpClient client(events, {}, limits);
    client.attach(loop);

    std::optional<Result<std::string>> reply;
    client.get_text(server.url("/stall"), [&](Result<std::string> r) { reply = std::move(r); });
    ASSERT_TRUE(test::pump_until(
        loop, [&] { return reply.has_value(); }, 3s));
    ASSERT_FALSE(reply->ok());
    EXPECT_NE(reply->error().message.find("/stall"), std::string::npos) << reply->error().message;
    client.shutdown();
}

} // namespace
} // namespace sp
