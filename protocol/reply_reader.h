// Reading the content server's replies into basket records.
//
// A record reply is an XML document: each child element named `data` of its
// root, in document order, is one record, and the child elements of a `data`
// element, in order, are its fields. A field's value is all the text inside it
// (nested elements and CDATA included). Element names other than `data`,
// attributes, comments and the white space between elements are never read.
// A reply with no `data` element is an empty list. A root element named
// `html` (a web page, however well-formed) makes the reply an error.
//
// A reply that is not well-formed XML is an error whose message names the
// reading and the offset ("content list: not well-formed XML at offset 12
// (...)"); the caller decides what it means (a server fault for a list, a
// failed draw). Messages never quote the reply, which may hold personal data.
#pragma once

#include "base/result.h"
#include "protocol/records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace starpick {

// Every `data` element of the reply as a record; `place` starts the error message.
sp::Result<std::vector<Record>> read_records(std::string_view reply, std::string_view place);

// --- Content ("getAdvInfoByFlag", "getContentInfoById") ----------------------

// Content list (flag "all", "1" to "5"): the records whose id is not 0, in reply order.
sp::Result<std::vector<Record>> read_content_list(std::string_view reply);

// Random content (flag "random"): the caught items, one for each record whose
// id is not 0, in reply order.
sp::Result<std::vector<Record>> read_random_content(std::string_view reply);

// Content detail: the first `data` element only; nothing (the item is gone)
// when there is none or its id is 0, even if later records would do.
sp::Result<std::optional<Record>> read_content_detail(std::string_view reply);

// --- Prizes ("sendPrize!queryMyPrizes", "star!draw") -------------------------

// The prize list as the basket reads it.
struct PrizeList {
    std::vector<Record> held {}; // status 1 and redeemed 0, in reply order
    std::size_t redeemed { 0 }; // the other records whose redeemed reads as 1
};

// Prize list for the basket: held prizes listed, redeemed prizes counted
// (whatever their status), every other record ignored.
sp::Result<PrizeList> read_prize_list(std::string_view reply);

// Prize list for a detail view: the first record with status 1 whose id is the
// same number as `tapped_id`; nothing (the prize is gone) when there is none.
sp::Result<std::optional<Record>> read_prize_detail(std::string_view reply, std::string_view tapped_id);

enum class DrawOutcome {
    Won, // a held prize: one star caught
    NoPrize, // the pick won nothing: ask for random content
};

// One `data` element of a draw reply.
struct DrawEntry {
    DrawOutcome outcome { DrawOutcome::NoPrize };
    Record record {};
};

// Draw: one entry per `data` element, in document order; a held prize is won,
// any other record means no prize. No `data` element: nothing caught.
sp::Result<std::vector<DrawEntry>> read_draw(std::string_view reply);

// --- Plain-text replies ------------------------------------------------------

enum class DeleteOutcome { Failed, Done };

// Delete ("delAdvInfoById", "delPrizeInfoById"): the text read as a number;
// 0, empty or not a number is a failed delete, any other number a done one.
// Never read as records.
DeleteOutcome read_delete(std::string_view reply);

enum class ClaimOutcome {
    Expired, // exactly "prize_overdue"
    Accepted, // XML holding at least one `data` element
    ServerFault, // anything else
};

struct ClaimReply {
    ClaimOutcome outcome { ClaimOutcome::ServerFault };
    std::string message {}; // why it is a server fault, naming the place; empty otherwise
};

// Claim ("sendPrize!saveReceiveInfo"), tested in that order: expired,
// accepted, server fault (which includes a reply that is not XML at all).
ClaimReply read_claim(std::string_view reply);

} // namespace starpick
