#include "host/own_identifier.h"

#include "base/identifier.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>

namespace starpick {

namespace {

constexpr std::size_t own_identifier_digits = 32;

bool is_own_identifier(std::string const& text)
{
    return text.size() == own_identifier_digits && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace

std::string own_identifier(sp::FileStorage& files, sp::Random& random, std::string* write_error)
{
    using Root = sp::FileStorage::Root;
    if (auto kept = files.read_text(Root::Private, own_identifier_path)) {
        std::string text(sp::trimmed(*kept));
        if (is_own_identifier(text))
            return text;
    }
    // Four bits a digit, each digit from its own draw, so the identifier does
    // not depend on how many bits one draw carries.
    static constexpr char hex[] = "0123456789abcdef";
    std::string fresh;
    while (fresh.size() < own_identifier_digits) {
        auto nibble = static_cast<std::size_t>(std::floor(random.next() * 16));
        fresh += hex[std::min<std::size_t>(nibble, 15)];
    }
    static_assert(own_identifier_digits <= sp::max_identifier_bytes);
    if (auto written = files.write_text(Root::Private, own_identifier_path, fresh + "\n"); !written && write_error)
        *write_error = written.error().message;
    return fresh;
}

} // namespace starpick
