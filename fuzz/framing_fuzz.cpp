// The transport's reading of where a request ends, on any head.

#include "server/request_framing.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view head(reinterpret_cast<char const*>(data), size);
    auto framing = starpick::server::read_framing(head);
    auto inside = [&](std::string_view part) {
        return part.empty() || (part.data() >= head.data() && part.data() + part.size() <= head.data() + head.size());
    };
    // What the log and the body limit see lies in the head; a refusal frames
    // no body and says why; only 400 and 411 are refusals.
    bool holds = inside(framing.method) && inside(framing.target)
        && (framing.refusal == 0
            || ((framing.refusal == 400 || framing.refusal == 411) && framing.body_bytes == 0
                && !framing.reason.empty()));
    if (!holds)
        __builtin_trap();
    return 0;
}
