#pragma once

// Fake device services for tests: each records what the app asked of it and
// lets the test script the device's answers.

#include "platform/core/loop.h"
#include "platform/device/files.h"
#include "platform/device/http.h"
#include "platform/device/native.h"
#include "platform/device/sensors.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sp::test {

// The test transport: every request stays pending until the test answers it,
// fails it or lets an auto-responder answer. Answers run on the loop (posted),
// in the order the test gives them, so replies can come out of order.
class FakeHttp final : public HttpClient {
public:
    // Replies are posted to this loop.
    void attach(Loop& loop) { m_loop = &loop; }

    struct Request {
        RequestId id;
        std::string url;
        bool streamed;
        bool open { true };
        TextDone text_done;
        BytesDone bytes_done;
        Progress progress;
        FileDone file_done {}; // set when the body goes to a file
    };

    RequestId get_text(std::string const& url, TextDone done) override;
    RequestId get_bytes(std::string const& url, Progress progress, BytesDone done) override;
    // The body of a reply is written to the file and the download handed over
    // with its size and digest; a failure or a cancel drops the file.
    RequestId get_file(
        std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done) override;
    void cancel(RequestId id) override;

    // Every request sent so far, in order.
    std::vector<Request> const& requests() const { return m_requests; }
    std::vector<std::string> urls() const;
    // The open requests whose address contains `part`.
    std::vector<RequestId> open_matching(std::string const& part) const;
    Request const* find(RequestId id) const;
    Request const* last() const { return m_requests.empty() ? nullptr : &m_requests.back(); }

    // Answers a request with a body (text or bytes); it is then closed.
    void reply(RequestId id, std::string body);
    // Reports download progress on a streamed request (it stays open).
    void progress(RequestId id, std::int64_t received, std::int64_t total);
    // Fails a request (no reply, or an error status).
    void fail(RequestId id, std::string message = "connection refused");

    // Answers every future request whose address contains `part` with `body`.
    void respond(std::string part, std::string body);
    void clear_responders() { m_responders.clear(); }

private:
    Request* find_open(RequestId id);
    void auto_respond(Request& r);
    // Posts the final answer of a closed request to its handler.
    void deliver(Request const& r, Result<std::string> outcome);

    Loop* m_loop { nullptr };
    RequestId m_next { 1 };
    std::vector<Request> m_requests;
    std::vector<std::pair<std::string, std::string>> m_responders;
    std::map<RequestId, std::unique_ptr<FileSink>> m_files;
};

// Storage in memory. Writes can be made to fail, as on a full disk.
class FakeFiles final : public FileStorage {
public:
    // Write notices are posted to this loop.
    void attach(Loop& loop) { m_loop = &loop; }

    std::string root_path(Root root) const override { return root == Root::Private ? "/private" : "/documents"; }
    bool exists(Root root, std::string const& path) const override;
    Result<std::string> read_text(Root root, std::string const& path) const override;
    Result<void> write_text(Root root, std::string const& path, std::string const& text) override;
    void write_bytes_async(Root root, std::string const& path, std::vector<std::uint8_t> bytes,
        std::function<void(Result<void>)> done) override;
    // A sink whose commit puts the file (and counts as a write, failing as one).
    Result<std::unique_ptr<FileSink>> open_sink(Root root, std::string const& path) override;

    // Direct access for tests.
    void put(Root root, std::string const& path, std::string bytes) { m_files[{ root, path }] = std::move(bytes); }
    std::optional<std::string> get(Root root, std::string const& path) const;
    bool fail_writes { false };
    bool fail_reads { false };
    int writes { 0 };

private:
    Loop* m_loop { nullptr };
    std::map<std::pair<Root, std::string>, std::string> m_files;
};

class FakeAccelerometer final : public AccelerometerSource {
public:
    bool is_supported() const override { return supported; }
    std::unique_ptr<Subscription> subscribe(std::function<void(Acceleration const&)> on_sample) override;
    // Delivers a sample to every subscriber at once.
    void emit(Acceleration a);
    std::size_t subscribers() const;
    bool supported { true };

private:
    struct Sub;
    std::vector<Sub*> m_subs;
};

class FakeDevice final : public DeviceServices {
public:
    // Every call is written down, 0 and less included, so that a test sees
    // what the app asked for rather than what a device would do with it.
    void vibrate(int ms) override { vibrations.push_back(ms); }
    std::string shared_folder(std::string const& name) override { return "/shared/" + name; }
    void install_package(std::string const& path) override { installs.push_back(path); }
    bool installs_packages() const override { return has_installer; }
    std::vector<int> vibrations;
    bool has_installer { true };
    std::vector<std::string> installs;
};

class FakeIdentifier final : public DeviceIdentifier {
public:
    IdentifierReply getsn(int argument) override
    {
        calls.push_back(argument);
        return reply;
    }
    IdentifierReply reply { IdentifierReply::Kind::Text, "860000000000001" };
    std::vector<int> calls;
};

class FakeSound final : public SoundPlayer {
public:
    void play(std::string const& path) override { played.push_back(path); }
    std::vector<std::string> played;
};

class FakeLifecycle final : public AppLifecycle {
public:
    void request_exit() override { ++exits; }
    void activate() { on_activate.emit(); }
    void deactivate() { on_deactivate.emit(); }
    int exits { 0 };
};

class RecordingEvents final : public EventLog {
public:
    void line(std::string const& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

} // namespace sp::test
