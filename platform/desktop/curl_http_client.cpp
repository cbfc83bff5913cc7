/*
 * Runs HTTP GETs with libcurl's multi interface on one worker thread and answers on the loop
 * thread. A request registers its handlers in LoopSide, then travels to the worker as a Transfer
 * through a locked queue; progress and results come back as tasks posted to the Loop. The request
 * id links the two halves, so a cancelled request is recognised by its absent handlers. attach()
 * has to come before any request, and extra certificate authorities have to be set before
 * attach().
 */
#include "platform/desktop/curl_http_client.h"

#include "base/assert.h"
#include "platform/core/sha256.h"
#include "platform/desktop/file_io.h"
#include "platform/desktop/masking.h"

#include <curl/curl.h>

#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace sp {

namespace {

// True for a reply served as a web page (`text/html`, any case, any
// parameters): a captive portal or a proxy's error page, never a reply of the
// app's server, however well-formed it is.
bool served_as_page(CURL* easy)
{
    char* type = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type)
        return false;
    std::string_view media = type;
    // " Text/HTML ; charset=utf-8" is cut at the semicolon, trimmed to "Text/HTML" and matches.
    // "text/html5" fails on length alone.
    media = media.substr(0, media.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t'))
        media.remove_suffix(1);
    while (!media.empty() && (media.front() == ' ' || media.front() == '\t'))
        media.remove_prefix(1);
    constexpr std::string_view page = "text/html";
    if (media.size() != page.size())
        return false;
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Folds ASCII letters by hand, so the result does not depend on the process locale.
        char c = media[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != page[i])
            return false;
    }
    return true;
}

} // namespace

struct CurlHttpClient::Pending {
    // Each get function fills one of the three done handlers, and finish() picks the reply's form
    // by which one is set.
    TextDone text_done;
    BytesDone bytes_done;
    Progress progress;
    FileDone file_done {};
};

// The loop-thread half: the handlers of requests still waiting for their reply.
// Posted work holds it, so work that runs after the client is gone does nothing.
struct CurlHttpClient::LoopSide {
    // Set before the worker thread starts, so the worker reads it without a lock. The other fields
    // have no lock either and must stay on the loop thread.
    Loop* loop { nullptr };
    bool alive { true };
    std::unordered_map<RequestId, Pending> pending {};
    std::function<void(std::string const&)> const* debug { nullptr };

    void progress(RequestId id, std::int64_t received, std::int64_t total)
    {
        if (!alive)
            return;
        auto it = pending.find(id);
        if (it != pending.end() && it->second.progress)
            it->second.progress(received, total);
    }

    // Runs the reply's handler and ends the operation; a cancelled request has
    // no entry any more and is skipped.
    void finish(RequestId id, Result<std::string> result, std::shared_ptr<Download> download)
    {
        if (!alive)
            return;
        auto it = pending.find(id);
        if (it == pending.end())
            return;
        // The entry leaves the map before any handler runs. A handler that cancels its own id then
        // finds nothing, so the operation is not ended twice.
        Pending handlers = std::move(it->second);
        pending.erase(it);
        if (!result.ok() && debug && *debug)
            (*debug)(result.error().message);
        if (handlers.file_done) {
            if (result.ok() && download)
                handlers.file_done(std::move(*download));
            else
                handlers.file_done(result.ok() ? Error { "http: no file" } : result.error());
        } else if (handlers.text_done) {
            handlers.text_done(std::move(result));
        } else if (handlers.bytes_done) {
            if (result.ok()) {
                std::string const& body = result.value();
                handlers.bytes_done(std::vector<std::uint8_t>(body.begin(), body.end()));
            } else {
                handlers.bytes_done(result.error());
            }
        }
        // Ended after the handler, so a follow-up request started inside it is counted before this
        // one is released and the in-flight count does not dip to zero between them.
        loop->end_operation();
    }
};

