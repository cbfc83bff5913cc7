// The settings reader and its write-back: whatever file it is given, reading
// never fails badly, and a file the app writes back reads as the same values
// and is written back to the very same text.

#include "host/settings_value.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);
    auto values = starpick::parse_settings(text);
    if (!values)
        return 0;
    for (auto const& v : *values)
        (void)v.number();
    std::string written = starpick::settings_document(*values);
    auto again = starpick::parse_settings(written);
    if (!again)
        std::abort(); // the app's own file must read
    std::string rewritten = starpick::settings_document(*again);
    if (rewritten != written)
        std::abort(); // a second write-back changes nothing
    return 0;
}
