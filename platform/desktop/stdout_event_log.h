#pragma once

#include "platform/device/native.h"

namespace sp {

// Event lines on standard output, one a line, flushed at once.
class StdoutEventLog final : public EventLog {
public:
    void line(std::string const& text) override;
};

} // namespace sp
