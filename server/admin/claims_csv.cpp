#include "server/admin/claims_csv.h"

#include "server/xml_reply.h"

namespace starpick::server::admin {

std::string csv_cell(std::string_view text)
{
    std::string out = "\"";
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        out += '\'';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string claims_csv(std::span<ClaimToShip const> claims)
{
    std::string out = "\xEF\xBB\xBF";
    auto row = [&out](std::initializer_list<std::string_view> cells) {
        bool first = true;
        for (std::string_view cell : cells) {
            if (!first)
                out += ',';
            out += csv_cell(cell);
            first = false;
        }
        out += "\r\n";
    };
    row({ "编号", "奖品", "用户", "收件人", "手机", "邮箱", "地址", "邮编", "领奖时间", "发货时间", "发货备注" });
    for (auto const& claim : claims) {
        std::string id = std::to_string(claim.id);
        std::string redeemed = format_time(claim.redeemed_at);
        std::string shipped = claim.shipped_at ? format_time(*claim.shipped_at) : std::string();
        auto const& d = claim.details;
        row({ id, claim.prize_text, claim.user, d.receiver, d.contact, d.email, d.address, d.postcode, redeemed,
            shipped, claim.ship_note });
    }
    return out;
}

} // namespace starpick::server::admin
