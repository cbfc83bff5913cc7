#include "server/poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace starpick::server {

namespace {

constexpr std::uint64_t wake_id = ~std::uint64_t { 0 };

sp::Error failed(char const* call) { return sp::failure("poller", std::string(call) + ": " + std::strerror(errno)); }

std::uint32_t events_of(Interest interest) { return (interest == Interest::Read ? EPOLLIN : EPOLLOUT) | EPOLLONESHOT; }

} // namespace

sp::Result<Poller> Poller::open()
{
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0)
        return failed("epoll_create1");
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        auto error = failed("eventfd");
        ::close(epoll);
        return error;
    }
    Poller poller(epoll, wake);
    // Level-triggered and never read: once woken, every wait returns at once.
    epoll_event event { .events = EPOLLIN, .data = { .u64 = wake_id } };
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event) != 0)
        return failed("epoll_ctl(ADD wake-up)");
    return poller;
}

Poller::Poller(int epoll, int wake)
    : m_epoll(epoll)
    , m_wake(wake)
{
}

Poller::Poller(Poller&& other) noexcept
    : m_epoll(other.m_epoll)
    , m_wake(other.m_wake)
{
    other.m_epoll = -1;
    other.m_wake = -1;
}

Poller::~Poller()
{
    // Nothing can be done about a failed close of a descriptor that is ours alone.
    if (m_wake >= 0)
        (void)::close(m_wake);
    if (m_epoll >= 0)
        (void)::close(m_epoll);
}

sp::Result<void> Poller::add(int fd, std::uint64_t id, Interest interest)
{
    epoll_event event { .events = events_of(interest), .data = { .u64 = id } };
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return failed("epoll_ctl(ADD)");
    return {};
}

sp::Result<void> Poller::arm(int fd, std::uint64_t id, Interest interest)
{
    epoll_event event { .events = events_of(interest), .data = { .u64 = id } };
    if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) != 0)
        return failed("epoll_ctl(MOD)");
    return {};
}

sp::Result<void> Poller::remove(int fd)
{
    // A descriptor that has left the set already is where it should be.
    if (epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr) != 0 && errno != ENOENT)
        return failed("epoll_ctl(DEL)");
    return {};
}

sp::Result<PollEvent> Poller::wait()
{
    while (true) {
        epoll_event event {};
        int n = epoll_wait(m_epoll, &event, 1, -1);
        if (n == 1)
            return PollEvent { .id = event.data.u64, .woken = event.data.u64 == wake_id };
        if (n < 0 && errno != EINTR)
            return failed("epoll_wait");
    }
}

void Poller::wake()
{
    std::uint64_t one = 1;
    // The counter only ever needs to be non-zero: a write that finds it at its
    // maximum (EAGAIN) leaves it so, and nothing else can fail here.
    (void)!::write(m_wake, &one, sizeof one);
}

} // namespace starpick::server
