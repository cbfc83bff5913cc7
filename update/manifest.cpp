/*
 * Turns a manifest reply into fields, orders versions and compares package digests. The update
 * screen reads the manifest first, then compares versions, and for a newer one holds the
 * manifest's digest against the finished download. Malformed XML comes back as an error, while an
 * unreadable version becomes 0.
 */
#include "update/manifest.h"

#include "base/text.h"
#include "platform/core/sha256.h"

#include <pugixml.hpp>

#include <algorithm>

namespace starpick {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

unsigned version_number(std::string_view version)
{
    std::string joined;
    int pieces = 0;
    std::size_t start = 0;
    while (pieces < 3) {
        std::size_t dot = version.find('.', start);
        std::string_view piece = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        joined += piece;
        ++pieces;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (pieces < 3)
        return 0;
    // Trimming after joining removes only the outer white space: "1. 2.4" becomes "1 24" and fails
    // the digit check. ".." joins to nothing and needs the empty test, since all_of holds for an
    // empty range.
    std::string_view digits = sp::trimmed(joined);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // Nothing when too large to be a version this app could compare.
    return sp::read_exact<unsigned>(digits).value_or(0);
}

bool is_newer(std::string_view manifest_version, std::string_view current)
{
    // An unreadable manifest version counts as 0 and so is never newer; equal numbers are not
    // newer either.
    return version_number(manifest_version) > version_number(current);
}

sp::Result<Manifest> read_manifest(std::string_view xml, std::string_view platID)
{
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return sp::Error { std::string("manifest: not well-formed XML at byte ") + std::to_string(parsed.offset) + " ("
            + parsed.description() + ")" };
    pugi::xml_node root = doc.document_element();
    if (!root)
        return sp::Error { "manifest: no root element" };

    Manifest m;
    // A missing child is a null node in pugixml, whose text reads as "". The fields are copies
    // because doc frees its text on return.
    m.version = root.child("version").text().get();
    m.gamename = root.child("gamename").text().get();
    std::string path_element = "apkPath" + std::string(platID);
    m.apkPath = std::string(sp::trimmed(root.child(path_element.c_str()).text().get()));
    // An empty element (the reference server's answer when it has no package)
    // carries no digest.
    std::string_view digest = sp::trimmed(root.child("apkSha256").text().get());
    if (!digest.empty())
        m.apkSha256 = std::string(digest);
    return m;
}

bool digest_matches(std::vector<std::uint8_t> const& bytes, std::string_view expected_hex)
{
    std::string_view view(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    return hex_digest_matches(sp::Sha256::hex(sp::Sha256::of(view)), expected_hex);
}

bool hex_digest_matches(std::string_view actual, std::string_view expected_hex)
{
    std::string_view expected = sp::trimmed(expected_hex);
    // Sizes are compared first because std::equal reads as many characters of actual as expected
    // has. Only expected is lowered, so actual must already be in lower case.
    return expected.size() == actual.size()
        && std::equal(expected.begin(), expected.end(), actual.begin(), [](char a, char b) { return lower(a) == b; });
}

} // namespace starpick
