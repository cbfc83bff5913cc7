/*
 * Runs the curl client against real servers on the loopback address and checks what reaches the
 * caller: replies, progress, errors, event lines and files. A request is started on the test's
 * thread and counted in the loop at once, a worker carries it out, and its handler runs when the
 * loop is pumped. The servers offer routes that are slow, endless-looking, broken or redirecting,
 * so that each limit and each refusal can be met on purpose. Clients are shut down while the loop
 * and the variables their handlers refer to still exist.
 */
#include "platform/core/sha256.h"
#include "platform/desktop/curl_http_client.h"
#include "platform/desktop/file_io.h"
#include "tests/platform/desktop/test_support.h"
#include "tests/support/test_authority.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sp {
namespace {

using namespace std::chrono_literals;

// A content server on 127.0.0.1 with a free port, serving a few fixed routes.
// The types the page route serves, by the number in its path.
constexpr char const* page_types[]
    = { "text/html", "Text/HTML; charset=utf-8", "text/xml", "text/plain", "text/htmlx", "application/xhtml+xml" };

// Serves from threads of its own, apart from the test's. Once the constructor returns, the port is
// known and requests are answered; the destructor ends the serving before the members go.
class TestServer {
public:
    TestServer()
    {
        m_server.Get("/text",
            [](httplib::Request const&, httplib::Response& res) { res.set_content("<data>ok</data>", "text/xml"); });
        // A page with records in it, as a captive portal could serve one.
        m_server.Get(R"(/page/(\d))", [](httplib::Request const& req, httplib::Response& res) {
            // The digit in the path is an index into page_types, so callers ask for 0 to 5 only.
            res.set_content("<list><data><id>1</id></data></list>", page_types[std::stoi(req.matches[1])]);
        });
        m_server.Get("/sized", [](httplib::Request const&, httplib::Response& res) {
            res.set_content(std::string(100'000, 'p'), "application/octet-stream");
        });
        // A reply of exactly N bytes (`/bytes?n=N`), for the bounds' edges.
        m_server.Get("/bytes", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'b'), "text/plain");
        });
        // 20 pieces 15 ms apart, no length: progress must come at most every 100 ms.
        m_server.Get("/chunked", [](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    // The offset counts the bytes sent so far: after 20 pieces of 500 it is 10 000
                    // and the reply ends, roughly 300 ms after it began.
                    if (offset >= 20 * 500) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(15ms);
                    std::string piece(500, 'c');
                    return sink.write(piece.data(), piece.size());
                });
        });
        // One byte every 50 ms, 200 of them: a line that never stalls but crawls.
        m_server.Get("/trickle", [](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    // 200 single bytes at 50 ms each take about 10 s, or 20 bytes per second.
                    if (offset >= 200) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(50ms);
                    return sink.write("t", 1);
                });
        });
        m_server.Get("/to-ftp",
            [](httplib::Request const&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/file"); });
        m_server.Get("/error", [](httplib::Request const&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        // Answers only when released (or after 5 s).
        m_server.Get("/stall", [this](httplib::Request const&, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            // The flag is never cleared, so after a release every later request to this route is
            // answered at once.
            m_cv.wait_for(lock, 5s, [&] { return m_released; });
            res.set_content("late", "text/plain");
        });
        // Binding comes first because it yields the port; listening blocks, so it gets its own
        // thread.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Returning earlier would let a test send its request, or the destructor call stop, before
        // the server runs.
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~TestServer()
    {
        // A handler may still be waiting in the stalled route. Releasing it first spares the join
        // below the rest of its 5 s.
        release();
        m_server.stop();
        m_thread.join();
    }
    std::string url(std::string const& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void release()
    {
        {
            // The flag changes under the lock, so a waiter cannot check it, miss the notification
            // and then go to sleep.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    httplib::Server m_server;
    int m_port { 0 };
    // Started in the constructor's body, when the mutex and the condition below already exist, and
    // joined in the destructor's body, while they still do.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released { false };
};

// A port on 127.0.0.1 where nothing listens.
int closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system for a free one; getsockname then tells which it
    // chose. The socket never listens and is closed, so a connection to that port is refused.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Query parameters whose values the client has to mask wherever it shows a URL.
std::vector<std::string> const personal { "sendPrize.receiver", "sendPrize.contact" };

struct Progress {
    std::int64_t received;
    // -1 when the reply declares no length.
    std::int64_t total;
};

// The members' order matters: the client is given the recorder and attached to the loop, so it is
// declared last and destroyed first.
class CurlHttpClientTest : public ::testing::Test {
protected:
    CurlHttpClientTest() { client.attach(loop); }
    // Ends the transfers in the destructor's body, while loop, recorder and server are all still
    // alive.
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
    // The event line is written by the call itself, before the loop has run.
    EXPECT_EQ(events.lines, std::vector<std::string> { "http GET " + server.url("/text") });

    // An assertion rather than an expectation, since the lines below read the reply and must not
    // run without one.
    ASSERT_TRUE(pump([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok()) << reply->error().message;
    EXPECT_EQ(reply->value(), "<data>ok</data>");
    // The transfer happens elsewhere, but its handler runs on the thread that pumps.
    EXPECT_EQ(reply_thread, std::this_thread::get_id());
    EXPECT_EQ(loop.operations_in_flight(), 0);
}

TEST_F(CurlHttpClientTest, ATextReplyServedAsAWebPageIsDeliveredEmpty)
{
    std::string const records = "<list><data><id>1</id></data></list>";
    // The text delivered for each of page_types, in order.
    std::string const expected[] = { "", "", records, records, records, records };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        std::optional<Result<std::string>> reply;
        client.get_text(server.url("/page/" + std::to_string(i)), [&](Result<std::string> r) { reply = std::move(r); });
        ASSERT_TRUE(pump([&] { return reply.has_value(); })) << page_types[i];
        // A web page in place of text is an empty success, not an error.
        ASSERT_TRUE(reply->ok()) << page_types[i] << ": " << reply->error().message;
        EXPECT_EQ(reply->value(), expected[i]) << page_types[i];
    }
    // Bytes are bytes: a download is never judged by its type.
    std::optional<Result<std::vector<std::uint8_t>>> bytes;
    // No progress handler is given here, which the client has to accept.
    client.get_bytes(server.url("/page/0"), {}, [&](auto r) { bytes = std::move(r); });
    ASSERT_TRUE(pump([&] { return bytes.has_value(); }));
    ASSERT_TRUE(bytes->ok());
    EXPECT_EQ(bytes->value().size(), records.size());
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
            // Equal counts are allowed, because the final report may repeat the one before it.
            EXPECT_GE(progress[i].received, progress[i - 1].received);
        }
    }
    // The last report carries the full count, whatever the throttling left out before.
    EXPECT_EQ(progress.back().received, 100'000);
}

TEST(CurlHttpClientProgress, ChunkedReplyHasNoTotalAndProgressIsThrottled)
{
    // Reports at most once an hour: of twenty pieces only the first is
    // reported, then the final count, however fast or slow the machine.
    TestServer server;
    Loop loop;
    test::LineRecorder events;
    CurlHttpClient::Limits limits;
    limits.report_interval = std::chrono::hours(1);
    // The limits are handed over at construction, and the list of personal parameters is empty
    // here.
    CurlHttpClient client(events, {}, limits);
    client.attach(loop);

    std::vector<Progress> progress;
    std::optional<Result<std::vector<std::uint8_t>>> reply;
    client.get_bytes(
        server.url("/chunked"),
        [&](std::int64_t received, std::int64_t total) {
            progress.push_back({ received, total });
        },
        [&](Result<std::vector<std::uint8_t>> r) { reply = std::move(r); });

    ASSERT_TRUE(test::pump_until(loop, [&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok()) << reply->error().message;
    EXPECT_EQ(reply->value().size(), 10'000u);
    ASSERT_EQ(progress.size(), 2u);
    // Fewer than all 10 000 bytes, since the first report is sent while pieces are still arriving;
    // how many it covers depends on timing.
    EXPECT_LT(progress[0].received, 10'000);
    EXPECT_EQ(progress[0].total, -1);
    EXPECT_EQ(progress[1].received, 10'000);
    EXPECT_EQ(progress[1].total, -1);
    // The handlers refer to variables declared after the client, which are destroyed before it.
    // Shutting down here keeps a late handler from reaching them.
    client.shutdown();
}

std::vector<std::string> names_in(std::string const& folder)
{
    std::vector<std::string> out;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    // Folder order is not fixed, so the names are sorted for comparison.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(CurlHttpClientTest, AFileDownloadGoesToItsTemporaryFileAndAFailedOneLeavesNothing)
{
    test::TempFolder folder;
    std::string const path = folder.path() + "/package.apk";
    ASSERT_TRUE(write_file_atomically(path, "the old package").ok());

    // The writer puts its bytes in a temporary file beside the path and leaves the path itself
    // alone until it is committed.
    auto file = AtomicFileWriter::open(path, Access::Public);
    ASSERT_TRUE(file.ok()) << file.error().message;
    std::optional<Result<Download>> reply;
    std::vector<Progress> progress;
    // The writer moves into the request, so the client owns it during the transfer. On success it
    // comes back inside the Download, and the caller decides whether to commit.
    client.get_file(
        server.url("/sized"), std::move(*file),
        [&](std::int64_t received, std::int64_t total) {
            progress.push_back({ received, total });
        },
        [&](Result<Download> r) { reply = std::move(r); });
    ASSERT_TRUE(pump([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok()) << reply->error().message;
    EXPECT_EQ(reply->value().size, 100'000);
    // The digest arrives with the download; here it is compared with one computed separately over
    // the same 100 000 bytes.
    EXPECT_EQ(reply->value().sha256, Sha256::hex(Sha256::of(std::string(100'000, 'p'))));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().received, 100'000);
    EXPECT_EQ(progress.back().total, 100'000);
    // Until it is committed the download lies beside the old file.
    EXPECT_EQ(*read_whole_file(path), "the old package");
    // Two names: the old package and the temporary file holding the new one.
    EXPECT_EQ(names_in(folder.path()).size(), 2u);
    // Committing puts the temporary file in the old one's place, which leaves a single name with
    // the new content.
    ASSERT_TRUE(reply->value().file->commit().ok());
    EXPECT_EQ(*read_whole_file(path), std::string(100'000, 'p'));
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "package.apk" });

    // A failed download, a download never committed and a cancelled one leave
    // the file as it was and no temporary file.
    for (char const* route : { "/error", "/sized", "/stall" }) {
        SCOPED_TRACE(route);
        // Each request uses up its writer, so each route needs a new one on the same path.
        auto again = AtomicFileWriter::open(path, Access::Public);
        ASSERT_TRUE(again.ok());
        std::optional<Result<Download>> outcome;
        RequestId id = client.get_file(
            server.url(route), std::move(*again), [](std::int64_t, std::int64_t) {},
            [&](Result<Download> r) { outcome = std::move(r); });
        if (std::string_view(route) == "/stall") {
            client.cancel(id);
            // The cancel reaches the worker with the next request.
            std::optional<Result<std::string>> later;
            // When this reply arrives, the worker has also dealt with the cancel, so the folder
            // check below can expect the abandoned temporary file to be gone.
            client.get_text(server.url("/text"), [&](Result<std::string> r) { later = std::move(r); });
            ASSERT_TRUE(pump([&] { return later.has_value(); }));
            EXPECT_FALSE(outcome.has_value());
        } else {
            ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
            // Only "/sized" succeeds. For "/error" the writer has to be dropped by the client, as
            // the caller gets none back.
            EXPECT_EQ(outcome->ok(), std::string_view(route) == "/sized");
            // The file check below needs the Download destroyed first: the writer inside it
            // removes its temporary file when it goes.
            outcome.reset(); // dropped uncommitted
        }
        EXPECT_EQ(*read_whole_file(path), std::string(100'000, 'p'));
        // Checked after each route, so a leftover is blamed on the request that made it.
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "package.apk" });
    }
}

TEST_F(CurlHttpClientTest, FailuresAreReportedAsErrors)
{
    struct Case {
        char const* name;
        std::string url;
        char const* message_part;
    };
    // Each message has to name the URL that was asked for. For the redirect that is "/to-ftp", not
    // the address it points to.
    Case const cases[] = {
        { "not found", server.url("/missing"), "status 404" },
        { "server error", server.url("/error"), "status 500" },
        { "connection refused", "http://127.0.0.1:" + std::to_string(closed_port()) + "/text", "127.0.0.1" },
        { "not http", "ftp://127.0.0.1/file", "ftp://127.0.0.1/file" },
        { "redirect to another scheme", server.url("/to-ftp"), "/to-ftp" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Result<std::string>> text;
        std::optional<Result<std::vector<std::uint8_t>>> bytes;
        bool progressed = false;
        client.get_text(c.url, [&](Result<std::string> r) { text = std::move(r); });
        // The same URL goes through the streamed path too, as both kinds of request must fail
        // alike.
        client.get_bytes(
            c.url, [&](std::int64_t, std::int64_t) { progressed = true; },
            [&](Result<std::vector<std::uint8_t>> r) { bytes = std::move(r); });
        // Waits for both answers, so neither handler can run after the variables of this round are
        // gone.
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
    // The count falls when a request is cancelled, not when its transfer ends. The repeated cancel
    // must not lower it again: two requests, three cancels, and still 0.
    EXPECT_EQ(loop.operations_in_flight(), 0);

    // Lets the server answer the cancelled requests after all, so that a wrongly kept handler
    // would have something to deliver.
    server.release();
    // A later request on the same worker: once it is answered, the cancelled
    // ones would have been too.
    bool later = false;
    // The route is released by now and answers without waiting.
    client.get_text(server.url("/stall"), [&](Result<std::string> r) {
        EXPECT_TRUE(r.ok());
        later = true;
    });
    ASSERT_TRUE(pump([&] { return later; }));
    // Runs whatever is still queued, so that an answer posted late would be noticed by the checks
    // below.
    loop.run_posted();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(progressed);
}

TEST_F(CurlHttpClientTest, ShutdownAbortsStalledTransfersAtOnce)
{
    bool answered = false;
    // The request is still waiting for the server when the client shuts down; nothing pumps the
    // loop in between.
    client.get_text(server.url("/stall"), [&](Result<std::string>) { answered = true; });
    auto start = std::chrono::steady_clock::now();
    client.shutdown();
    // "At once": well within the shortest limit a transfer would otherwise
    // wait for (20 s without progress).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    server.release();
    // A shut down client must leave no answer behind in the loop's queue either.
    loop.run_posted();
    EXPECT_FALSE(answered);
}

TEST_F(CurlHttpClientTest, PersonalParametersNeverReachTheOutputs)
{
    std::vector<std::string> debug_lines;
    // Set before the request, so that the debug line of its failure is caught.
    client.debug = [&](std::string const& line) { debug_lines.push_back(line); };
    std::string query = "?sendPrize.receiver=Zhang&id=7&sendPrize.contact=13800000000";
    std::optional<Result<std::string>> reply;
    client.get_text(server.url("/missing" + query), [&](Result<std::string> r) { reply = std::move(r); });
    ASSERT_TRUE(pump([&] { return reply.has_value(); }));

    // The names, the order and the ordinary parameter stay readable; only the two personal values
    // become "***".
    std::string const shown = server.url("/missing?sendPrize.receiver=***&id=7&sendPrize.contact=***");
    EXPECT_EQ(events.lines, std::vector<std::string> { "http GET " + shown });
    ASSERT_FALSE(reply->ok());
    // The error repeats the masked URL, and the debug line below is the same text. Event, error
    // and debug output thus share one form.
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
    // Bounds the whole text request, not just the pauses in it.
    limits.text_total = 300ms;
    CurlHttpClient client(events, {}, limits);
    client.attach(loop);

    std::optional<Result<std::string>> reply;
    client.get_text(server.url("/stall"), [&](Result<std::string> r) { reply = std::move(r); });
    // The pump's 10 s: well past the 300 ms limit, well short of the default 30 s.
    ASSERT_TRUE(test::pump_until(loop, [&] { return reply.has_value(); }));
    // The route would answer with a success after 5 s, so a failure here can only come from the
    // limit having ended the request first.
    ASSERT_FALSE(reply->ok());
    EXPECT_NE(reply->error().message.find("/stall"), std::string::npos) << reply->error().message;
    client.shutdown();
}

TEST(CurlHttpClientLimits, RepliesPastTheirBoundsFailAndKeepNothing)
{
    TestServer server;
    Loop loop;
    test::LineRecorder events;
    CurlHttpClient::Limits limits;
    limits.text_max_bytes = 1000;
    limits.streamed_max_bytes = 5000;
    // Over a 300 ms window this asks for about 300 bytes. The trickling route sends about 6 in
    // that time, the chunked one 500 every 15 ms, so only the first is too slow.
    limits.average_min_bytes_per_second = 1000;
    limits.average_window = 300ms;
    CurlHttpClient client(events, {}, limits);
    client.attach(loop);

    struct Case {
        char const* path;
        bool streamed;
        char const* message;
    };
    // A reply without a declared length can only be judged as it arrives: with pieces of 500
    // bytes, the text bound is passed by the third piece and the download bound by the eleventh.
    constexpr Case cases[] = {
        { "/sized", false, ": reply larger than 1000 bytes" }, // 100 000 bytes
        { "/chunked", false, ": reply larger than 1000 bytes" }, // 10 000 bytes, no length
        { "/sized", true, ": download larger than 5000 bytes" }, // declared 100 000
        { "/chunked", true, ": download larger than 5000 bytes" }, // 10 000 bytes, no length
        { "/trickle", true, ": download slower than 1000 bytes/s over 300 ms" }, // 20 bytes/s
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<std::string> failure;
        if (c.streamed) {
            // An unexpected success is stored as an empty text. The wait below then ends at once
            // and the comparison shows the mismatch.
            client.get_bytes(
                server.url(c.path), [](std::int64_t, std::int64_t) {},
                [&](Result<std::vector<std::uint8_t>> r) { failure = r.ok() ? "" : r.error().message; });
        } else {
            client.get_text(
                server.url(c.path), [&](Result<std::string> r) { failure = r.ok() ? "" : r.error().message; });
        }
        ASSERT_TRUE(test::pump_until(loop, [&] { return failure.has_value(); }));
        // The whole message is compared: it names the URL and gives the bound in the unit it was
        // set in.
        EXPECT_EQ(*failure, "http: GET " + server.url(c.path) + c.message);
    }
    // The text bound is inclusive: a reply of exactly 1000 bytes is whole, one
    // byte more is refused.
    struct Edge {
        char const* n;
        std::size_t kept; // 0: refused
    };
    constexpr Edge edges[] = { { "1000", 1000 }, { "1001", 0 } };
    for (auto const& e : edges) {
        SCOPED_TRACE(e.n);
        std::optional<Result<std::string>> reply;
        client.get_text(
            server.url(std::string("/bytes?n=") + e.n), [&](Result<std::string> r) { reply = std::move(r); });
        ASSERT_TRUE(test::pump_until(loop, [&] { return reply.has_value(); }));
        // The refused reply must come back as an error, not as its first 1000 bytes.
        if (e.kept == 0) {
            ASSERT_FALSE(reply->ok());
            EXPECT_EQ(
                reply->error().message, "http: GET " + server.url("/bytes?n=1001") + ": reply larger than 1000 bytes");
        } else {
            ASSERT_TRUE(reply->ok()) << reply->error().message;
            EXPECT_EQ(reply->value().size(), e.kept);
        }
    }
    // Within the bounds the same requests succeed.
    std::optional<Result<std::vector<std::uint8_t>>> small;
    // 15 bytes, well under both bounds, and finished without being taken for a slow download.
    client.get_bytes(
        server.url("/text"), [](std::int64_t, std::int64_t) {},
        [&](Result<std::vector<std::uint8_t>> r) { small = std::move(r); });
    ASSERT_TRUE(test::pump_until(loop, [&] { return small.has_value(); }));
    EXPECT_TRUE(small->ok());
    // The bounds apply per request: after all the refusals the same client still worked, and it is
    // shut down before its loop goes.
    client.shutdown();
}

// The paths are only names until make() has succeeded; server and clients read the files from them
// afterwards.
struct TestAuthority {
    test::TempFolder folder;
    std::string ca() const { return folder.path() + "/ca.pem"; }
    std::string cert() const { return folder.path() + "/server.pem"; }
    std::string key() const { return folder.path() + "/server.key"; }
    bool make() const { return test::make_test_authority(folder.path()); }
};

class TlsServer {
public:
    // The certificate and key files must exist by now, as the server loads them while it is
    // constructed; valid() tells whether that worked.
    TlsServer(TestAuthority const& authority, std::string plain_url)
        : m_server(authority.cert().c_str(), authority.key().c_str())
    {
        m_server.Get(
            "/text", [](httplib::Request const&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
        // The target is captured by value, because the parameter is gone by the time a request
        // comes in.
        m_server.Get(
            "/to-plain", [plain_url](httplib::Request const&, httplib::Response& res) { res.set_redirect(plain_url); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~TlsServer()
    {
        m_server.stop();
        m_thread.join();
    }
    bool valid() const { return m_server.is_valid(); }
    // The host is the caller's choice: the same port can be reached under a name the certificate
    // covers or one it does not.
    std::string url(std::string const& host, std::string const& path) const
    {
        return "https://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    httplib::SSLServer m_server;
    int m_port { 0 };
    std::thread m_thread;
};

TEST(CurlHttpClientTls, AnExtraAuthorityIsTrustedAndEveryCheckStaysOn)
{
    TestAuthority authority;
    ASSERT_TRUE(authority.make());
    // Comes before the TLS server, which needs its URL as the target of the redirect.
    TestServer plain;
    TlsServer server(authority, plain.url("/text"));
    ASSERT_TRUE(server.valid());

    Loop loop;
    test::LineRecorder events;
    CurlHttpClient trusting(events, {});
    // The extra authority is added before the first request, and to this client only; the other
    // one keeps its defaults.
    ASSERT_TRUE(trusting.trust_extra_authorities(authority.ca()).ok());
    trusting.attach(loop);
    CurlHttpClient plain_client(events, {});
    plain_client.attach(loop);

    struct Case {
        char const* name;
        CurlHttpClient* client;
        std::string url;
        char const* outcome; // the reply, or a part of the failure
    };
    // Only the first case succeeds. Each of the others changes one thing: the client's trust, the
    // host name, or the scheme the redirect leads to. A failure therefore points at the one check
    // it is meant for.
    Case const cases[] = {
        { "trusted", &trusting, server.url("127.0.0.1", "/text"), "secret" },
        { "authority not trusted", &plain_client, server.url("127.0.0.1", "/text"), "certificate" },
        { "host name not in the certificate", &trusting, server.url("localhost", "/text"), "localhost" },
        { "redirect from https to http", &trusting, server.url("127.0.0.1", "/to-plain"), "/to-plain" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Result<std::string>> reply;
        c.client->get_text(c.url, [&](Result<std::string> r) { reply = std::move(r); });
        ASSERT_TRUE(test::pump_until(loop, [&] { return reply.has_value(); }));
        // Reply and error text share one variable: the success must match exactly, while a failure
        // only has to contain the given part.
        std::string got = reply->ok() ? reply->value() : reply->error().message;
        if (std::string_view(c.name) == "trusted")
            EXPECT_EQ(got, c.outcome);
        else
            EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
        EXPECT_EQ(reply->ok(), std::string_view(c.name) == "trusted") << got;
    }
    trusting.shutdown();
    plain_client.shutdown();

    // Never attached to a loop: reading the authorities is answered directly by the call.
    CurlHttpClient unread(events, {});
    auto refused = unread.trust_extra_authorities(authority.folder.path() + "/missing.pem");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("missing.pem"), std::string::npos);
    // This file exists and can be read but holds a key, so the refusal is about its content,
    // unlike the missing file above.
    EXPECT_FALSE(unread.trust_extra_authorities(authority.key()).ok());
}

} // namespace
} // namespace sp
