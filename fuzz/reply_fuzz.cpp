// Every reader of the content server's replies on the same bytes.

#include "protocol/records.h"
#include "protocol/reply_reader.h"

#include <cstdint>
#include <string_view>

// The readers' results are dropped, so a reply that cannot be read is an ordinary outcome here and
// a run fails only by crashing.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    if (auto list = starpick::read_content_list(text)) {
        for (auto const& record : *list)
            (void)starpick::kind_of(record);
    }
    (void)starpick::read_random_content(text);
    (void)starpick::read_content_detail(text);
    // The id comes from the list just read out of the same bytes, so the detail reader is also
    // asked for a prize the input names; front() needs the check for an empty list.
    if (auto prizes = starpick::read_prize_list(text)) {
        if (!prizes->held.empty())
            (void)starpick::read_prize_detail(text, starpick::prize::id(prizes->held.front()));
    }
    (void)starpick::read_prize_detail(text, "1");
    (void)starpick::read_draw(text);
    (void)starpick::read_delete(text);
    (void)starpick::read_claim(text);
    (void)starpick::read_records(text, "fuzz");
    return 0;
}
