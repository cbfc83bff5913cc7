/*
 * Answers for device services that a runtime was not given. Calls that return a Result fail on the
 * spot, while calls with a completion handler post their failure to the loop. fill() points each
 * empty slot at an object owned by NullServices, so that object and the loop must outlive every
 * use of the returned pointers.
 */
#include "platform/device/null_services.h"

namespace sp {

NullHttpClient::NullHttpClient(Loop& loop)
    : m_loop(loop)
{
}

template <typename Done> RequestId NullHttpClient::fail_later(std::string const& url, Done done)
{
    RequestId id = m_next++;
    // The posted closure shares ownership of this set and does not capture the client, so it can
    // still run after the client is destroyed.
    m_pending->insert(id);
    // The failure comes as a reply would, after the call has returned.
    m_loop.post([pending = m_pending, id, url, done = std::move(done)] {
        // erase() returns 1 only while the id is pending: after cancel(1), the closure for request
        // 1 erases nothing and its handler is skipped. An empty handler is skipped too.
        if (pending->erase(id) && done)
            done(Error { "http: no network service for " + url });
    });
    return id;
}

RequestId NullHttpClient::get_text(std::string const& url, TextDone done) { return fail_later(url, std::move(done)); }

RequestId NullHttpClient::get_bytes(std::string const& url, Progress, BytesDone done)
{
    return fail_later(url, std::move(done));
}

// The sink is unnamed here and is destroyed with the parameter, uncommitted, so by the FileSink
// contract no file is left behind.
RequestId NullHttpClient::get_file(std::string const& url, std::unique_ptr<FileSink>, Progress, FileDone done)
{
    return fail_later(url, std::move(done));
}

// Erasing an id that is unknown or has already been reported does nothing, so a late cancel needs
// no check.
void NullHttpClient::cancel(RequestId id) { m_pending->erase(id); }

NullFileStorage::NullFileStorage(Loop& loop)
    : m_loop(loop)
{
}

std::string NullFileStorage::root_path(Root) const { return "/nonexistent"; }

bool NullFileStorage::exists(Root, std::string const&) const { return false; }

Result<std::string> NullFileStorage::read_text(Root, std::string const& path) const
{
    return Error { "files: no storage service to read " + path };
}

Result<void> NullFileStorage::write_text(Root, std::string const& path, std::string const&)
{
    return Error { "files: no storage service to write " + path };
}

void NullFileStorage::write_bytes_async(
    Root, std::string const& path, std::vector<std::uint8_t>, std::function<void(Result<void>)> done)
{
    // There is no id here as there is for the HTTP requests, so this failure cannot be withdrawn
    // once posted.
    m_loop.post([path, done = std::move(done)] {
        if (done)
            done(Error { "files: no storage service to write " + path });
    });
}

Result<std::unique_ptr<FileSink>> NullFileStorage::open_sink(Root, std::string const& path)
{
    return Error { "files: no storage service to write " + path };
}

std::unique_ptr<AccelerometerSource::Subscription> NullAccelerometer::subscribe(
    std::function<void(Acceleration const&)>)
{
    // The sample handler is dropped at once, but the caller still gets a non-null subscription to
    // hold.
    return std::make_unique<Subscription>();
}

void NullDeviceServices::vibrate(int) { }

std::string NullDeviceServices::shared_folder(std::string const& name) { return "/nonexistent/" + name; }

void NullDeviceServices::install_package(std::string const&) { }

IdentifierReply NullIdentifier::getsn(int) { return {}; }

void NullSoundPlayer::play(std::string const&) { }

void NullEventLog::line(std::string const&) { }

NullServices::NullServices(Loop& loop)
    : m_http(loop)
    , m_files(loop)
{
}

Services NullServices::fill(Services given)
{
    auto or_null = [](auto* service, auto& null) -> decltype(service) { return service ? service : &null; };
    given.http = or_null(given.http, m_http);
    given.files = or_null(given.files, m_files);
    given.accelerometer = or_null(given.accelerometer, m_accelerometer);
    given.device = or_null(given.device, m_device);
    given.identifier = or_null(given.identifier, m_identifier);
    given.sound = or_null(given.sound, m_sound);
    given.lifecycle = or_null(given.lifecycle, m_lifecycle);
    given.events = or_null(given.events, m_events);
    return given;
}

} // namespace sp
