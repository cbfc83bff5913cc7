#include "base/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sp {
namespace {

// Reads `args` against a small table whose options write down what they were
// given, in order: "flag" for --flag and -h, "name=VALUE" for --name, and
// --bad refuses every value with a message of its own.
struct Reading {
    Result<void> result;
    std::string applied;
};

Reading read(std::vector<std::string_view> const& args)
{
    std::string applied;
    auto note = [&](std::string const& what) {
        if (!applied.empty())
            applied += " ";
        applied += what;
    };
    Option const table[] = {
        { "--flag", OptionTakes::Nothing,
            [&](std::string_view value) -> Result<void> {
                note("flag" + std::string(value));
                return {};
            } },
        { "-h", OptionTakes::Nothing,
            [&](std::string_view) -> Result<void> {
                note("h");
                return {};
            } },
        { "--name", OptionTakes::Value,
            [&](std::string_view value) -> Result<void> {
                note("name=" + std::string(value));
                return {};
            } },
        { "--bad", OptionTakes::Value,
            [&](std::string_view value) -> Result<void> {
                return Error { "options: --bad refuses " + std::string(value) };
            } },
    };
    auto result = read_options(args, table);
    return { std::move(result), applied };
}

TEST(ReadOptions, ValuesFollowTheOptionOrAnEqualsSign)
{
    struct Case {
        std::vector<std::string_view> args;
        char const* applied;
    };
    Case const cases[] = {
        { {}, "" },
        { { "--name", "a" }, "name=a" },
        { { "--name=a" }, "name=a" },
        { { "--name=a=b" }, "name=a=b" },
        { { "--name", "" }, "name=" },
        // "--name=" is the empty value, not a missing one: the next argument stays an option.
        { { "--name=", "--flag" }, "name= flag" },
        { { "--name", "-h" }, "name=-h" },
        { { "-h", "--flag" }, "h flag" },
        // Given again, an option is applied again, in order.
        { { "--name", "a", "--flag", "--name=b" }, "name=a flag name=b" },
        { { "--flag", "--flag" }, "flag flag" },
    };
    for (auto const& c : cases) {
        auto r = read(c.args);
        SCOPED_TRACE(c.applied);
        ASSERT_TRUE(r.result.ok()) << r.result.error().message;
        EXPECT_EQ(r.applied, c.applied);
    }
}

TEST(ReadOptions, RefusesWhatIsNoOptionOfTheTableNamingIt)
{
    struct Case {
        std::vector<std::string_view> args;
        char const* message;
        char const* applied; // before the refused argument
    };
    Case const cases[] = {
        { { "--name" }, "options: --name needs a value", "" },
        { { "--flag", "--name" }, "options: --name needs a value", "flag" },
        { { "--flag=1" }, "options: --flag takes no value", "" },
        { { "--flag=" }, "options: --flag takes no value", "" },
        { { "--fast" }, "options: unknown option --fast (see --help)", "" },
        { { "--fast=1" }, "options: unknown option --fast (see --help)", "" },
        { { "--Name", "a" }, "options: unknown option --Name (see --help)", "" },
        { { "-x" }, "options: unknown option -x (see --help)", "" },
        // Only a long option takes its value after '='.
        { { "-h=1" }, "options: unknown option -h=1 (see --help)", "" },
        { { "--name", "a", "stray" }, "options: unknown argument stray (see --help)", "name=a" },
        // The option's own refusal comes back as it is, and reading stops there.
        { { "--flag", "--bad", "x", "--name", "a" }, "options: --bad refuses x", "flag" },
        { { "--bad=" }, "options: --bad refuses ", "" },
    };
    for (auto const& c : cases) {
        auto r = read(c.args);
        SCOPED_TRACE(c.message);
        ASSERT_FALSE(r.result.ok());
        EXPECT_EQ(r.result.error().message, c.message);
        EXPECT_EQ(r.applied, c.applied);
    }
}

} // namespace
} // namespace sp
