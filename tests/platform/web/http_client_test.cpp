// The browser's HTTP client over a scripted transport: what each request asks
// the page to fetch, the limits it applies while the body arrives, the replies
// and failures its handlers see, and cancelling.

#include "platform/web/web_http_client.h"

#include "tests/platform/desktop/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace sp {
namespace {

// Records what the client asks of the page.
class ScriptedTransport final : public WebHttpClient::Transport {
public:
    // Keeps a copy of the fetch under its id, so a test can read the limits after the call.
    // Nothing is fetched: each test plays the page by calling the deliver methods.
    void start(RequestId id, WebHttpClient::Fetch const& fetch) override { started[id] = fetch; }
    void abort(RequestId id) override { aborted.push_back(id); }
    std::map<RequestId, WebHttpClient::Fetch> started;
    std::vector<RequestId> aborted;
};

// A memory sink that records its pieces and whether it was flushed.
class MemorySink final : public FileSink {
public:
    explicit MemorySink(std::string& into)
        : m_into(&into)
    {
    }
    // Once fail_writes is set, a write returns an error and keeps none of its bytes. That is how a
    // test reaches the client's path for a full disk.
    Result<void> write(std::string_view bytes) override
    {
        if (fail_writes)
            return Error { "disk full" };
        m_into->append(bytes);
        return {};
    }
    Result<void> flush() override { return {}; }
    Result<void> commit() override { return {}; }
    bool fail_writes { false };

private:
    // Points at a string the test owns. That string must outlive the sink, which the client takes
    // over, and it lets the test look at the bytes after giving the sink away.
    std::string* m_into;
};

// Limits small enough to cross with a handful of bytes. Time comes only from the now_ms given with
// each piece, so a window of 1000 ms passes without any waiting.
WebHttpClient::Limits small_limits()
{
    WebHttpClient::Limits limits;
    limits.text_max_bytes = 10;
    limits.streamed_max_bytes = 20;
    limits.average_min_bytes_per_second = 10;
    limits.average_window_ms = 1000;
    limits.report_interval_ms = 100;
    return limits;
}

struct Fixture {
    Loop loop;
    ScriptedTransport transport;
    test::LineRecorder events;
    // The one name in the list is the query parameter whose value the event line hides. The http
    // member comes last because it is built from transport and events.
    WebHttpClient http { transport, events, { "sendPrize.receiver" }, small_limits() };
    Fixture() { http.attach(loop); }

