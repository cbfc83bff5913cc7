// Starts the content server in process on a free loopback port, with its own
// database (an SQLite file in a temporary folder, or a PostgreSQL database of
// its own), a clock moved by hand and scripted chance.
#pragma once

#include "server/http_server.h"
#include "server/sqlite_storage.h"
#include "tests/server/pg_harness.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace starpick::server::testing {

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    UnixSeconds now() const override { return m_now.load(); }
    void advance(UnixSeconds seconds) { m_now += seconds; }

private:
    std::atomic<UnixSeconds> m_now { 1'700'000'000 };
};

// Answers the same fraction every time until told another one.
class FixedRandom final : public RandomSource {
public:
    double next_fraction() override { return m_value.load(); }
    void set(double value) { m_value = value; }

private:
    std::atomic<double> m_value { 0.0 };
};

// One reply record: the texts of the fields of a `data` element, in order.
using Record = std::vector<std::string>;

// Reads `body` as the app does: the root's `data` children, each as its fields' texts.
std::vector<Record> records_of(std::string const& body);

// Percent-encodes `value` as the app encodes typed text (UTF-8; A-Z a-z 0-9 - _ . ! ~ * ' ( ) unchanged).
std::string encode(std::string_view value);

// Sends `bytes` on a new connection to the loopback `port` and answers what
// came back before the server closed it (at most about a second).
std::string exchange_raw(int port, std::string_view bytes);

// A plain TCP connection to a loopback port, for requests no HTTP client
// would send and for clients that send or read slowly.
class RawClient {
public:
    // Connects; with `receive_buffer` the socket's receive buffer is that
    // small (set before connecting, so the window stays small too).
    explicit RawClient(int port, int receive_buffer = 0);
    ~RawClient();
    RawClient(RawClient const&) = delete;
    RawClient& operator=(RawClient const&) = delete;

    bool connected() const { return m_connected; }
    // Sends all of `bytes`; false when the connection is broken.
    bool send(std::string_view bytes);
    // Reads until the server closes the connection or `limit` passes; answers what arrived.
    std::string read_until_closed(std::chrono::milliseconds limit);
    // Reads until one whole reply (head and Content-Length body) has arrived,
    // the server closes or `limit` passes; answers what arrived, the reply
    // first (bytes past it are kept for the next call).
    std::string read_reply(std::chrono::milliseconds limit);
    // Reads at most `size` bytes that are there within `limit`; fewer or none otherwise.
    std::string read_some(std::size_t size, std::chrono::milliseconds limit);
    // True once a read found the connection closed (or reset) by the server.
    bool closed() const { return m_closed; }

private:
    int m_fd { -1 };
    bool m_connected { false };
    bool m_closed { false };
    std::string m_kept {};
};

// PEM files of a certificate authority made for one test and of a server
// certificate it signed for 127.0.0.1 and localhost.
struct TestCertificates {
    std::filesystem::path ca {}; // the authority's certificate
    std::filesystem::path cert {}; // the server's certificate
    std::filesystem::path key {}; // the server's private key
    std::filesystem::path other_ca {}; // an authority that signed nothing here
};

// Makes the files in `dir`; fails the test when OpenSSL cannot.
TestCertificates make_test_certificates(std::filesystem::path const& dir);

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path {};
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The backend the test's storage is; PostgreSQL tests skip, saying why, without a cluster.
    virtual Backend backend() const { return Backend::Sqlite; }

    // Restarts the server with `options` (its address and log are the harness's own).
    void restart(ServerOptions options);

    // A GET of `target` (path and query, already encoded).
    httplib::Result get(std::string const& target);
    // The body of a GET of `target` that answered 200.
    std::string body_of(std::string const& target);
    // The records of a GET of `target` that answered 200.
    std::vector<Record> records(std::string const& target);

    // Adds a content item, or fails the test.
    RecordId add_content(NewContent const& item);
    // Adds a prize, or fails the test.
    RecordId add_prize(NewPrize const& prize);

    // Waits (bounded) until a log line containing `needle` arrived; answers the lines so far.
    std::vector<std::string> wait_for_log(std::string const& needle);

    static std::string content_op(std::string_view op) { return std::string(content_prefix) + std::string(op); }

    TempDir m_dir {};
    ManualClock m_clock {};
    FixedRandom m_random {};
    std::unique_ptr<PgTestDatabase> m_pg {}; // the PostgreSQL database, on that backend
    std::unique_ptr<Storage> m_storage {};
    std::unique_ptr<ContentServer> m_server {};
    std::unique_ptr<httplib::Client> m_client {};
    std::string m_host {};

private:
    void start(ServerOptions options);

    std::mutex m_log_mutex {};
    std::condition_variable m_log_changed {};
    std::vector<std::string> m_log {};
};

// A ServerTest that runs once on each backend: its cases are TEST_P, and the
// file instantiates them with
//     INSTANTIATE_TEST_SUITE_P(Backends, Fixture, each_backend(), backend_test_name);
class BackendServerTest : public ServerTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

inline auto each_backend() { return ::testing::Values(Backend::Sqlite, Backend::Postgres); }
inline std::string backend_test_name(::testing::TestParamInfo<Backend> const& info) { return backend_name(info.param); }

// Opens a storage of `backend`: an SQLite file in `dir`, or the PostgreSQL
// database `pg` (which is made when null); null, with `why_not` set, when
// PostgreSQL is not there.
std::unique_ptr<Storage> open_test_storage(
    Backend backend, TempDir const& dir, std::unique_ptr<PgTestDatabase>& pg, std::string& why_not);

} // namespace starpick::server::testing
