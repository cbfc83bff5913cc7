// The reference server's replies that the fixtures in data/server/ hold, made
// by the server's own reply writer from the entries below. The fixtures are
// what the app's reader tests read; server_replies_test.cpp checks that the
// server still writes exactly those bytes.
#pragma once

#include "server/content_service.h"
#include "server/xml_reply.h"

#include <array>
#include <string>
#include <vector>

namespace starpick::testing {

// Goes to prize_records only; content_records takes no base address. A change here can therefore
// alter the prize fixtures but not the getAdvInfoByFlag or getContentInfoById ones.
inline constexpr std::string_view server_base = "http://127.0.0.1:18080";

// The text holds `&`, `<` and `>`, which XML reserves, so the fixtures with this entry pin how the
// writer carries such characters.
inline server::ContentEntry const meteor_entry { .id = 41,
    .group = 2,
    .title = "流星雨",
    .source = "天文台",
    .text = "今晚 & 明晚 <可见>",
    .created_at = 1700000000,
    .kind = 1,
    .picture = "meteor.png" };
// The counterpart with an empty source, an empty picture and a line break inside the text, which
// pins how the writer puts out empty fields and newlines.
inline server::ContentEntry const plain_entry { .id = 42,
    .group = 5,
    .title = "Plain",
    .source = "",
    .text = "第二行\n第三行",
    .created_at = 1700000060,
    .kind = 2,
    .picture = "" };

inline server::PrizeEntry const pillow_entry { .id = 7,
    .prize_id = 3,
    .text = "星光抱枕",
    .redeemed = false,
    .picture = "pillow.png",
    .expires_at = 1800000000,
    .created_at = 1700000100,
    .delivery = server::DeliveryKind::Short };
// Differs from the pillow in being redeemed, having no picture and using full delivery, so the
// prize list fixture shows both states of each of these.
inline server::PrizeEntry const credit_entry { .id = 8,
    .prize_id = 4,
    .text = "话费 50 元",
    .redeemed = true,
    .picture = "",
    .expires_at = 1800000000,
    .created_at = 1700000200,
    .delivery = server::DeliveryKind::Full };
inline server::PrizeEntry const lamp_entry { .id = 9,
    .prize_id = 5,
    .text = "星空灯",
    .redeemed = false,
    .picture = "lamp.png",
    .expires_at = 1800000000,
    .created_at = 1700000300,
    .delivery = server::DeliveryKind::Full };

struct ServerReply {
    char const* file; // under data/server/
    std::string bytes;
};

// One reply per operation and outcome, as the server sends it.
inline std::vector<ServerReply> server_replies()
{
    // A copy, because the constant itself must stay unredeemed for queryMyPrizes.xml; the accepted
    // claim answers the same entry with only the redeemed mark changed.
    server::PrizeEntry claimed = lamp_entry;
    claimed.redeemed = true;
    // The test opens a file for each entry of this list and looks at no others: a new entry needs
    // its fixture under the same name, and a fixture without an entry goes unchecked.
    return {
        { "getAdvInfoByFlag_all.xml", server::content_records(std::array { meteor_entry, plain_entry }) },
        { "getAdvInfoByFlag_random.xml", server::content_records(std::array { plain_entry }) },
        { "getAdvInfoByFlag_random_empty.xml", server::content_records({}) },
        { "getContentInfoById.xml", server::content_records(std::array { meteor_entry }) },
        { "getContentInfoById_missing.xml", server::missing_content_record() },
        { "queryMyPrizes.xml",
            server::prize_records(std::array { pillow_entry, credit_entry, lamp_entry }, server_base) },
        { "draw_won.xml", server::prize_records(std::array { pillow_entry }, server_base) },
        { "draw_no_prize.xml", server::no_prize_record() },
        { "saveReceiveInfo_accepted.xml", server::prize_records(std::array { claimed }, server_base) },
        { "saveReceiveInfo_overdue.txt", std::string(server::claim_overdue) },
        { "saveReceiveInfo_not_found.txt", std::string(server::claim_not_found) },
        { "saveReceiveInfo_redeemed.txt", std::string(server::claim_redeemed) },
        { "saveReceiveInfo_incomplete.txt", std::string(server::claim_incomplete) },
    };
}

} // namespace starpick::testing
