/*
 * Passes work between threads through one mutex-guarded queue: post() adds and wakes a waiter,
 * run_posted() takes the whole queue and runs it.
 */
#include "platform/core/loop.h"

#include <chrono>

namespace sp {

void Loop::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_one();
}

int Loop::run_posted()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_tasks);
    }
    // The lock is released here, so a task can call post() without deadlock.
    for (auto& task : batch)
        task();
    return static_cast<int>(batch.size());
}

bool Loop::wait_for_task(Micros timeout)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::microseconds(timeout), [&] { return !m_tasks.empty(); });
}

} // namespace sp
