// Readiness of many descriptors at once, for the transport's worker threads:
// one epoll set in which every descriptor is armed for one event at a time
// (whoever takes the event owns the descriptor until it arms it again), and a
// wake-up that every waiting thread sees.
#pragma once

#include "base/result.h"

#include <cstdint>

namespace starpick::server {

enum class Interest { Read, Write };

struct PollEvent {
    std::uint64_t id { 0 };
    bool woken { false }; // the wake-up, not a descriptor
};

class Poller {
public:
    // Makes the epoll set and its wake-up; fails naming the call and its cause.
    static sp::Result<Poller> open();
    ~Poller();
    Poller(Poller&& other) noexcept;
    Poller& operator=(Poller&&) = delete;
    Poller(Poller const&) = delete;
    Poller& operator=(Poller const&) = delete;

    // Watches `fd` under `id` for one event of `interest`.
    sp::Result<void> add(int fd, std::uint64_t id, Interest interest);
    // Arms `fd` again for one event of `interest`.
    sp::Result<void> arm(int fd, std::uint64_t id, Interest interest);
    // Stops watching `fd` (one not watched is fine); closing it would too,
    // but a descriptor that a worker still holds open stays in the set until then.
    sp::Result<void> remove(int fd);

    // Waits for the next event; an error only for a failure other than a signal.
    sp::Result<PollEvent> wait();
    // Wakes every thread in wait(), now and from then on.
    void wake();

private:
    Poller(int epoll, int wake);
    int m_epoll { -1 };
    int m_wake { -1 };
};

} // namespace starpick::server
