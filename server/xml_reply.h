// Writes the XML documents the app reads: a root element holding one `data`
// element per record, whose child elements are the record's fields in order.
#pragma once

#include "server/clock.h"
#include "server/storage.h"

#include <span>
#include <string>
#include <string_view>

namespace starpick::server {

// The address path under which the picture folder is served.
inline constexpr std::string_view picture_prefix = "/pictures/";

// What the update manifest offers.
struct ManifestInfo {
    std::string version {};
    std::string name {};
    std::string package_address {}; // absolute address, or empty when no package is offered
    std::string package_sha256 {}; // lower-case hex, or empty
};

// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string format_time(UnixSeconds time);

// The picture's address path ("/pictures/<file>"), or empty for no picture.
std::string picture_path(std::string_view file);

// Content records of 8 fields: id, group, title, source, text, createdAt, kind, picturePath.
std::string content_records(std::span<ContentEntry const> entries);

// One content record whose id is 0: the item is not the user's.
std::string missing_content_record();

// Prize records of 9 fields: id, status, text, prizeId, redeemed, picture,
// expiry, createdAt, deliveryKind; pictures are absolute under `base_address`.
std::string prize_records(std::span<PrizeEntry const> entries, std::string_view base_address);

// One prize record of 9 fields with status 0: the draw won nothing.
std::string no_prize_record();

// The update manifest with version, gamename, apkPath2014 and apkSha256.
std::string manifest_document(ManifestInfo const& info);

} // namespace starpick::server