namespace {

// One transfer on the worker thread.
struct Transfer {
    RequestId id { 0 };
    std::string url;
    std::string shown_url; // masked, for messages
    bool streamed { false };
    // Null until add() runs on the worker thread; drop() releases it.
    CURL* easy { nullptr };
    std::string body; // unless the body goes to a file
    std::unique_ptr<FileSink> file {};
    // Present exactly when the request came with a file, which is why on_data() can use it after
    // testing the file.
    std::optional<Sha256> digest {};
    std::int64_t received { 0 };
    // Half the minimum, because subtracting the full minimum from a positive clock reading would
    // overflow.
    std::int64_t last_report_ms { std::numeric_limits<std::int64_t>::min() / 2 }; // the first piece is reported
    // The averaging window of a streamed body: when it began and the count then.
    std::int64_t window_start_ms { 0 };
    std::int64_t window_start_bytes { 0 };
    // Why the client itself aborted the transfer (a limit), or empty.
    std::string refused;
    // curl writes here for as long as the handle lives. The Transfer stays at one heap address
    // while its unique_ptr moves between containers, so the pointer given to curl remains valid.
    char error[CURL_ERROR_SIZE] {};
};

std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::once_flag curl_started;

} // namespace

// The worker thread and the queues it shares with the loop thread.
struct CurlHttpClient::Worker {
    std::shared_ptr<LoopSide> side;
    Limits limits;
    CURLM* multi { nullptr };
    // Guards incoming, cancelled and stopping, which both threads touch. running and contexts are
    // used by the worker thread alone and need no lock.
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<RequestId> cancelled;
    bool stopping { false };
    std::unordered_map<RequestId, std::unique_ptr<Transfer>> running;
    std::string const* authorities { nullptr };
    std::thread thread;

    void wake() { curl_multi_wakeup(multi); }

    std::int64_t total_of(Transfer& t)
    {
        // Gives -1 when the server declared no length, and callers must treat that as unknown
        // rather than as a size.
        curl_off_t length = -1;
        if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            return -1;
        return static_cast<std::int64_t>(length);
    }

    // Whether the reply's status is a failure (its body is no download).
    bool failed_status(Transfer& t)
    {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        return status >= 400;
    }

    void post_progress(Transfer& t)
    {
        // Copies the numbers into the task, since the Transfer may already be destroyed when the
        // loop thread runs it.
        std::int64_t received = t.received;
        std::int64_t total = total_of(t);
        side->loop->post([side = side, id = t.id, received, total] { side->progress(id, received, total); });
    }

    // Why the body cannot grow to `size` bytes, or empty when it may.
    std::string over_limit(Transfer& t, std::size_t size)
    {
        // `size` is the total including the piece about to be stored. With a text limit of 100
        // bytes, 90 received and a piece of 20, it is 110 and the reply is refused before the
        // piece is kept.
        if (!t.streamed) {
            if (size > limits.text_max_bytes)
                return "reply larger than " + std::to_string(limits.text_max_bytes) + " bytes";
            return {};
        }
        // A declared length above the limit refuses the download at its first piece, without
        // waiting for the bytes to add up.
        std::int64_t declared = total_of(t);
        if (declared > limits.streamed_max_bytes || static_cast<std::int64_t>(size) > limits.streamed_max_bytes)
            return "download larger than " + std::to_string(limits.streamed_max_bytes) + " bytes";
        if (declared >= 0 && static_cast<std::int64_t>(size) > declared)
            return "download longer than its declared " + std::to_string(declared) + " bytes";
        return {};
    }

