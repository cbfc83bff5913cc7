/*
 * Supplies a numeric identifier that stays the same between runs as long as its file can be
 * written and read back. The first request settles the value: a configured one wins, then the
 * stored one, then a freshly generated one, which is written to disk. Later requests return the
 * value kept in memory.
 */
#include "platform/desktop/desktop_identifier.h"

#include "platform/core/random.h"
#include "platform/desktop/file_io.h"

#include <algorithm>
#include <cstdio>

namespace sp {

namespace {

bool is_identifier(std::string const& text)
{
    // The empty check is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

DesktopIdentifier::DesktopIdentifier(Config config)
    : m_config(std::move(config))
{
}

std::string DesktopIdentifier::digits_from_seed(std::uint64_t seed)
{
    SeededRandom random(seed ^ 0x5EED'1DE4'7F00'0001ull);
    std::string out;
    // A leading zero would read as a shorter number to anything that parses it.
    out += static_cast<char>('1' + static_cast<int>(random.next() * 9));
    // For a random value of 0.5 the first digit is '1' + 4 = '5', and a later one is '0' + 5 =
    // '5'.
    while (out.size() < 15)
        out += static_cast<char>('0' + static_cast<int>(random.next() * 10));
    return out;
}

std::string DesktopIdentifier::identifier()
{
    if (m_identifier)
        return *m_identifier;
    // A configured value is used as given, without the digit check, and is not stored.
    if (m_config.given) {
        m_identifier = *m_config.given;
        return *m_identifier;
    }
    if (auto stored = read_whole_file(stored_path())) {
        std::string text = *stored;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (is_identifier(text)) {
            m_identifier = text;
            return text;
        }
    }
    // Reached when the file is unreadable or holds anything but digits; a configured seed
    // therefore does not override a valid stored identifier.
    std::string fresh = digits_from_seed(m_config.seed ? *m_config.seed : fresh_seed());
    if (auto written = write_file_atomically(stored_path(), fresh + "\n", Access::Private); !written)
        std::fprintf(stderr, "identifier: %s (a new identifier is made next time)\n", written.error().message.c_str());
    m_identifier = fresh;
    return fresh;
}

IdentifierReply DesktopIdentifier::getsn(int)
{
    // Answered before the identifier is asked for, so an absent extension creates no file.
    if (m_config.presence == ExtensionPresence::Absent)
        return { IdentifierReply::Kind::Absent, {} };
    return { IdentifierReply::Kind::Text, identifier() };
}

} // namespace sp
