/*
 * In-memory doubles for the network, the file storage and the accelerometer, with which a test
 * decides what arrives and when. FakeHttp records each request and answers it on reply or fail, or
 * at once when a responder matches its URL; the callbacks are posted to the loop instead of being
 * called directly. Text writes, byte writes and committed sinks share one map keyed by root and
 * path. The accelerometer, in contrast, calls its subscribers straight from emit.
 */
#include "tests/support/fake_services.h"

#include "platform/core/sha256.h"

#include <algorithm>

namespace sp::test {

RequestId FakeHttp::get_text(std::string const& url, TextDone done)
{
    // The two flags are streamed, false for text, and open, which stays true until the request is
    // answered or cancelled.
    m_requests.push_back({ m_next, url, false, true, std::move(done), {}, {} });
    RequestId id = m_next++;
    auto_respond(m_requests.back());
    return id;
}

RequestId FakeHttp::get_bytes(std::string const& url, Progress progress, BytesDone done)
{
    m_requests.push_back({ m_next, url, true, true, {}, std::move(done), std::move(progress) });
    RequestId id = m_next++;
    auto_respond(m_requests.back());
    return id;
}

RequestId FakeHttp::get_file(std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done)
{
    m_requests.push_back({ m_next, url, true, true, {}, {}, std::move(progress), std::move(done) });
    RequestId id = m_next++;
    // Stored before auto_respond, because a matching responder goes straight on to deliver, which
    // looks the sink up in m_files to write the body.
    m_files[id] = std::move(file);
    auto_respond(m_requests.back());
    return id;
}

// The first responder registered whose part occurs anywhere in the URL wins, so a specific part
// must be added before a general one. Without a match the request stays open for reply, fail or
// cancel.
void FakeHttp::auto_respond(Request& r)
{
    for (auto& [part, body] : m_responders) {
        if (r.url.find(part) != std::string::npos) {
            reply(r.id, body);
            return;
        }
    }
}

void FakeHttp::cancel(RequestId id)
{
    if (Request* r = find_open(id))
        r->open = false;
    m_files.erase(id);
}

std::vector<std::string> FakeHttp::urls() const
{
    std::vector<std::string> out;
    for (auto& r : m_requests)
        out.push_back(r.url);
    return out;
}

std::vector<RequestId> FakeHttp::open_matching(std::string const& part) const
{
    std::vector<RequestId> out;
    for (auto& r : m_requests) {
        if (r.open && r.url.find(part) != std::string::npos)
            out.push_back(r.id);
    }
    return out;
}

FakeHttp::Request const* FakeHttp::find(RequestId id) const
{
    for (auto& r : m_requests) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

FakeHttp::Request* FakeHttp::find_open(RequestId id)
{
    for (auto& r : m_requests) {
        if (r.id == id && r.open)
            return &r;
    }
    return nullptr;
}

void FakeHttp::reply(RequestId id, std::string body)
{
    // An unknown or closed id is ignored, so a request gets at most one outcome.
    Request* r = find_open(id);
    if (!r)
        return;
    r->open = false;
    if (r->streamed) {
        // A whole body arrives with one last progress report, as a download does.
        auto progress = r->progress;
        auto size = static_cast<std::int64_t>(body.size());
        // Posted here and not through progress(), which would find the request closed and drop the
        // report. It is queued ahead of the completion that deliver posts.
        m_loop->post([progress, size] {
            if (progress)
                progress(size, size);
        });
    }
    deliver(*r, std::move(body));
}

void FakeHttp::progress(RequestId id, std::int64_t received, std::int64_t total)
{
    Request* r = find_open(id);
    if (!r || !r->progress)
        return;
    auto progress = r->progress;
    // A cancelled request reports nothing, also for reports already queued.
    auto* self = this;
    // The request is looked up again when the loop gets to the report, so one still queued when
    // reply or fail closes the request is dropped as well.
    m_loop->post([self, id, progress, received, total] {
        if (self->find_open(id))
            progress(received, total);
    });
}

void FakeHttp::fail(RequestId id, std::string message)
{
    Request* r = find_open(id);
    if (!r)
        return;
    r->open = false;
    deliver(*r, Error { std::move(message) });
}

// File requests are streamed too, so file_done has to be tested before streamed. Their body is
// written and flushed but not committed: the sink passes to the receiver inside the Download. A
// failed write or flush turns the outcome into an error.
void FakeHttp::deliver(Request const& r, Result<std::string> outcome)
{
    if (r.file_done) {
        auto file = m_files.find(r.id);
        std::shared_ptr<Download> download;
        if (outcome && file != m_files.end()) {
            auto written = file->second->write(*outcome);
            if (written)
                written = file->second->flush();
            if (written)
                download = std::make_shared<Download>(Download { static_cast<std::int64_t>(outcome->size()),
                    Sha256::hex(Sha256::of(*outcome)), std::move(file->second) });
            else
                outcome = written.error();
        }
        if (file != m_files.end())
            m_files.erase(file);
        m_loop->post([done = r.file_done, outcome = std::move(outcome), download] {
            if (!outcome)
                done(outcome.error());
            else
                done(std::move(*download));
        });
        return;
    }
    if (r.streamed) {
        m_loop->post([done = r.bytes_done, outcome = std::move(outcome)] {
            if (!done)
                return;
            if (!outcome)
                done(outcome.error());
            else
                done(std::vector<std::uint8_t>(outcome->begin(), outcome->end()));
        });
    } else {
        m_loop->post([done = r.text_done, outcome = std::move(outcome)] {
            if (done)
                done(outcome);
        });
    }
}

// Affects only requests made later, as auto_respond runs once, when a request is recorded.
void FakeHttp::respond(std::string part, std::string body)
{
    m_responders.emplace_back(std::move(part), std::move(body));
}

bool FakeFiles::exists(Root root, std::string const& path) const { return m_files.count({ root, path }) != 0; }

Result<std::string> FakeFiles::read_text(Root root, std::string const& path) const
{
    if (fail_reads)
        return Error { path + ": cannot be read" };
    auto it = m_files.find({ root, path });
    if (it == m_files.end())
        return Error { path + ": no such file" };
    return it->second;
}

Result<void> FakeFiles::write_text(Root root, std::string const& path, std::string const& text)
{
    // Counts attempts, failed ones included; a failed write leaves the old text in place.
    ++writes;
    if (fail_writes)
        return Error { path + ": no space left on device" };
    m_files[{ root, path }] = text;
    return {};
}

void FakeFiles::write_bytes_async(
    Root root, std::string const& path, std::vector<std::uint8_t> bytes, std::function<void(Result<void>)> done)
{
    ++writes;
    if (fail_writes) {
        m_loop->post([done, path] { done(Error { path + ": no space left on device" }); });
        return;
    }
    // The bytes are stored at once and only the completion waits for the loop, so get() can see
    // them before done runs.
    m_files[{ root, path }] = std::string(bytes.begin(), bytes.end());
    m_loop->post([done] { done(Result<void> {}); });
}

namespace {

// Collects the bytes in its own buffer and hands them to the storage only on commit, so a sink
// dropped earlier leaves no file behind. It refers to the FakeFiles, which must outlive it.
class MemorySink final : public FileSink {
public:
    MemorySink(FakeFiles& files, FileStorage::Root root, std::string path)
        : m_files(files)
        , m_root(root)
        , m_path(std::move(path))
    {
    }
    Result<void> write(std::string_view bytes) override
    {
        m_bytes.append(bytes);
        return {};
    }
    Result<void> flush() override { return {}; }
    Result<void> commit() override
    {
        ++m_files.writes;
        if (m_files.fail_writes)
            return Error { m_path + ": no space left on device" };
        m_files.put(m_root, m_path, std::move(m_bytes));
        return {};
    }

private:
    FakeFiles& m_files;
    FileStorage::Root m_root;
    std::string m_path;
    std::string m_bytes;
};

} // namespace

Result<std::unique_ptr<FileSink>> FakeFiles::open_sink(Root root, std::string const& path)
{
    // Opening succeeds even with fail_writes set; the failure shows at commit.
    return std::unique_ptr<FileSink>(std::make_unique<MemorySink>(*this, root, path));
}

std::optional<std::string> FakeFiles::get(Root root, std::string const& path) const
{
    auto it = m_files.find({ root, path });
    if (it == m_files.end())
        return std::nullopt;
    return it->second;
}

// Stands in the owner's list for exactly as long as it lives, so destroying the subscription
// unsubscribes. The owner must outlive it, since the destructor reaches back into m_subs.
struct FakeAccelerometer::Sub final : Subscription {
    Sub(FakeAccelerometer& owner, std::function<void(Acceleration const&)> fn)
        : owner(owner)
        , fn(std::move(fn))
    {
        owner.m_subs.push_back(this);
    }
    ~Sub() override { std::erase(owner.m_subs, this); }
    FakeAccelerometer& owner;
    std::function<void(Acceleration const&)> fn;
};

std::unique_ptr<AccelerometerSource::Subscription> FakeAccelerometer::subscribe(
    std::function<void(Acceleration const&)> on_sample)
{
    return std::make_unique<Sub>(*this, std::move(on_sample));
}

void FakeAccelerometer::emit(Acceleration a)
{
    if (!supported)
        return;
    // Walks a copy because a callback may add or destroy subscriptions. The lookup in the live
    // list skips one destroyed during this emit; one added during it gets its first sample from
    // the next.
    auto subs = m_subs;
    for (Sub* s : subs) {
        if (std::find(m_subs.begin(), m_subs.end(), s) != m_subs.end())
            s->fn(a);
    }
}

std::size_t FakeAccelerometer::subscribers() const { return m_subs.size(); }

} // namespace sp::test