    static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<std::pair<Worker*, Transfer*>*>(user);
        Transfer& t = *self->second;
        std::size_t const length = size * count;
        if (std::string why = self->first->over_limit(t, static_cast<std::size_t>(t.received) + length); !why.empty()) {
            t.refused = std::move(why);
            return CURL_WRITEFUNC_ERROR; // curl aborts the transfer
        }
        // The body of a 4xx or 5xx reply goes to memory instead, so an error page reaches neither
        // the file nor the digest.
        if (t.file && !self->first->failed_status(t)) {
            if (auto written = t.file->write(std::string_view(data, length)); !written) {
                t.refused = written.error().message;
                return CURL_WRITEFUNC_ERROR;
            }
            t.digest->update(data, length);
        } else {
            t.body.append(data, length);
        }
        t.received += static_cast<std::int64_t>(length);
        if (t.streamed && !self->first->failed_status(t)) {
            std::int64_t now = steady_ms();
            // Limits how often tasks are posted to the loop thread; complete() posts the closing
            // count that this interval may have held back.
            if (now - t.last_report_ms >= self->first->limits.report_interval.count()) {
                t.last_report_ms = now;
                self->first->post_progress(t);
            }
        }
        return size * count;
    }

    // Called by curl at least once a second while a streamed transfer runs: ends
    // one that averaged less than the minimum rate over the last window.
    static int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<std::pair<Worker*, Transfer*>*>(user);
        Transfer& t = *self->second;
        Limits const& limits = self->first->limits;
        std::int64_t now = steady_ms();
        std::int64_t window = limits.average_window.count();
        if (now - t.window_start_ms < window)
            return 0;
        std::int64_t received = t.received;
        // Both sides are scaled by 1000 to stay in integers. With a 10,000 ms window and a minimum
        // of 1,000 bytes/s, 10,000 new bytes give 10,000,000 on each side and pass; 9,999 abort
        // the transfer.
        if ((received - t.window_start_bytes) * 1000 < limits.average_min_bytes_per_second * window) {
            t.refused = "download slower than " + std::to_string(limits.average_min_bytes_per_second) + " bytes/s over "
                + std::to_string(window) + " ms";
            return 1; // curl aborts the transfer
        }
        // The next window starts from here, so a fast beginning cannot make up for a later crawl.
        t.window_start_ms = now;
        t.window_start_bytes = received;
        return 0;
    }

    // Per-transfer context handed to the write callback.
    std::unordered_map<RequestId, std::pair<Worker*, Transfer*>> contexts;

    void add(std::unique_ptr<Transfer> t)
    {
        CURL* easy = curl_easy_init();
        t->easy = easy;
        // Both callbacks keep this address. References into an unordered_map survive rehashing, so
        // adding other transfers does not move it; drop() erases it after the handle is gone.
        auto& context = contexts[t->id] = { this, t.get() };
        curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        // Keeps libcurl from using signals for timeouts, which is needed when it runs off the main
        // thread.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // A request made over https is never carried on in the clear.
        bool secure = t->url.rfind("https:", 0) == 0;
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (authorities && !authorities->empty()) {
            // curl reads the bytes in place, so the authorities string must stay unchanged and
            // alive while the worker runs.
            curl_blob blob { const_cast<char*>(authorities->data()), authorities->size(), CURL_BLOB_NOCOPY };
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "starpick");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
        // A streamed body may take any total time as long as it keeps moving: the low-speed limit
        // catches a stall and the window check a lasting trickle. A text reply has one deadline
        // for the whole exchange instead.
        if (t->streamed) {
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
            t->window_start_ms = steady_ms();
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::on_transfer_info);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        } else {
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.text_total.count()));
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::on_data);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
        // Lets complete() get from curl's handle back to its Transfer.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        curl_multi_add_handle(multi, easy);
        running[t->id] = std::move(t);
    }

    void drop(RequestId id)
    {
        auto it = running.find(id);
        // An unknown id is normal: a cancel can arrive after the transfer has completed and been
        // dropped.
        if (it == running.end())
            return;
        // The handle leaves the multi and is freed before the context and Transfer it points into
        // are erased.
        curl_multi_remove_handle(multi, it->second->easy);
        curl_easy_cleanup(it->second->easy);
        contexts.erase(id);
        running.erase(it);
    }

    void complete(CURL* easy, CURLcode code)
    {
        Transfer* raw = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
        SP_ASSERT(raw != nullptr);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

        Result<std::string> result = Error { "" };
        // Our own reason is tested first, because an abort from a callback also sets a curl error
        // code, whose generic text would hide the limit that was hit.
        if (!raw->refused.empty()) {
            result = Error { "http: GET " + raw->shown_url + ": " + raw->refused };
        } else if (code != CURLE_OK) {
            std::string reason = raw->error[0] ? raw->error : curl_easy_strerror(code);
            result = Error { "http: GET " + raw->shown_url + ": " + reason };
        } else if (status >= 400) {
            result = Error { "http: GET " + raw->shown_url + ": status " + std::to_string(status) };
        } else {
            // Posted ahead of the result, and the loop keeps posting order, so the final count is
            // reported before the done handler runs.
            if (raw->streamed)
                post_progress(*raw);
            // A web page answering a text request is delivered as a success with empty text, so
            // the caller does not get its markup. Streamed bodies are passed on whatever their
            // type.
            if (!raw->streamed && served_as_page(easy))
                result = std::string();
            else
                result = std::move(raw->body);
        }
        std::shared_ptr<Download> download;
        if (result.ok() && raw->file) {
            // Flushed before the download is announced, since buffered bytes can still fail to
            // reach the disk; such a failure turns the result into an error.
            if (auto flushed = raw->file->flush(); !flushed) {
                result = Error { "http: GET " + raw->shown_url + ": " + flushed.error().message };
            } else {
                download = std::make_shared<Download>(
                    Download { raw->received, Sha256::hex(raw->digest->finish()), std::move(raw->file) });
            }
        }
        // A failed download's temporary file goes before the failure is told,
        // so that a retry never finds it.
        if (!download)
            raw->file.reset();
        // The Download sits in a shared_ptr because a std::function needs a copyable callable,
        // while the file sink inside is a unique_ptr.
        side->loop->post([side = side, id = raw->id, result = std::move(result), download]() mutable {
            side->finish(id, std::move(result), std::move(download));
        });
        // Comes last, as it destroys the Transfer that `raw` points to.
        drop(raw->id);
    }

    void run()
    {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> fresh;
            std::vector<RequestId> gone;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    break;
                // Takes both queues in one short lock, so starting or cancelling a request does
                // not wait on network work.
                fresh.swap(incoming);
                gone.swap(cancelled);
            }
            // Additions go before cancellations: a request started and cancelled in the same round
            // is in both lists, and dropping it first would find nothing and leave it running.
            for (auto& t : fresh)
                add(std::move(t));
            for (auto id : gone)
                drop(id);

            int still_running = 0;
            curl_multi_perform(multi, &still_running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE)
                    complete(message->easy_handle, message->data.result);
            }
            // Sleeps until a socket is ready, wake() is called or a second passes. curl remembers
            // a wakeup that comes before the poll, so a request queued just after the swap is not
            // delayed.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Ids are collected first because drop() erases from the map being walked.
        std::vector<RequestId> ids;
        for (auto& [id, t] : running)
            ids.push_back(id);
        for (auto id : ids)
            drop(id);
    }
};

