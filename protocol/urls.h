#pragma once

#include "protocol/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace starpick::urls {

// Addresses of the content server's operations, each with its query parameters
// in their fixed order and the cache-buster `r` (fraction_text) always last.
//
// Content operations take the server's base address (scheme and host, no
// trailing slash). Activity operations take the activity base, which the
// `Host` holds in `urlPath`; from a base address it is activity_base(base).
//
// Every value that did not come from the app itself is percent-encoded: the
// typed delivery details, and also the device identifier and the record ids.
// A normal identifier or a decimal id goes out unchanged; an identifier
// holding "&" or "#" cannot add parameters or cut the query short.

// base + "/officialadmin/contentInterface/contentOperation!" + operation + "?"
std::string content_operation(std::string_view base, std::string_view operation);
// base + "/officialadmin/activity/": the activity base (`urlPath`).
std::string activity_base(std::string_view base);

// --- Content operations (base address) ---------------------------------------

// Foreground report: appType=1, userIdentifying, r.
std::string appLogin(std::string_view base, std::string_view imei, std::string_view r);
// Background report: appType=1, userIdentifying, r.
std::string appLogout(std::string_view base, std::string_view imei, std::string_view r);
// The content list of a flag ("all", "random", "1" to "5"): flag, userIdentifying, r.
std::string getAdvInfoByFlag(std::string_view base, std::string_view flag, std::string_view imei, std::string_view r);
// A content item's detail: id, userIdentifying, r.
std::string getContentInfoById(std::string_view base, std::string_view id, std::string_view imei, std::string_view r);
// Deletes a content item: id, userIdentifying, r.
std::string delAdvInfoById(std::string_view base, std::string_view id, std::string_view imei, std::string_view r);
// Deletes a prize: id, userIdentifying, r. The identifier goes along so that
// the server deletes a prize only for its owner; without it anyone could
// delete anyone's prize by guessing ids.
std::string delPrizeInfoById(std::string_view base, std::string_view id, std::string_view imei, std::string_view r);

// --- Activity operations (activity base, `urlPath`) --------------------------

// All of the user's prizes: userIdentifying, r.
std::string queryMyPrizes(std::string_view url_path, std::string_view imei, std::string_view r);
// One pick: userIdentifying, r.
std::string draw(std::string_view url_path, std::string_view imei, std::string_view r);

// What a claim sends: the prize, the device and the details as typed.
struct Claim {
    std::string_view prize_id {}; // the prize record's id
    std::string_view imei {};
    std::string_view receiver {};
    std::string_view email {};
    std::string_view address {}; // sent only for DeliveryKind::Full
    std::string_view contact {}; // the mobile number
    std::string_view postcode {}; // sent only for DeliveryKind::Full
    DeliveryKind delivery { DeliveryKind::Full };
};

// The claim's fields that carry personal data, in the order they are sent:
// the claim is built from this list, and whatever writes an address down
// masks the values of the same list (personal_parameters()), so a field added
// here can never be sent unmasked.
struct PersonalField {
    std::string_view parameter;
    std::string_view Claim::*value;
    bool postal_only; // sent only for DeliveryKind::Full
};
inline constexpr PersonalField personal_claim_fields[] = {
    { "sendPrize.receiver", &Claim::receiver, false },
    { "sendPrize.receiverEmail", &Claim::email, false },
    { "sendPrize.address", &Claim::address, true },
    { "sendPrize.contact", &Claim::contact, false },
    { "sendPrize.postcode", &Claim::postcode, true },
};

// The query parameters whose values never reach an output: the parameters of
// personal_claim_fields.
std::vector<std::string> personal_parameters();

// The claim. Its query starts with an empty parameter ("?&"), then
// sendPrize.id, .userIdentifying, .receiver, .receiverEmail, [.address],
// .contact, [.postcode], r; address and postcode only for postal prizes. The
// address holds personal data: it must never be written to a log.
std::string saveReceiveInfo(std::string_view url_path, Claim const& claim, std::string_view r);

// --- Other -------------------------------------------------------------------

// The first load's flag for an empty basket: "1" to "5" from a uniform u in
// [0, 1) as round(u * 4) + 1, so "1" and "5" come half as often as the others.
std::string first_load_flag(double u);

// The update manifest: base + "/download/app/versions.xml?r=" + r.
std::string versions_manifest(std::string_view base, std::string_view r);

} // namespace starpick::urls
