#include "server/xml_reply.h"

#include <array>
#include <cstdint>
#include <ctime>

namespace starpick::server {

namespace {

constexpr std::string_view k_declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `text` that XML
// may carry, or 0.
std::size_t valid_sequence(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(i))
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    constexpr std::array<std::uint32_t, 5> smallest { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE
        || code == 0xFFFF)
        return 0;
    return length;
}

void append_field(std::string& out, std::string_view name, std::string_view value)
{
    out += '<';
    out += name;
    out += '>';
    out += xml_escape(value);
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

std::string document(std::string_view records)
{
    std::string out(k_declaration);
    out += "<list>";
    out += records;
    out += "</list>\n";
    return out;
}

} // namespace

std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = valid_sequence(text.substr(i));
        if (length == 0) {
            out += k_replacement;
            ++i;
            continue;
        }
        if (length == 1) {
            switch (text[i]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += text[i];
            }
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string format_time(UnixSeconds time)
{
    std::time_t t = static_cast<std::time_t>(time);
    std::tm parts {};
    if (!gmtime_r(&t, &parts))
        return {};
    std::array<char, 32> buffer {};
    std::size_t n = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(buffer.data(), n);
}

std::string picture_path(std::string_view file)
{
    if (file.empty())
        return {};
    return std::string(k_picture_prefix) + std::string(file);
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
    for (std::string_view name : { "group", "title", "source", "text", "createdAt", "kind", "picturePath" })
        append_field(records, name, "");
    records += "</data>";
    return document(records);
}

std::string prize_records(std::span<PrizeEntry const> entries, std::string_view base_address)
{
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
    append_prize(
        records, PrizeFields { .id = "0", .status = "0", .prize_id = "0", .redeemed = "0", .delivery_kind = "0" });
    return document(records);
}

std::string manifest_document(ManifestInfo const& info)
{
    std::string out(k_declaration);
    out += "<versions>";
    append_field(out, "version", info.version);
    append_field(out, "gamename", info.name);
    append_field(out, "apkPath2014", info.package_address);
    append_field(out, "apkSha256", info.package_sha256);
    out += "</versions>\n";
    return out;
}

} // namespace starpick::server
