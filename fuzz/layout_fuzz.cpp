// The layout reader: any document is read or refused with a message, never more.

#include "platform/assets/layout.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view xml(reinterpret_cast<char const*>(data), size);
    (void)sp::parse_layout(xml, "modules/fuzz.xml");
    return 0;
}
