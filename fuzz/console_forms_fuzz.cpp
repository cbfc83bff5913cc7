// The console's form checks on what an operator (or anyone with a session)
// can post: the input's NUL-separated pieces fill a content form and a prize
// form, field by field; the time and date readers and the picture sniffer get
// the whole input. A form is either a record or a problem; a record written
// back to a form is accepted again.

#include "server/admin/forms.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> pieces_of(std::string_view text)
{
    std::vector<std::string> pieces;
    while (pieces.size() < 12) {
        std::size_t nul = text.find('\0');
        pieces.emplace_back(text.substr(0, nul));
        if (nul == std::string_view::npos)
            break;
        text.remove_prefix(nul + 1);
    }
    pieces.resize(12);
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace starpick::server;
    using namespace starpick::server::admin;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)read_form_time(text);
    (void)read_form_date(text);
    (void)picture_ending(text);

    auto p = pieces_of(text);
    ContentForm content { .group = p[0], .title = p[1], .source = p[2], .text = p[3], .kind = p[4], .picture = {} };
    Checked<NewContent> checked_content = check_content(content);
    if (checked_content.value.has_value() == !checked_content.problem.empty())
        std::abort(); // a form is either a record or a problem, never both or neither
    if (checked_content.value) {
        Checked<NewContent> again = check_content(form_of(*checked_content.value));
        if (!again.value)
            std::abort();
    }

    PrizeForm prize {
        .description = p[5], .delivery = p[6], .stock = p[7], .probability = p[8], .expires = p[9], .picture = {}
    };
    Checked<NewPrize> checked_prize = check_prize(prize);
    if (checked_prize.value.has_value() == !checked_prize.problem.empty())
        std::abort();
    if (checked_prize.value) {
        Checked<NewPrize> again = check_prize(form_of(*checked_prize.value));
        if (!again.value)
            std::abort();
    }
    return 0;
}