CurlHttpClient::CurlHttpClient(EventLog& events, std::vector<std::string> masked_parameters, Limits limits)
    : m_events(&events)
    , m_masked_parameters(std::move(masked_parameters))
    , m_limits(limits)
    , m_side(std::make_shared<LoopSide>())
{
    // Global initialisation is done once per process, however many clients are made.
    std::call_once(curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_side->debug = &debug;
}

CurlHttpClient::~CurlHttpClient() { shutdown(); }

void CurlHttpClient::attach(Loop& loop)
{
    // A client is attached once; the loop pointer is kept after shutdown(), so attaching again
    // fails this check.
    SP_ASSERT(m_side->loop == nullptr);
    m_side->loop = &loop;
    m_worker = std::make_unique<Worker>();
    m_worker->side = m_side;
    m_worker->limits = m_limits;
    m_worker->authorities = &m_authorities;
    m_worker->multi = curl_multi_init();
    // Started last: the thread reads the side, limits, authorities and multi handle as soon as it
    // runs.
    m_worker->thread = std::thread([w = m_worker.get()] { w->run(); });
}

void CurlHttpClient::shutdown()
{
    // Results already posted to the loop see this flag and do nothing, even after the client
    // itself is destroyed. A second call returns at the worker check below.
    m_side->alive = false;
    m_side->debug = nullptr;
    m_side->pending.clear();
    if (!m_worker)
        return;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
    }
    m_worker->wake();
    // The thread removes its own transfers before ending, so the multi handle is empty and unused
    // when it is cleaned up.
    m_worker->thread.join();
    curl_multi_cleanup(m_worker->multi);
    m_worker.reset();
}