    void piece(RequestId id, std::string_view bytes, double now_ms = 0)
    {
        // Drops the result of deliver_piece, which says whether the request still wants data.
        // Tests that depend on that answer call deliver_piece themselves.
        http.deliver_piece(id, reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size(), now_ms);
    }
};

TEST(WebHttpClient, TextReplyArrivesAsPostedWorkWithTheMaskedEventLine)
{
    Fixture f;
    std::optional<Result<std::string>> reply;
    RequestId id = f.http.get_text(
        "http://h/x?sendPrize.receiver=%E5%BC%A0&r=1", [&](Result<std::string> r) { reply = std::move(r); });
    // Only the named parameter's value is replaced by ***; the rest of the address, with "&r=1",
    // stays readable in the log.
    ASSERT_EQ(f.events.lines, std::vector<std::string> { "http GET http://h/x?sendPrize.receiver=***&r=1" });
    // The page fetches the real address; a text request has a total limit, no stall limit.
    ASSERT_EQ(f.transport.started.count(id), 1u);
    EXPECT_EQ(f.transport.started[id].url, "http://h/x?sendPrize.receiver=%E5%BC%A0&r=1");
    EXPECT_EQ(f.transport.started[id].headers_ms, 10'000);
    EXPECT_EQ(f.transport.started[id].total_ms, 30'000);
    EXPECT_EQ(f.transport.started[id].stall_ms, 0);
    EXPECT_EQ(f.loop.operations_in_flight(), 1);

    // The declared length matches the body: "<a>" is 3 bytes and "ok</a>" is 6, together 9, which
    // also stays within the text limit of 10.
    EXPECT_TRUE(f.http.deliver_head(id, 200, 9));
    f.piece(id, "<a>");
    f.piece(id, "ok</a>");
    f.http.deliver_end(id, "");
    EXPECT_FALSE(reply) << "a reply runs only as posted work";
    f.loop.run_posted();
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(**reply, "<a>ok</a>");
    EXPECT_EQ(f.loop.operations_in_flight(), 0);
    EXPECT_TRUE(f.transport.aborted.empty());
}

TEST(WebHttpClient, StreamedRequestsHaveAStallLimitAndNoTotal)
{
    Fixture f;
    // No progress handler is given here, so the client has to accept a null one.
    RequestId id = f.http.get_bytes("http://h/p.jpg", nullptr, [](auto) {});
    EXPECT_EQ(f.transport.started[id].headers_ms, 10'000);
    EXPECT_EQ(f.transport.started[id].total_ms, 0);
    EXPECT_EQ(f.transport.started[id].stall_ms, 20'000);
}

// Each failure: what the transport delivers, the message the handler gets,
// and whether the client itself aborted the fetch.
TEST(WebHttpClient, FailuresNameTheirCauseAndStopTheFetch)
{
    struct Case {
        char const* name;
        bool text;
        // Each case plays its own deliveries against a fresh fixture, so the order of the cases
        // does not matter.
        std::function<void(Fixture&, RequestId)> deliver;
        char const* message;
        // True where the client finds the fault while the fetch is still running and must stop it.
        // False where the page has already reported the end, as nothing is left to abort.
        bool aborted;
    };
    std::vector<Case> const cases = {
        { "status", true, [](Fixture& f, RequestId id) { f.http.deliver_head(id, 404, -1); },
            "http: GET http://h/x: status 404", true },
        { "text over its limit", true,
            [](Fixture& f, RequestId id) {
                // A length of -1 means none was declared, so only counting the arriving bytes can
                // catch this body. Ten bytes fill the limit exactly and pass; the eleventh breaks
                // it.
                f.http.deliver_head(id, 200, -1);
                f.piece(id, "0123456789");
                f.piece(id, "a");
            },
            "http: GET http://h/x: reply larger than 10 bytes", true },
        { "declared over the download limit", false, [](Fixture& f, RequestId id) { f.http.deliver_head(id, 200, 21); },
            "http: GET http://h/x: download larger than 20 bytes", true },
        { "longer than declared", false,
            [](Fixture& f, RequestId id) {
                // The declared length is a limit of its own: 4 bytes are far below the 20 allowed,
                // yet one more than the 3 announced.
                f.http.deliver_head(id, 200, 3);
                f.piece(id, "abcd");
            },
            "http: GET http://h/x: download longer than its declared 3 bytes", true },
        { "shorter than declared", false,
            [](Fixture& f, RequestId id) {
                // A short body can be noticed only at the end, 3 bytes against 5, because until
                // then more could still arrive.
                f.http.deliver_head(id, 200, 5);
                f.piece(id, "abc");
                f.http.deliver_end(id, "");
            },
            "http: GET http://h/x: download shorter than its declared 5 bytes", false },
        { "slower than the average", false,
            [](Fixture& f, RequestId id) {
                // At 999 ms the window is not yet full, so the second piece passes. The third
                // arrives at 1000 ms and completes it with 3 bytes where 10 are needed.
                f.http.deliver_head(id, 200, -1);
                f.piece(id, "a", 0);
                f.piece(id, "b", 999); // 3 bytes in the 1000 ms window, short of 10 bytes/s
                f.piece(id, "c", 1000);
            },
            "http: GET http://h/x: download slower than 10 bytes/s over 1 s", true },
        { "the page's own failure", true,
            [](Fixture& f, RequestId id) { f.http.deliver_end(id, "no reply within 10 s"); },
            "http: GET http://h/x: no reply within 10 s", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::optional<std::string> failure;
        // The two kinds of request have handlers of different types, but both return a RequestId.
        // Each handler stores only a failure, so an unexpected success leaves the optional empty
        // and the assertion below stops the case.
        RequestId id = c.text ? f.http.get_text("http://h/x",
                           [&](Result<std::string> r) {
                               if (!r)
                                   failure = r.error().message;
                           })
                              : f.http.get_bytes("http://h/x", nullptr, [&](Result<std::vector<std::uint8_t>> r) {
                                    if (!r)
                                        failure = r.error().message;
                                });
        c.deliver(f, id);
        f.loop.run_posted();
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, c.message);
        // Compares the whole list, so a second abort of the same request would fail as well as a
        // missing one.
        EXPECT_EQ(f.transport.aborted, c.aborted ? std::vector<RequestId> { id } : std::vector<RequestId> {});
        EXPECT_EQ(f.loop.operations_in_flight(), 0);
        // Nothing after the end reaches the request.
        EXPECT_FALSE(f.http.deliver_piece(id, reinterpret_cast<std::uint8_t const*>("z"), 1, 0));
    }
}

TEST(WebHttpClient, AverageAtTheMinimumGoesOn)
{
    Fixture f;
    bool ok = false;
    std::string failure;
    RequestId id = f.http.get_bytes("http://h/x", nullptr, [&](Result<std::vector<std::uint8_t>> r) {
        ok = r.ok();
        if (!r)
            failure = r.error().message;
    });
    f.http.deliver_head(id, 200, -1);
    f.piece(id, "a", 0);
    // With the pieces before and after it this makes 1 + 8 + 1 = 10 bytes, and 10 bytes in one
    // second is not below 10 bytes/s.
    f.piece(id, std::string(8, 'b'), 500);
    f.piece(id, "c", 1000); // 10 bytes in the window's 1000 ms: exactly the minimum
    f.http.deliver_end(id, "");
    f.loop.run_posted();
    EXPECT_TRUE(ok) << failure;
}

TEST(WebHttpClient, ProgressAtMostEveryIntervalAndOnceMoreAtTheEnd)
{
    Fixture f;
    // Pairs of bytes received and total, in the order they were reported.
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::vector<std::uint8_t> body;
    RequestId id = f.http.get_bytes(
        "http://h/x", [&](std::int64_t got, std::int64_t total) { reports.emplace_back(got, total); },
        [&](Result<std::vector<std::uint8_t>> r) { body = *r; });
    f.http.deliver_head(id, 200, -1);
    f.piece(id, "ab", 0);
    f.piece(id, "cd", 50); // within 100 ms of the last report
    f.piece(id, "ef", 100);
    f.http.deliver_end(id, "");
    using R = std::pair<std::int64_t, std::int64_t>;
    // The piece at 0 ms is reported at once, and the one at 50 ms is held back, so a count of 4
    // never appears. The piece at 100 ms is a full interval later and reports 6; the end reports 6
    // again. The total stays -1 as no length was declared. All this happens before run_posted, so
    // progress does not wait for posted work as the reply does.
    EXPECT_EQ(reports, (std::vector<R> { { 2, -1 }, { 6, -1 }, { 6, -1 } }));
    f.loop.run_posted();
    EXPECT_EQ(std::string(body.begin(), body.end()), "abcdef");
}

TEST(WebHttpClient, FileStreamsIntoItsSinkWithSizeAndDigest)
{
    Fixture f;
    std::string written;
    std::optional<Result<Download>> reply;
    RequestId id = f.http.get_file("http://h/p.apk", std::make_unique<MemorySink>(written), nullptr,
        [&](Result<Download> r) { reply = std::move(r); });
    f.http.deliver_head(id, 200, 3);
    f.piece(id, "a");
    f.piece(id, "bc");
    EXPECT_EQ(written, "abc") << "pieces go to the file as they arrive";
    f.http.deliver_end(id, "");
    f.loop.run_posted();
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ((*reply)->size, 3);
    // The digest covers the joined body "abc", so it must not depend on where the pieces were cut,
    // here after the "a".
    EXPECT_EQ((*reply)->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The handler receives the file along with its size and digest, so the sink outlives the
    // request that filled it.
    EXPECT_NE((*reply)->file, nullptr);
}

TEST(WebHttpClient, AFileThatCannotBeWrittenFails)
{
    Fixture f;
    std::string written;
    auto sink = std::make_unique<MemorySink>(written);
    // Has to be set before the sink is moved into the client, as the local pointer is empty
    // afterwards.
    sink->fail_writes = true;
    std::optional<std::string> failure;
    RequestId id = f.http.get_file("http://h/p.apk", std::move(sink), nullptr, [&](Result<Download> r) {
        if (!r)
            failure = r.error().message;
    });
    f.http.deliver_head(id, 200, -1);
    f.piece(id, "abc");
    f.loop.run_posted();
    // An optional without a value equals no text, so this also fails if the handler was never
    // called or got a success.
    EXPECT_EQ(failure, "http: GET http://h/p.apk: disk full");
    EXPECT_EQ(f.transport.aborted, std::vector<RequestId> { id });
}

TEST(WebHttpClient, CancelledRequestsNeverAnswer)
{
    // Cancelled while the body arrives, and after the end but before its reply ran.
    for (bool ended : { false, true }) {
        SCOPED_TRACE(ended ? "after the end" : "while arriving");
        Fixture f;
        bool answered = false;
        RequestId id = f.http.get_text("http://h/x", [&](auto) { answered = true; });
        f.http.deliver_head(id, 200, -1);
        f.piece(id, "a");
        if (ended)
            f.http.deliver_end(id, "");
        f.http.cancel(id);
        EXPECT_EQ(f.transport.aborted, ended ? std::vector<RequestId> {} : std::vector<RequestId> { id });
        // Checked before run_posted: cancel settles the loop's count itself and does not leave it
        // to the reply that will no longer run.
        EXPECT_EQ(f.loop.operations_in_flight(), 0);
        f.loop.run_posted();
        EXPECT_FALSE(answered);
        EXPECT_EQ(f.http.pending(), 0u);
    }
}

TEST(WebHttpClient, AProgressHandlerMayCancelItsRequest)
{
    Fixture f;
    bool answered = false;
    // Declared ahead of the call because the progress handler captures it by reference. The
    // handler runs first when a piece is delivered, and by then the id has been assigned.
    RequestId id = 0;
    id = f.http.get_bytes(
        "http://h/x", [&](std::int64_t, std::int64_t) { f.http.cancel(id); }, [&](auto) { answered = true; });
    f.http.deliver_head(id, 200, -1);
    // The first piece is reported at once, so the handler cancels the request while its own piece
    // is being handled. The client must notice this after the handler returns, and it answers
    // false.
    EXPECT_FALSE(f.http.deliver_piece(id, reinterpret_cast<std::uint8_t const*>("a"), 1, 0));
    // An end for a cancelled id is ignored; it neither calls the handler nor lowers the loop's
    // count a second time.
    f.http.deliver_end(id, "");
    f.loop.run_posted();
    EXPECT_FALSE(answered);
    EXPECT_EQ(f.loop.operations_in_flight(), 0);
}

} // namespace
} // namespace sp
