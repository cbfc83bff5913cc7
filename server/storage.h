// The server's data: the catalogue (content items and prizes), each user's
// basket and prizes, and the login reports. Handlers see only this interface,
// so another database can take the place of the SQLite backend.
#pragma once

#include "base/result.h"
#include "server/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace starpick::server {

using RecordId = std::int64_t;

// The `sp::Error::code` of a storage failure that means the database cannot
// be reached now (gone, refusing connections, or not answering in time): the
// request answers 503, and a later one may well succeed.
inline constexpr int storage_unavailable = 503;

enum class DeliveryKind : int {
    Short = 1, // name, mobile number and e-mail address only
    Full = 2, // also postcode and postal address
};

enum class SessionEvent { Login, Logout };

// A catalogue content item as the operator adds it.
struct NewContent {
    int group { 1 }; // 1 to 5
    std::string title {};
    std::string source {};
    std::string text {};
    int kind { 1 };
    std::string picture {}; // file name in the picture folder, or empty
};

// A catalogue prize as the operator adds it.
struct NewPrize {
    std::string description {};
    std::string picture {}; // file name in the picture folder, or empty
    DeliveryKind delivery { DeliveryKind::Full };
    std::int64_t stock { 0 };
    double probability { 0.0 }; // chance per draw, 0 to 1
    UnixSeconds expires_at { 0 };
};

// One content item in a user's basket; `id` is the basket entry's id.
struct ContentEntry {
    RecordId id { 0 };
    int group { 0 };
    std::string title {};
    std::string source {};
    std::string text {};
    UnixSeconds created_at { 0 }; // when it entered the basket
    int kind { 0 };
    std::string picture {};
};

// One prize won by a user; `id` is the prize entry's id.
struct PrizeEntry {
    RecordId id { 0 };
    RecordId prize_id { 0 };
    std::string text {};
    bool redeemed { false };
    std::string picture {};
    UnixSeconds expires_at { 0 };
    UnixSeconds created_at { 0 }; // when it was won
    DeliveryKind delivery { DeliveryKind::Full };
};

// The delivery details of a claim: personal data, never logged.
struct DeliveryDetails {
    std::string receiver {};
    std::string email {};
    std::string contact {};
    std::string address {};
    std::string postcode {};
};

enum class ClaimOutcome {
    Accepted,
    NotFound, // no such entry, or not the caller's
    AlreadyRedeemed,
    Expired,
    Incomplete, // a Full delivery without postcode or postal address
};

struct ClaimResult {
    ClaimOutcome outcome { ClaimOutcome::NotFound };
    PrizeEntry entry {}; // the entry after the claim, when it was found
};

struct SessionRecord {
    SessionEvent event { SessionEvent::Login };
    std::string app_type {};
    UnixSeconds at { 0 };
};

class Storage {
public:
    virtual ~Storage() = default;

    // Records a login or logout report of `user` at `now`.
    virtual sp::Result<void> record_session(
        std::string_view user, SessionEvent event, std::string_view app_type, UnixSeconds now)
        = 0;
    // The content items in the user's basket, oldest first.
    virtual sp::Result<std::vector<ContentEntry>> basket_contents(std::string_view user) = 0;
    // Puts each item of `group` into the user's basket unless it is there already; answers those entries.
    virtual sp::Result<std::vector<ContentEntry>> fill_from_group(std::string_view user, int group, UnixSeconds now)
        = 0;
    // Puts the catalogue item at fraction `roll` of the pool into the basket; nothing when the pool is empty.
    virtual sp::Result<std::optional<ContentEntry>> catch_random(std::string_view user, double roll, UnixSeconds now)
        = 0;
    // The basket entry `id` when it is the user's.
    virtual sp::Result<std::optional<ContentEntry>> basket_item(std::string_view user, RecordId id) = 0;
    // Removes the basket entry `id` when it is the user's; true when removed.
    virtual sp::Result<bool> remove_from_basket(std::string_view user, RecordId id) = 0;

    // Every prize entry of the user, held and redeemed, oldest first.
    virtual sp::Result<std::vector<PrizeEntry>> prizes_of(std::string_view user) = 0;
    // One draw in one transaction: `roll` picks a prize in stock by its odds, or none.
    virtual sp::Result<std::optional<PrizeEntry>> draw(std::string_view user, double roll, UnixSeconds now) = 0;
    // Stores the delivery details and marks the entry redeemed, unless it is not the user's, redeemed,
    // expired or incomplete.
    virtual sp::Result<ClaimResult> claim(
        std::string_view user, RecordId id, DeliveryDetails const& details, UnixSeconds now)
        = 0;
    // Deletes the user's held (not redeemed) prize entry `id`; true when deleted.
    virtual sp::Result<bool> delete_prize(std::string_view user, RecordId id) = 0;

    // Adds a content item to the catalogue and answers its id.
    virtual sp::Result<RecordId> add_content(NewContent const& item) = 0;
    // Adds a prize to the catalogue and answers its id.
    virtual sp::Result<RecordId> add_prize(NewPrize const& prize) = 0;
    // True when the catalogue holds no content item and no prize.
    virtual sp::Result<bool> catalogue_empty() = 0;
    // The stock left of catalogue prize `prize_id`, if it exists.
    virtual sp::Result<std::optional<std::int64_t>> stock_of(RecordId prize_id) = 0;
    // The delivery details stored with prize entry `id`, once it is claimed.
    virtual sp::Result<std::optional<DeliveryDetails>> delivery_of(RecordId id) = 0;
    // The login and logout reports of the user, oldest first.
    virtual sp::Result<std::vector<SessionRecord>> sessions_of(std::string_view user) = 0;
};

} // namespace starpick::server
