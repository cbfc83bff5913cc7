// The library's create on a clip made of the input: it builds a tree or fails
// with a message, within the bound on the objects one create may build. The
// input is the library file "Fuzz"; it may place the package's own clips
// ("Star", "dialogs/...") and itself.

#include "platform/core/random.h"
#include "platform/runtime.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A copy of the app package with the input's clip beside its library, removed
// at exit (the path is never freed, so the exit handler can still read it).
std::string const& package()
{
    static std::string const* const dir = [] {
        namespace fs = std::filesystem;
        auto* made = new std::string(
            (fs::temp_directory_path() / ("starpick-fuzz-library-" + std::to_string(::getpid()))).string());
        fs::remove_all(*made);
        fs::copy(STARPICK_ASSET_DIR, *made, fs::copy_options::recursive);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(package(), ignored);
        });
        return made;
    }();
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    {
        std::ofstream file(package() + "/library/Fuzz.xml", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    sp::SeededRandom random { 1 };
    sp::Runtime rt { sp::RuntimeOptions { 720, 1280, package() }, random, sp::Services {} };
    auto made = rt.library().create("Fuzz");
    if (made) {
        rt.stage().add_child(*made);
        for (int i = 0; i < 3; ++i)
            rt.tick();
    } else if (made.error().message.empty()) {
        std::abort(); // a failure always says what failed
    }
    return 0;
}
