#pragma once

#include "platform/core/clock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace sp {

// The event thread's queue of posted work. Other threads (network, file writes)
// post tasks; the loop thread runs them between frames, in the order posted.
//
// It also counts operations in flight (requests, loads, file writes), so that a
// virtual clock can hold app time still until they have answered.
class Loop {
public:
    // Queues a task; safe from any thread.
    void post(std::function<void()> task);
    // Runs the tasks queued so far (tasks they post wait for the next call).
    // Returns how many ran.
    int run_posted();
    // Blocks the calling thread until a task is queued or `timeout` passes.
    // Returns true when a task is waiting.
    bool wait_for_task(Micros timeout);

    // Operations in flight, counted by their starters (loop thread only).
    void begin_operation() { ++m_in_flight; }
    void end_operation() { --m_in_flight; }
    int operations_in_flight() const { return m_in_flight; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    int m_in_flight { 0 };
};

} // namespace sp
