/*
 * Runs GET requests over a transport that reports back through deliver_head(), deliver_piece() and
 * deliver_end(). Each request sits in m_requests under its id from start() until its reply or its
 * cancellation, and counts as one loop operation for that time. The deliver methods enforce the
 * limits as data arrives; a breach aborts the transfer and goes through deliver_end() like a
 * normal finish. That method marks the request ended and posts reply(), which calls the done
 * handler.
 */
#include "platform/web/web_http_client.h"

#include "base/assert.h"
#include "platform/desktop/masking.h"

namespace sp {

WebHttpClient::WebHttpClient(
    Transport& transport, EventLog& events, std::vector<std::string> masked_parameters, Limits limits)
    : m_transport(&transport)
    , m_events(&events)
    , m_masked(std::move(masked_parameters))
    , m_limits(limits)
{
}

WebHttpClient::~WebHttpClient()
{
    // An ended request has no transfer left to abort, only a posted reply.
    for (auto& [id, request] : m_requests) {
        if (!request->ended)
            m_transport->abort(id);
    }
}

RequestId WebHttpClient::get_text(std::string const& url, TextDone done)
{
    auto request = std::make_unique<Request>();
    request->mode = Mode::Text;
    request->text_done = std::move(done);
    return start(url, std::move(request));
}

RequestId WebHttpClient::get_bytes(std::string const& url, Progress progress, BytesDone done)
{
    auto request = std::make_unique<Request>();
    request->mode = Mode::Bytes;
    request->progress = std::move(progress);
    request->bytes_done = std::move(done);
    return start(url, std::move(request));
}

RequestId WebHttpClient::get_file(
    std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done)
{
    auto request = std::make_unique<Request>();
    request->mode = Mode::File;
    request->file = std::move(file);
    request->progress = std::move(progress);
    request->file_done = std::move(done);
    return start(url, std::move(request));
}

// Common to the three kinds of request. Text gets a limit on its total time; bytes and files,
// which may rightly take long, get a stall limit instead, and the unused one stays 0.
RequestId WebHttpClient::start(std::string const& url, std::unique_ptr<Request> request)
{
    SP_ASSERT(m_loop != nullptr);
    RequestId const id = m_next++;
    request->shown_url = mask_query_values(url, m_masked);
    m_events->line("http GET " + request->shown_url);
    Fetch fetch { url, m_limits.headers_ms, 0, 0 };
    if (request->mode == Mode::Text)
        fetch.total_ms = m_limits.text_total_ms;
    else
        fetch.stall_ms = m_limits.stall_ms;
    m_loop->begin_operation();
    // Registered before the transport starts, so that a delivery made from within that call would
    // already find the request.
    m_requests.emplace(id, std::move(request));
    m_transport->start(id, fetch);
    return id;
}

// The done handler is not called. For an ended request the posted reply later finds no entry and
// does nothing, so the operation is closed here and not twice. An unknown or already answered id
// is ignored.
void WebHttpClient::cancel(RequestId id)
{
    auto found = m_requests.find(id);
    if (found == m_requests.end())
        return;
    bool const ended = found->second->ended;
    m_requests.erase(found);
    if (!ended)
        m_transport->abort(id);
    m_loop->end_operation();
}

// Returns false when the transport should deliver nothing more for this id. A negative `declared`
// means the length is unknown and is kept as -1, which turns off the length checks.
bool WebHttpClient::deliver_head(RequestId id, int status, double declared)
{
    auto found = m_requests.find(id);
    if (found == m_requests.end() || found->second->ended)
        return false;
    Request& r = *found->second;
    r.status = status;
    r.declared = declared >= 0 ? static_cast<std::int64_t>(declared) : -1;
    // A status of 404 ends the request with the failure "status 404"; the body is not read.
    if (status >= 400) {
        m_transport->abort(id);
        deliver_end(id, "status " + std::to_string(status));
        return false;
    }
    // Refuses an oversized download before its first byte. Text is measured only as it arrives.
    if (r.mode != Mode::Text && r.declared > m_limits.streamed_max_bytes) {
        r.refused = "download larger than " + std::to_string(m_limits.streamed_max_bytes) + " bytes";
        m_transport->abort(id);
        deliver_end(id, r.refused);
        return false;
    }
    return true;
}

// Checks a piece first and stores it only if it passes, so `received` never includes a refused
// piece. Returns false once the request is over, also when its progress handler cancelled it.
bool WebHttpClient::deliver_piece(RequestId id, std::uint8_t const* bytes, std::size_t size, double now_ms)
{
    auto found = m_requests.find(id);
    if (found == m_requests.end() || found->second->ended)
        return false;
    Request& r = *found->second;
    std::int64_t const total = r.received + static_cast<std::int64_t>(size);
    std::string refused;
    if (r.mode == Mode::Text) {
        if (static_cast<std::size_t>(total) > m_limits.text_max_bytes)
            refused = "reply larger than " + std::to_string(m_limits.text_max_bytes) + " bytes";
    } else if (total > m_limits.streamed_max_bytes) {
        refused = "download larger than " + std::to_string(m_limits.streamed_max_bytes) + " bytes";
    } else if (r.declared >= 0 && total > r.declared) {
        refused = "download longer than its declared " + std::to_string(r.declared) + " bytes";
    }
    if (refused.empty() && r.mode != Mode::Text) {
        // The average over each window of time since the first byte.
        if (r.window_start_ms < 0) {
            r.window_start_ms = now_ms;
            r.window_start_bytes = r.received;
        } else if (now_ms - r.window_start_ms >= m_limits.average_window_ms) {
            double const window = now_ms - r.window_start_ms;
            // Multiplying by 1000 matches bytes per second with milliseconds. With a minimum of
            // 100 bytes/s and a window of 10,000 ms, 900 bytes give 900,000 against 1,000,000 and
            // are refused. The test runs only when a piece arrives.
            if (double(total - r.window_start_bytes) * 1000 < m_limits.average_min_bytes_per_second * window)
                refused = "download slower than " + std::to_string(m_limits.average_min_bytes_per_second)
                    + " bytes/s over " + std::to_string(m_limits.average_window_ms / 1000) + " s";
            r.window_start_ms = now_ms;
            r.window_start_bytes = total;
        }
    }
    if (refused.empty() && r.mode == Mode::File) {
        // Only bytes the sink accepted enter the digest, so the two cover the same data.
        auto written = r.file->write(std::string_view(reinterpret_cast<char const*>(bytes), size));
        if (!written)
            refused = written.error().message;
        else
            r.digest.update(bytes, size);
    }
    if (!refused.empty()) {
        r.refused = refused;
        m_transport->abort(id);
        deliver_end(id, refused);
        return false;
    }
    r.received = total;
    if (r.mode == Mode::Text)
        r.text.append(reinterpret_cast<char const*>(bytes), size);
    else if (r.mode == Mode::Bytes)
        r.bytes.insert(r.bytes.end(), bytes, bytes + size);
    // Limits how often progress is reported; a final report from deliver_end() covers pieces
    // skipped here.
    if (r.progress && now_ms - r.last_report_ms >= m_limits.report_interval_ms) {
        r.last_report_ms = now_ms;
        // The handler may cancel this very request.
        r.progress(r.received, r.declared);
        if (!m_requests.count(id))
            return false;
    }
    return true;
}

void WebHttpClient::deliver_end(RequestId id, std::string const& error)
{
    auto found = m_requests.find(id);
    if (found == m_requests.end() || found->second->ended)
        return;
    Request& r = *found->second;
    // Set before any handler runs, so later deliveries for this id are ignored and cancel() knows
    // there is nothing to abort.
    r.ended = true;
    std::string failure = error;
    if (failure.empty() && r.declared >= 0 && r.received != r.declared)
        failure = (r.mode == Mode::Text ? "reply shorter than its declared " : "download shorter than its declared ")
            + std::to_string(r.declared) + " bytes";
    if (failure.empty() && r.mode == Mode::File) {
        // Flushed before success is decided, so a write error that shows up late still fails the
        // download.
        if (auto flushed = r.file->flush(); !flushed)
            failure = flushed.error().message;
    }
    if (failure.empty() && r.progress) {
        r.progress(r.received, r.declared);
        if (!m_requests.count(id))
            return; // cancelled by its progress handler
    }
    // The reply runs as posted work at the next tick, like every reply; a
    // cancel before then drops it.
    m_loop->post([this, id, failure] { reply(id, failure); });
}

void WebHttpClient::reply(RequestId id, std::string const& failure)
{
    auto found = m_requests.find(id);
    if (found == m_requests.end())
        return;
    // The request leaves the map before its handler runs. The handler may then start new requests,
    // or cancel this id without effect, while the data stays alive here.
    std::unique_ptr<Request> request = std::move(found->second);
    m_requests.erase(found);
    Request& r = *request;
    Error const error { "http: GET " + r.shown_url + ": " + failure };
    switch (r.mode) {
    case Mode::Text:
        if (r.text_done)
            r.text_done(failure.empty() ? Result<std::string>(std::move(r.text)) : Result<std::string>(error));
        break;
    case Mode::Bytes:
        if (r.bytes_done)
            r.bytes_done(failure.empty() ? Result<std::vector<std::uint8_t>>(std::move(r.bytes))
                                         : Result<std::vector<std::uint8_t>>(error));
        break;
    case Mode::File:
        if (r.file_done) {
            // The file is handed over flushed but not committed; committing is up to the receiver.
            // On failure the sink is destroyed with the request, uncommitted.
            if (failure.empty())
                r.file_done(Download { r.received, Sha256::hex(r.digest.finish()), std::move(r.file) });
            else
                r.file_done(error);
        }
        break;
    }
    m_loop->end_operation();
}

} // namespace sp
