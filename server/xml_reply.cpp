/*
 * Builds whole XML replies in memory by appending to one string. Content and prize replies first
 * gather their `data` records, then document() puts the declaration and the `list` root around
 * them; the manifest has a different root and writes its own. Field values pass through
 * append_field(), the one place where text is escaped, so callers hand over raw values.
 */
#include "server/xml_reply.h"

#include "base/text.h"

#include <array>
#include <cstdint>
#include <ctime>

namespace starpick::server {

namespace {

constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Only `value` is escaped; `name` goes out as it is and must already be a valid element name. An
// empty value still writes its pair of tags, so a record keeps its number of fields.
void append_field(std::string& out, std::string_view name, std::string_view value)
{
    out += '<';
    out += name;
    out += '>';
    out += sp::xml_escape(value);
    out += "</";
    out += name;
    out += '>';
}

void append_content(std::string& out, ContentEntry const& entry)
{
    out += "<data>";
    append_field(out, "id", std::to_string(entry.id));
    append_field(out, "group", std::to_string(entry.group));
    append_field(out, "title", entry.title);
    append_field(out, "source", entry.source);
    append_field(out, "text", entry.text);
    append_field(out, "createdAt", format_time(entry.created_at));
    append_field(out, "kind", std::to_string(entry.kind));
    append_field(out, "picturePath", picture_path(entry.picture));
    out += "</data>";
}

// Members left out of an initializer stay empty strings and become empty elements. Designated
// initializers must follow the order declared here.
struct PrizeFields {
    std::string id {};
    std::string status {};
    std::string text {};
    std::string prize_id {};
    std::string redeemed {};
    std::string picture {};
    std::string expiry {};
    std::string created_at {};
    std::string delivery_kind {};
};

void append_prize(std::string& out, PrizeFields const& f)
{
    out += "<data>";
    append_field(out, "id", f.id);
    append_field(out, "status", f.status);
    append_field(out, "text", f.text);
    append_field(out, "prizeId", f.prize_id);
    append_field(out, "redeemed", f.redeemed);
    append_field(out, "picture", f.picture);
    append_field(out, "expiry", f.expiry);
    append_field(out, "createdAt", f.created_at);
    append_field(out, "deliveryKind", f.delivery_kind);
    out += "</data>";
}

// `records` is inserted unescaped, so it must be finished markup. With no records the reply is an
// empty `list`.
std::string document(std::string_view records)
{
    std::string out(declaration);
    out += "<list>";
    out += records;
    out += "</list>\n";
    return out;
}

} // namespace

std::string format_time(UnixSeconds time)
{
    std::time_t t = static_cast<std::time_t>(time);
    std::tm parts {};
    // Fails when the year does not fit in a tm; the field is then empty. Time 0 gives "1970-01-01
    // 00:00:00".
    if (!gmtime_r(&t, &parts))
        return {};
    std::array<char, 32> buffer {};
    std::size_t n = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(buffer.data(), n);
}

std::string picture_path(std::string_view file)
{
    // Without this check a missing picture would yield the bare folder path.
    if (file.empty())
        return {};
    return std::string(picture_prefix) + std::string(file);
}

std::string content_records(std::span<ContentEntry const> entries)
{
    std::string records;
    for (auto const& entry : entries)
        append_content(records, entry);
    return document(records);
}

std::string missing_content_record()
{
    std::string records = "<data>";
    append_field(records, "id", "0");
    // Same names and order as append_content() after `id`; a field added there must be added here
    // too.
    for (std::string_view name : { "group", "title", "source", "text", "createdAt", "kind", "picturePath" })
        append_field(records, name, "");
    records += "</data>";
    return document(records);
}

std::string prize_records(std::span<PrizeEntry const> entries, std::string_view base_address)
{
    // The picture path begins with a slash, so a `base_address` ending in one would double it. An
    // empty picture is tested first, or the field would hold the base address alone.
    std::string records;
    for (auto const& entry : entries) {
        append_prize(records,
            PrizeFields {
                .id = std::to_string(entry.id),
                .status = "1",
                .text = entry.text,
                .prize_id = std::to_string(entry.prize_id),
                .redeemed = entry.redeemed ? "1" : "0",
                .picture
                = entry.picture.empty() ? std::string() : std::string(base_address) + picture_path(entry.picture),
                .expiry = format_time(entry.expires_at),
                .created_at = format_time(entry.created_at),
                .delivery_kind = std::to_string(static_cast<int>(entry.delivery)),
            });
    }
    return document(records);
}

std::string no_prize_record()
{
    std::string records;
    // Text, picture, expiry and createdAt are not set here, so they go out as empty elements.
    append_prize(
        records, PrizeFields { .id = "0", .status = "0", .prize_id = "0", .redeemed = "0", .delivery_kind = "0" });
    return document(records);
}

std::string manifest_document(ManifestInfo const& info)
{
    std::string out(declaration);
    out += "<versions>";
    append_field(out, "version", info.version);
    append_field(out, "gamename", info.name);
    append_field(out, "apkPath2014", info.package_address);
    append_field(out, "apkSha256", info.package_sha256);
    out += "</versions>\n";
    return out;
}

} // namespace starpick::server
