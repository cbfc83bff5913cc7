#pragma once

#include "platform/core/loop.h"
#include "platform/device/http.h"
#include "platform/device/native.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sp {

// HTTP GET on libcurl. One worker thread runs every transfer (curl multi);
// replies and progress reports are posted to the loop and run on its thread.
//
// Limits (the defaults; tests shorten them):
//   - connecting (name lookup, TCP and TLS handshakes): 10 s;
//   - a text request as a whole: 30 s, and its reply at most 4 MiB;
//   - a streamed (bytes) request has no total limit, so a long download on a slow
//     line completes; it aborts when it moves slower than 1 byte/s for 20 s, or
//     when it averages less than 1 KiB/s over any 60 s; its body is at most
//     512 MiB and never more than the length the server declared;
//   - up to 5 redirects are followed, http and https only, and never from https
//     to http.
// A reply past a limit is a failure whose message names the limit; what it
// received is dropped.
// TLS certificates and host names are always verified, against the system's
// certificate authorities and, when given, those of one extra file. A status of 400 or
// above is a failure. Progress is reported at most every 100 ms while the body
// streams in, and once more, with the final count, just before a successful
// reply; the total is -1 when the server sent no length.
//
// Every request is an operation in flight on the loop from the call until its
// reply has run (or it was cancelled). Each emits "http GET URL" on the event
// log when it is sent, with the values of the masked query parameters shown as
// "***"; failure messages and debug output are masked the same way.
class CurlHttpClient final : public HttpClient {
public:
    struct Limits {
        std::chrono::milliseconds connect { 10'000 };
        std::chrono::milliseconds text_total { 30'000 };
        long stall_bytes_per_second { 1 };
        long stall_seconds { 20 };
        std::size_t text_max_bytes { 4u << 20 };
        std::int64_t streamed_max_bytes { std::int64_t(512) << 20 };
        std::int64_t average_min_bytes_per_second { 1024 };
        std::chrono::milliseconds average_window { 60'000 };
        std::chrono::milliseconds report_interval { 100 };
    };

    CurlHttpClient(EventLog& events, std::vector<std::string> masked_parameters, Limits limits);
    CurlHttpClient(EventLog& events, std::vector<std::string> masked_parameters)
        : CurlHttpClient(events, std::move(masked_parameters), Limits {})
    {
    }
    ~CurlHttpClient() override;
    CurlHttpClient(CurlHttpClient const&) = delete;
    CurlHttpClient& operator=(CurlHttpClient const&) = delete;

    // Gives the client the loop its replies run on and starts the worker; once,
    // before the first request.
    void attach(Loop& loop);
    // Aborts every transfer and stops the worker; no handler runs afterwards,
    // and later requests are never answered.
    // Called on the loop thread before the loop goes away (the destructor calls it too).
    void shutdown();

    RequestId get_text(std::string const& url, TextDone done) override;
    RequestId get_bytes(std::string const& url, Progress progress, BytesDone done) override;
    RequestId get_file(
        std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done) override;
    void cancel(RequestId id) override;

    // Trusts the certificate authorities in the PEM file at `path` besides the
    // system's; before the first request. Fails, naming the file, when it
    // cannot be read or holds no certificate.
    Result<void> trust_extra_authorities(std::string const& path);

    // The URL as outputs show it, masked parameters hidden.
    std::string masked(std::string const& url) const;

    // Debug output (failures, with masked addresses); none when empty.
    std::function<void(std::string const&)> debug;

private:
    enum class Body { Text, Streamed };
    struct Pending;
    struct LoopSide;
    struct Worker;
    RequestId start(std::string const& url, Body body, Pending pending, std::unique_ptr<FileSink> file = {});

    EventLog* m_events;
    std::vector<std::string> m_masked_parameters;
    Limits m_limits;
    std::string m_authorities {}; // PEM: the system's and the extra file's, or empty for the system's alone
    RequestId m_next_id { 1 };
    std::shared_ptr<LoopSide> m_side;
    std::unique_ptr<Worker> m_worker {};
};

} // namespace sp
