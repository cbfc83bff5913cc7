/*
 * Checks that mask_query_values swaps the values of the named parameters for three asterisks and
 * leaves the rest of the text unchanged, in a bare URL or inside a message.
 */
#include "platform/desktop/masking.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

TEST(MaskQueryValues, HidesOnlyTheNamedParameters)
{
    std::vector<std::string> const names { "sendPrize.receiver", "sendPrize.contact" };
    struct Case {
        char const* name;
        char const* text;
        char const* expected;
    };
    // A name counts only as a whole: the letter before it in x=asendPrize.contact and the letters
    // after it in receiverEmail both rule it out. A value runs to &, #, a space or the end of the
    // text. The mask has the same length for 138 and for a two-letter value, so it does not tell
    // how long the value was.
    Case const cases[] = {
        { "first and later parameters", "http://h/p?sendPrize.receiver=%E5%BC%A0&id=3&sendPrize.contact=138",
            "http://h/p?sendPrize.receiver=***&id=3&sendPrize.contact=***" },
        { "unnamed parameters stay", "http://h/p?id=3&r=0.5", "http://h/p?id=3&r=0.5" },
        { "a longer name is another parameter", "http://h/p?sendPrize.receiverEmail=a@b.c",
            "http://h/p?sendPrize.receiverEmail=a@b.c" },
        { "a name inside a value is not a parameter", "http://h/p?x=asendPrize.contact=1",
            "http://h/p?x=asendPrize.contact=1" },
        { "empty value stays empty", "http://h/p?sendPrize.contact=&id=1", "http://h/p?sendPrize.contact=&id=1" },
        { "value ends at a fragment", "http://h/p?sendPrize.contact=138#top", "http://h/p?sendPrize.contact=***#top" },
        { "inside a message", "http: GET http://h/p?sendPrize.contact=138 failed",
            "http: GET http://h/p?sendPrize.contact=*** failed" },
        { "at the start of the text", "sendPrize.receiver=Li", "sendPrize.receiver=***" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mask_query_values(c.text, names), c.expected);
    }
}

} // namespace
} // namespace sp
