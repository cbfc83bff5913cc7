// The update manifest reader, for each platform identifier the app sends, and
// the version comparison on whatever version it read.

#include "update/manifest.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    for (std::string_view plat : { "", "1", "2" }) {
        auto manifest = starpick::read_manifest(text, plat);
        if (manifest)
            (void)starpick::is_newer(manifest->version);
    }
    (void)starpick::version_number(text);
    return 0;
}