Result<void> CurlHttpClient::trust_extra_authorities(std::string const& path)
{
    // The worker reads the bundle without a lock, so it may not change once attached.
    SP_ASSERT(m_worker == nullptr);
    auto extra = read_whole_file(path);
    if (!extra)
        return Error { "http: certificate authorities: " + extra.error().message };
    if (extra->find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return Error { "http: certificate authorities: no certificate in " + path };
    // The system's authorities stay trusted: curl is given both in one bundle.
    std::string bundle;
    if (CURL* probe = curl_easy_init()) {
        char* system_file = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_file) == CURLE_OK && system_file) {
            if (auto system = read_whole_file(system_file))
                bundle = std::move(*system);
        }
        curl_easy_cleanup(probe);
    }
    // Keeps the first added certificate off the last line of a system file that ends without a
    // newline.
    bundle += "\n";
    bundle += *extra;
    m_authorities = std::move(bundle);
    return {};
}

std::string CurlHttpClient::masked(std::string const& url) const { return mask_query_values(url, m_masked_parameters); }

RequestId CurlHttpClient::start(std::string const& url, Body body, Pending pending, std::unique_ptr<FileSink> file)
{
    SP_ASSERT(m_side->loop != nullptr);
    RequestId id = m_next_id++;
    std::string shown = masked(url);
    m_events->line("http GET " + shown);
    if (!m_worker)
        return id; // shut down: the request is never answered
    // Counted and registered before the worker can see the request, so its reply finds the entry.
    // Each count is balanced by finish() or cancel().
    m_side->loop->begin_operation();
    m_side->pending.emplace(id, std::move(pending));

    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->url = url;
    t->shown_url = std::move(shown);
    t->streamed = body != Body::Text;
    if (file) {
        t->file = std::move(file);
        t->digest.emplace();
    }
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->incoming.push_back(std::move(t));
    }
    m_worker->wake();
    return id;
}

RequestId CurlHttpClient::get_text(std::string const& url, TextDone done)
{
    return start(url, Body::Text, Pending { std::move(done), {}, {} });
}

RequestId CurlHttpClient::get_bytes(std::string const& url, Progress progress, BytesDone done)
{
    return start(url, Body::Streamed, Pending { {}, std::move(done), std::move(progress) });
}

RequestId CurlHttpClient::get_file(
    std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done)
{
    SP_ASSERT(file != nullptr);
    return start(url, Body::Streamed, Pending { {}, {}, std::move(progress), std::move(done) }, std::move(file));
}

void CurlHttpClient::cancel(RequestId id)
{
    // Erasing the handlers is what cancels: a reply already posted finds no entry. Repeated,
    // unknown or already answered ids return here without touching the count.
    if (m_side->pending.erase(id) == 0)
        return;
    m_side->loop->end_operation();
    if (!m_worker)
        return;
    {
        std::lock_guard lock(m_worker->mutex);
        // Stopping the transfer itself is left to the worker, the one thread that uses the curl
        // handles.
        m_worker->cancelled.push_back(id);
    }
    m_worker->wake();
}

} // namespace sp
