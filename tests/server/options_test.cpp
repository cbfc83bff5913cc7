// The command line of starpick-server.
#include "server/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace starpick::server {
namespace {

TEST(ServerCommandLine, ReadsEveryOption)
{
    struct Case {
        char const* name;
        std::vector<std::string_view> args;
        std::function<void(CommandLine const&)> check;
    };
    Case const cases[] = {
        { "defaults", {},
            [](CommandLine const& c) {
                EXPECT_EQ(c.bind_address, "127.0.0.1");
                EXPECT_EQ(c.port, STARPICK_SERVER_DEFAULT_PORT);
                EXPECT_EQ(c.version, "1.2.3");
                EXPECT_EQ(c.seed, SeedKind::None);
                EXPECT_EQ(c.request_log, RequestLog::On);
                EXPECT_TRUE(c.package_path.empty());
            } },
        { "separate values", { "--bind", "0.0.0.0", "--port", "0", "--db", "x.db", "--seed", "demo" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.bind_address, "0.0.0.0");
                EXPECT_EQ(c.port, 0);
                EXPECT_EQ(c.db_path, "x.db");
                EXPECT_EQ(c.seed, SeedKind::Demo);
            } },
        { "inline values", { "--package=a.apk", "--version=1.10.0", "--name=摘 星", "--pictures=pics", "--quiet" },
            [](CommandLine const& c) {
                EXPECT_EQ(c.package_path, "a.apk");
                EXPECT_EQ(c.version, "1.10.0");
                EXPECT_EQ(c.name, "摘 星");
                EXPECT_EQ(c.pictures_dir, "pics");
                EXPECT_EQ(c.request_log, RequestLog::Off);
            } },
        { "help", { "--help" }, [](CommandLine const& c) { EXPECT_EQ(c.action, Action::ShowHelp); } },
    };
    for (auto const& c : cases) {
        auto line = parse_command_line(c.args);
        ASSERT_TRUE(line.ok()) << c.name << ": " << line.error();
        SCOPED_TRACE(c.name);
        c.check(line.value());
    }
}

TEST(ServerCommandLine, RefusesBadArgumentsWithAMessage)
{
    struct Case {
        std::vector<std::string_view> args;
        char const* message;
    };
    Case const cases[] = {
        { { "--port", "65536" }, "--port 65536" },
        { { "--port", "-1" }, "--port -1" },
        { { "--port", "80x" }, "--port 80x" },
        { { "--port" }, "--port needs a value" },
        { { "--version", "2.0" }, "X.Y.Z" },
        { { "--version", "1.2.3.4" }, "X.Y.Z" },
        { { "--version", "1.a.3" }, "X.Y.Z" },
        { { "--seed", "full" }, "only demo" },
        { { "--db", "" }, "--db needs" },
        { { "--colour", "red" }, "unknown option --colour" },
        { { "stray" }, "unknown argument stray" },
        { { "--quiet=yes" }, "takes no value" },
    };
    for (auto const& c : cases) {
        auto line = parse_command_line(c.args);
        ASSERT_FALSE(line.ok()) << c.message;
        EXPECT_NE(line.error().find(c.message), std::string::npos) << line.error();
    }
}

} // namespace
} // namespace starpick::server
