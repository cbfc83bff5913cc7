#pragma once

#include "platform/core/loop.h"
#include "platform/device/services.h"

#include <memory>
#include <set>
#include <string>

namespace sp {

// Stand-ins for the device services a runtime was given none of, in the way a
// dummy driver stands in for a missing device: each does nothing, or fails in a
// way its caller sees, with a message that names the missing service. So a
// module never tests for a missing service, and a test that leaves one out
// finds out in the first step that needs it.

// Every request fails, on the next posted-work step, with "http: no network service".
class NullHttpClient final : public HttpClient {
public:
    explicit NullHttpClient(Loop& loop);
    RequestId get_text(std::string const& url, TextDone done) override;
    RequestId get_bytes(std::string const& url, Progress progress, BytesDone done) override;
    RequestId get_file(
        std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done) override;
    void cancel(RequestId id) override;

private:
    // Posts the failure of request `id` unless it is cancelled first.
    template <typename Done> RequestId fail_later(std::string const& url, Done done);

    Loop& m_loop;
    std::shared_ptr<std::set<RequestId>> m_pending { std::make_shared<std::set<RequestId>>() };
    RequestId m_next { 1 };
};

// No file exists; every read fails and every write fails (a write off the loop
// thread reports its failure on the next posted-work step).
class NullFileStorage final : public FileStorage {
public:
    explicit NullFileStorage(Loop& loop);
    std::string root_path(Root root) const override;
    bool exists(Root root, std::string const& path) const override;
    Result<std::string> read_text(Root root, std::string const& path) const override;
    Result<void> write_text(Root root, std::string const& path, std::string const& text) override;
    void write_bytes_async(Root root, std::string const& path, std::vector<std::uint8_t> bytes,
        std::function<void(Result<void>)> done) override;
    Result<std::unique_ptr<FileSink>> open_sink(Root root, std::string const& path) override;

private:
    Loop& m_loop;
};

// A phone without the sensor: not supported, and no sample ever comes.
class NullAccelerometer final : public AccelerometerSource {
public:
    bool is_supported() const override { return false; }
    std::unique_ptr<Subscription> subscribe(std::function<void(Acceleration const&)> on_sample) override;
};

// Vibrates nothing; the shared folders are below "/nonexistent", so a package
// handed to the installer there is one no installer can find.
class NullDeviceServices final : public DeviceServices {
public:
    void vibrate(int ms) override;
    std::string shared_folder(std::string const& name) override;
    void install_package(std::string const& path) override;
};

// A phone without the extension: "getsn" gives no reply.
class NullIdentifier final : public DeviceIdentifier {
public:
    IdentifierReply getsn(int argument) override;
};

// Plays nothing.
class NullSoundPlayer final : public SoundPlayer {
public:
    void play(std::string const& path) override;
};

// Never activates or deactivates; a request to exit is ignored.
class NullLifecycle final : public AppLifecycle {
public:
    void request_exit() override { }
};

// Shows nothing.
class NullEventLog final : public EventLog {
public:
    void line(std::string const& text) override;
};

// One null object of each service, for a runtime to put where it was given none.
class NullServices {
public:
    explicit NullServices(Loop& loop);
    // `given` with every missing service replaced by its null object.
    Services fill(Services given);

private:
    NullHttpClient m_http;
    NullFileStorage m_files;
    NullAccelerometer m_accelerometer;
    NullDeviceServices m_device;
    NullIdentifier m_identifier;
    NullSoundPlayer m_sound;
    NullLifecycle m_lifecycle;
    NullEventLog m_events;
};

} // namespace sp
