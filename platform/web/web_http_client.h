#pragma once

#include "platform/core/loop.h"
#include "platform/core/sha256.h"
#include "platform/device/http.h"
#include "platform/device/native.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sp {

// HTTP GET through the browser's fetch, for the page's own origin. The body is
// read as a stream and handed over piece by piece (deliver_piece), so a
// download never sits whole in memory and the limits apply while it arrives.
//
// Limits, as on the desktop client:
//   - the reply's headers within 10 s of the request;
//   - a text request as a whole within 30 s, its reply at most 4 MiB;
//   - a streamed (bytes, file) request has no total limit; it aborts when no
//     byte came for 20 s, or when it averages less than 1 KiB/s over any 60 s;
//     its body is at most 512 MiB and never more than the length declared.
// A reply past a limit is a failure whose message names the limit. A status of
// 400 or above is a failure. Progress is reported at most every 100 ms while
// the body streams in, and once more with the final count before a successful
// reply; the total is -1 when the server sent no length.
//
// Every request is an operation in flight on the loop from the call until its
// reply has run (or it was cancelled). Each emits "http GET URL" on the event
// log when it is sent, the masked query parameters' values shown as "***";
// failure messages are masked the same way.
//
// A Transport runs the fetches (in the page, web_bridge.cpp: the page script's
// fetch); it calls back through the deliver_* functions, all on the page's one
// thread. The time limits run in the transport, the size and rate limits here.
class WebHttpClient final : public HttpClient {
public:
    // How one request is to be fetched: its time limits in milliseconds
    // (0: none).
    struct Fetch {
        std::string url;
        int headers_ms { 0 };
        int total_ms { 0 };
        int stall_ms { 0 };
    };
    class Transport {
    public:
        virtual ~Transport() = default;
        virtual void start(RequestId id, Fetch const& fetch) = 0;
        // Stops a request; nothing more is delivered for it.
        virtual void abort(RequestId id) = 0;
    };

    struct Limits {
        int headers_ms { 10'000 };
        int text_total_ms { 30'000 };
        int stall_ms { 20'000 };
        std::size_t text_max_bytes { 4u << 20 };
        std::int64_t streamed_max_bytes { std::int64_t(512) << 20 };
        std::int64_t average_min_bytes_per_second { 1024 };
        int average_window_ms { 60'000 };
        int report_interval_ms { 100 };
    };

    WebHttpClient(Transport& transport, EventLog& events, std::vector<std::string> masked_parameters, Limits limits);
    WebHttpClient(Transport& transport, EventLog& events, std::vector<std::string> masked_parameters)
        : WebHttpClient(transport, events, std::move(masked_parameters), Limits {})
    {
    }
    ~WebHttpClient() override;
    WebHttpClient(WebHttpClient const&) = delete;
    WebHttpClient& operator=(WebHttpClient const&) = delete;

    // The loop replies count as operations on; once, before the first request.
    void attach(Loop& loop) { m_loop = &loop; }

    RequestId get_text(std::string const& url, TextDone done) override;
    RequestId get_bytes(std::string const& url, Progress progress, BytesDone done) override;
    RequestId get_file(
        std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done) override;
    void cancel(RequestId id) override;

    // Called by the page's script side.
    // The reply's status and declared length (-1: none); false stops the request.
    bool deliver_head(RequestId id, int status, double declared);
    // A piece of the body; false stops the request (a limit, a write failure).
    bool deliver_piece(RequestId id, std::uint8_t const* bytes, std::size_t size, double now_ms);
    // The end: `error` empty when the body arrived whole.
    void deliver_end(RequestId id, std::string const& error);

    // Requests whose replies have not run yet.
    std::size_t pending() const { return m_requests.size(); }

private:
    enum class Mode { Text, Bytes, File };
    struct Request {
        Mode mode { Mode::Text };
        std::string shown_url;
        int status { 0 };
        std::int64_t declared { -1 };
        std::int64_t received { 0 };
        double last_report_ms { -1e18 };
        double window_start_ms { -1 };
        std::int64_t window_start_bytes { 0 };
        bool ended { false }; // its reply is posted
        std::string refused; // why the client stopped it, or empty
        std::string text;
        std::vector<std::uint8_t> bytes;
        std::unique_ptr<FileSink> file;
        Sha256 digest;
        Progress progress;
        TextDone text_done;
        BytesDone bytes_done;
        FileDone file_done;
    };

    RequestId start(std::string const& url, std::unique_ptr<Request> request);
    // Runs the handler of an ended request and forgets it.
    void reply(RequestId id, std::string const& failure);

    Transport* m_transport;
    EventLog* m_events;
    std::vector<std::string> m_masked;
    Limits m_limits;
    Loop* m_loop { nullptr };
    RequestId m_next { 1 };
    std::unordered_map<RequestId, std::unique_ptr<Request>> m_requests {};
};

} // namespace sp
