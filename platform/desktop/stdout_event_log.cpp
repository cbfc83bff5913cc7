/*
 * Writes each line with its newline and flush under one process-wide lock, so concurrent calls
 * don't interleave.
 */
#include "platform/desktop/stdout_event_log.h"

#include <cstdio>
#include <mutex>

namespace sp {

void StdoutEventLog::line(std::string const& text)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace sp
