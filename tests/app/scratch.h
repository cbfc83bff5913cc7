#pragma once

// What the tests that run the built binaries share: a scratch folder that goes
// with the test, and reading back the files a run wrote.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace starpick::test {

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A test with a fresh folder of its own under the temporary directory.
class ScratchTest : public ::testing::Test {
protected:
    explicit ScratchTest(char const* prefix = "starpick-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        m_dir = ::mkdtemp(pattern.data());
    }
    ~ScratchTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::filesystem::path m_dir;
};

} // namespace starpick::test
