// The HTTP library builds tables of its own (the request methods it knows)
// the first time it reads a request, behind a guard in the library's own
// code. A content server builds them while it is built, so threads started
// after it (its workers) only ever read them. Under ThreadSanitizer, which
// cannot see that guard in the uninstrumented library, two threads that
// read their first requests one after the other, ordered by nothing it can
// see, then raise no report; were the tables left for the first request,
// the second thread's reading would be reported as racing the first one's
// building. (CTest runs each test in a process of its own, so no earlier
// test has built them.)
#include "tests/server/server_harness.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace starpick::server::testing {
namespace {

// A request in memory for the library to read; its reply is kept.
class RequestBytes final : public httplib::Stream {
public:
    explicit RequestBytes(std::string bytes)
        : m_bytes(std::move(bytes))
    {
    }

    bool is_readable() const override { return m_read < m_bytes.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override
    {
        std::size_t n = std::min(size, m_bytes.size() - m_read);
        std::memcpy(ptr, m_bytes.data() + m_read, n);
        m_read += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(char const* ptr, size_t size) override
    {
        m_reply.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 18080;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string const& reply() const { return m_reply; }

private:
    std::string m_bytes;
    std::size_t m_read { 0 };
    std::string m_reply {};
};

// The library's own request handling without routes.
class BareLibrary final : public httplib::Server {
public:
    std::string answer(std::string request)
    {
        RequestBytes stream(std::move(request));
        bool closed = false;
        process_request(stream, true, closed, nullptr);
        return stream.reply();
    }
};

using ServerFirstRequests = ServerTest;

TEST_F(ServerFirstRequests, ThreadsStartedAfterTheServerFindTheLibrarysTablesBuilt)
{
    // Relaxed on purpose: the only order between the two threads' requests
    // is the one the library's guard gives, which the sanitizer cannot see.
    std::atomic<bool> first_done { false };
    std::string first_reply;
    std::string second_reply;
    std::thread first([&] {
        first_reply = BareLibrary().answer("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
        first_done.store(true, std::memory_order_relaxed);
    });
    std::thread second([&] {
        while (!first_done.load(std::memory_order_relaxed))
            std::this_thread::yield();
        second_reply = BareLibrary().answer("BREW /x HTTP/1.1\r\nHost: a\r\n\r\n");
    });
    first.join();
    second.join();
    // No route: a known method is not found, an unknown one is refused.
    EXPECT_TRUE(first_reply.starts_with("HTTP/1.1 404 Not Found\r\n")) << first_reply;
    EXPECT_TRUE(second_reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << second_reply;
}

} // namespace
} // namespace starpick::server::testing
