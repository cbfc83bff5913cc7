/*
 * Checks that a Result carries either a value or an error, and that SP_TRY passes the value on or
 * leaves the enclosing function with the error. Small helpers produce both outcomes, and a
 * progress counter passed by reference shows how far a function got. The last test pins the
 * version text.
 */
#include "base/result.h"
#include "base/version.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sp {
namespace {

Result<int> digit(char c)
{
    // Code 7 differs from the 0 that an error made without a code has, so a code lost on the way
    // through SP_TRY would show.
    if (c < '0' || c > '9')
        return Error { std::string("digit: not a digit '") + c + "'", 7 };
    return c - '0';
}

// Two digits through SP_TRY: the first failure ends the function.
Result<int> two_digits(char tens, char ones, int& reached)
{
    int t = SP_TRY(digit(tens));
    reached = 1;
    int o = SP_TRY(digit(ones));
    reached = 2;
    return t * 10 + o;
}

Result<void> check(bool good)
{
    if (!good)
        return Error { "check: bad" };
    return {};
}

Result<std::string> checked_twice(bool first, bool second)
{
    SP_TRY(check(first));
    SP_TRY(check(second));
    return std::string("both good");
}

TEST(Result, TryGivesTheValueOrReturnsTheFirstErrorWithItsCode)
{
    int reached = 0;
    auto good = two_digits('4', '2', reached);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 42);
    EXPECT_EQ(reached, 2);

    reached = 0;
    auto first = two_digits('x', '2', reached);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message, "digit: not a digit 'x'");
    EXPECT_EQ(first.error().code, 7);
    EXPECT_EQ(reached, 0);

    // '4' is read and sets the counter to 1; 'y' then ends the function before the counter becomes
    // 2.
    reached = 0;
    auto second = two_digits('4', 'y', reached);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "digit: not a digit 'y'");
    EXPECT_EQ(reached, 1);
}

TEST(Result, TryOnAResultWithoutValue)
{
    EXPECT_EQ(checked_twice(true, true).value(), "both good");
    auto failed = checked_twice(true, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "check: bad");
    EXPECT_EQ(failed.error().code, 0);
}

TEST(Result, AValueThatOnlyMovesIsReleased)
{
    Result<std::unique_ptr<int>> made = std::make_unique<int>(5);
    ASSERT_TRUE(made);
    // A unique_ptr cannot be copied, so the value has to be moved out of the Result.
    std::unique_ptr<int> owned = made.release_value();
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 5);
}

TEST(Version, IsTheProjectVersion) { EXPECT_EQ(app_version, "1.2.3"); }

} // namespace
} // namespace sp
