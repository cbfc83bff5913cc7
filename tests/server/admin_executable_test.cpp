// `starpick-server --add-operator NAME`: the password comes on standard
// input (a terminal would be asked twice, without echo) and only its hash is stored.
#include "tests/server/server_harness.h"

#include "base/version.h"
#include "server/admin/passwords.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace starpick::server::testing {
namespace {

// Runs the program with `args`, `input` on its standard input; answers its exit status.
int run_with_input(std::string const& args, std::string const& input)
{
    // The shell splits `args` into words, so callers pass several options in one string. Both
    // outputs are dropped, which leaves the exit status as the only result.
    std::string command = std::string(STARPICK_SERVER_EXECUTABLE) + " " + args + " >/dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    std::fputs(input.c_str(), pipe);
    // pclose closes the write end, so the program meets end of input after `input`, at once if
    // that is empty. It then waits and returns a wait status, which has to be unpacked; anything
    // but a normal exit becomes -1.
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that can't be opened reads as an empty string, so a missing "-wal" file adds nothing
// below.
std::string file_bytes(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConsoleOperatorCommand, StoresAnArgon2idHashAndNeverThePassword)
{
    TempDir dir;
    auto db = dir.path() / "ops.db";
    std::string const password = "plain-text-password-42";
    ASSERT_EQ(run_with_input("--db " + db.string() + " --add-operator ops", password + "\n"), 0);
    // Too short a password changes nothing.
    EXPECT_EQ(run_with_input("--db " + db.string() + " --add-operator ops", "short\n"), 1);
    EXPECT_EQ(run_with_input("--db " + db.string() + " --add-operator ops", ""), 1);

    {
        // Read after the two refused runs, so a match with the first password also shows that they
        // left the stored hash alone.
        auto storage = SqliteStorage::open(db.string());
        ASSERT_TRUE(storage.ok()) << storage.error().message;
        auto hash = storage.value()->operator_password("ops").value();
        ASSERT_TRUE(hash);
        EXPECT_TRUE(hash->starts_with("$argon2id$")) << *hash;
        EXPECT_TRUE(admin::password_matches(*hash, password));
    }
    std::string bytes;
    // In WAL mode SQLite may still hold committed pages in the "-wal" file, so both files are
    // searched.
    for (char const* suffix : { "", "-wal" })
        bytes += file_bytes(db.string() + suffix);
    // Finding the hash proves the right bytes were read; without this, the password check would
    // pass on empty data.
    EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
    EXPECT_EQ(bytes.find(password), std::string::npos);
}

// Runs the program with `args` and `input`; answers what it wrote on both outputs.
std::string output_of(std::string const& args, std::string const& input)
{
    std::string command = std::string(STARPICK_SERVER_EXECUTABLE) + " " + args + " 2>&1";
    TempDir dir;
    auto in = dir.path() / "input";
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before the program reads it.
    std::ofstream(in) << input;
    // popen gives a pipe in one direction only, here for the output, so the input comes from a
    // file.
    FILE* pipe = ::popen((command + " <" + in.string()).c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buffer[512];
    // 600 bytes arrive as 512, then 88, then 0, which ends the loop.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(ConsoleOperatorCommand, SpeaksTheConsolesLanguage)
{
    TempDir dir;
    std::string const db = "--db " + (dir.path() / "ops.db").string() + " --add-operator 运营甲";
    struct Case {
        char const* input;
        char const* said;
    };
    Case const cases[] = {
        { "good password\n", "已保存运营人员 运营甲" },
        { "short\n", "密码至少 8 个字节，没有做任何改动" },
        { "", "没有输入密码" },
    };
    for (auto const& c : cases)
        EXPECT_NE(output_of(db, c.input).find(c.said), std::string::npos) << c.said;
}

TEST(ServerVersion, VersionInfoPrintsTheBuildsVersionAndVersionStaysTheManifests)
{
    // Equality over both outputs merged, so one stray line on either fails the test.
    EXPECT_EQ(output_of("--version-info", ""), "starpick-server " + std::string(sp::app_version) + "\n");
    EXPECT_NE(output_of("--version-info=1", "").find("--version-info takes no value"), std::string::npos);
}

} // namespace
} // namespace starpick::server::testing
