// The server's data: the catalogue (content items and prizes), each user's
// basket and prizes, and the login reports. Callers see only these interfaces,
// each the role it uses (the app's operations, the catalogue, the console's
// parts, the mail queue), so another database can take the place of the
// SQLite backend, which implements them all as `Storage`.
#pragma once

#include "base/delivery.h"
#include "base/result.h"
#include "server/clock.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace starpick::server {

using RecordId = std::int64_t;

// The `sp::Error::code` of a storage failure that means the database cannot
// be reached now (gone, refusing connections, or not answering in time): the
// request answers 503, and a later one may well succeed.
inline constexpr int storage_unavailable = 503;

using sp::DeliveryKind;

// Which page of a list to read: `size` rows from row `(page - 1) * size`; a
// page past the end reads the last one.
struct PageWanted {
    int page { 1 }; // 1 or more
    int size { 50 }; // 1 or more
};

// One page of a list, with what the pager needs.
template <class T> struct ListSlice {
    std::vector<T> rows {};
    std::int64_t total { 0 }; // rows of the whole list
    int page { 1 }; // the page read: the one asked for, or the last when that is past the end
};

// The page that `wanted` reads of a list of `total` rows: its number, its
// first row and its rows at most (1 or more).
struct PagePlace {
    int page { 1 };
    std::int64_t offset { 0 };
    int size { 1 };
};
inline PagePlace place_of(PageWanted wanted, std::int64_t total)
{
    int size = std::max(wanted.size, 1);
    std::int64_t pages = std::max<std::int64_t>(1, (total + size - 1) / size);
    std::int64_t page = std::clamp<std::int64_t>(wanted.page, 1, pages);
    return PagePlace { .page = static_cast<int>(page), .offset = (page - 1) * size, .size = size };
}

// `text` as a LIKE pattern with a backslash as its escape character, so that
// every '%', '_' and backslash in it stands for itself.
inline std::string like_escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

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
    std::string description {}; // what the app shows; may hold line breaks
    std::string short_name {}; // what the console's lists show; empty: the description
    std::string picture {}; // file name in the picture folder, or empty
    DeliveryKind delivery { DeliveryKind::Full };
    std::int64_t stock { 0 };
    double probability { 0.0 }; // chance per draw, 0 to 1
    UnixSeconds expires_at { 0 };
    bool paused { false }; // never drawn while paused; its stock is kept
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

    bool operator==(DeliveryDetails const&) const = default;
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

// A content item of the catalogue as the console lists it.
struct CatalogueContent {
    RecordId id { 0 };
    NewContent item {};
    std::int64_t baskets { 0 }; // basket entries that hold it
};

// A prize of the catalogue as the console lists it.
struct CataloguePrize {
    RecordId id { 0 };
    NewPrize prize {};
    std::int64_t won { 0 }; // prize entries of it that users hold or redeemed
    std::int64_t claimed { 0 }; // of them, those redeemed (claimed)
};

enum class PrizeRemoval {
    Removed,
    NotFound,
    Won, // a user won it (held or claimed): it stays, and can be paused instead
};

enum class PrizeSaveOutcome {
    Saved,
    NotFound, // no prize of that id
    OddsOverOne, // the prizes in stock would add up to more than certainty
};

struct PrizeSave {
    PrizeSaveOutcome outcome { PrizeSaveOutcome::NotFound };
    RecordId id { 0 }; // the prize saved
    // The sum of the odds of the prizes in stock with this one as given,
    // saved or not.
    double odds_in_stock { 0.0 };
};

// A redeemed prize entry with what the operator ships it by.
struct ClaimToShip {
    RecordId id { 0 }; // the prize entry's id
    RecordId prize_id { 0 };
    std::string prize_text {}; // the prize's short name, or its description when it has none
    std::string user {};
    UnixSeconds redeemed_at { 0 };
    DeliveryKind delivery { DeliveryKind::Full };
    DeliveryDetails details {}; // personal data, never logged
    std::optional<UnixSeconds> shipped_at {};
    std::string ship_note {};
    std::string shipped_by {}; // the operator who marked it shipped; empty for one marked before that was kept
};

enum class ShipState { All, Open, Shipped };

// Which claims the operator looks at; every part left empty takes all.
struct ClaimFilter {
    std::optional<RecordId> prize_id {};
    std::optional<UnixSeconds> from {}; // redeemed at or after
    std::optional<UnixSeconds> until {}; // redeemed before
    ShipState state { ShipState::All };
    // Held by the receiver, mobile number, e-mail address, user or prize text
    // (letters A to Z in either case), or the claim's id written out.
    std::string search {};
    std::optional<std::string> user {}; // the claims of this user only
};

enum class ShipOutcome {
    Shipped,
    NotFound, // no redeemed entry of that id
    AlreadyShipped,
    Repeated, // named a second time in one batch
};

// One claim to mark shipped, with its note (such as the tracking number).
struct ShipOrder {
    RecordId id { 0 };
    std::string note {};
};

// A signed-in session of the console as the storage keeps it, under the hash
// of its token (so that the stored rows open no session).
struct StoredConsoleSession {
    std::string account {};
    std::string csrf {};
    UnixSeconds last_used { 0 };
    std::string notice {}; // left by the change before, for the next page
};

// Failed console sign-ins within a window, counted by account and by address.
struct SignInFailures {
    std::int64_t of_account { 0 };
    std::int64_t from_address { 0 };
};

// What happened on one day (UTC).
struct DayNumbers {
    UnixSeconds day { 0 }; // the day's first second
    std::int64_t draws { 0 };
    std::int64_t wins { 0 };
    std::int64_t logins { 0 };
    std::int64_t claims { 0 };
};

// How many draws could have won a prize.
struct PrizeDraws {
    RecordId prize_id { 0 };
    std::int64_t draws { 0 };
};

// A console operator's account.
struct OperatorAccount {
    std::string name {};
    std::string password_hash {};
    bool disabled { false }; // signs in no more; sessions ended when it was disabled
    bool must_change { false }; // a first password that its operator must replace before anything else
};

// One change made in the console, as the audit trail keeps it.
struct AuditRecord {
    RecordId id { 0 };
    UnixSeconds at { 0 };
    std::string account {}; // the operator who made it
    std::string action {}; // what kind of change, such as "prize.save"
    std::string subject {}; // what it changed, such as "奖品 #3"
    std::string before {}; // the values before, as text; empty for something new
    std::string after {}; // the values after, as text; empty for something removed
};

// Which records of the audit trail to list; every part left empty takes all.
struct AuditFilter {
    std::string account {};
    std::string action_prefix {}; // "prize." takes every prize change
    std::optional<UnixSeconds> from {};
    std::optional<UnixSeconds> until {};
    std::string search {}; // held by the subject or the values before or after (A to Z in either case)
};

// A user as the console's user list shows them.
struct UserSummary {
    std::string user {};
    std::int64_t basket_entries { 0 };
    std::int64_t prizes { 0 }; // prize entries won, held or claimed
    std::int64_t claims { 0 };
    std::optional<UnixSeconds> last_report {}; // the latest login or logout report
};

// A confirmation mail of an accepted claim, taken from the queue to be sent:
// what it tells (personal data: it goes into the mail, never into a log).
struct QueuedMail {
    RecordId entry_id { 0 }; // the claimed prize entry; one mail per claim
    std::int64_t attempts { 0 }; // failed attempts before this one
    std::string prize_text {}; // the prize's description
    std::string prize_name {}; // its short name; empty when it has none
    DeliveryKind delivery { DeliveryKind::Full };
    DeliveryDetails details {};
    UnixSeconds redeemed_at { 0 };
    // An attempt began and never told how it ended (its sender stopped
    // mid-send): the mail may have gone out already.
    bool interrupted { false };
};

// One mail of the queue as the console lists it.
struct MailRecord {
    RecordId entry_id { 0 };
    std::string prize_text {};
    std::string email {}; // personal data
    UnixSeconds queued_at { 0 };
    std::int64_t attempts { 0 };
    UnixSeconds next_attempt_at { 0 };
    std::optional<UnixSeconds> sent_at {};
    bool given_up { false }; // refused for good: never tried again
    std::string last_error {}; // why the last attempt failed; no personal data
    std::string outbox_file {}; // the file it was written to, when there is no relay
    std::optional<UnixSeconds> sending_since {}; // an attempt began then and has not told how it ended
};

// The app's operations (the content service): each user's basket, draws,
// prizes and claims, and the login reports.
class AppStorage {
public:
    virtual ~AppStorage() = default;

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
    // expired or incomplete. A claim of a redeemed entry with the very details stored is a retry
    // whose answer was lost: it is accepted again and changes nothing.
    virtual sp::Result<ClaimResult> claim(
        std::string_view user, RecordId id, DeliveryDetails const& details, UnixSeconds now)
        = 0;
    // Deletes the user's held (not redeemed) prize entry `id`; true when deleted.
    virtual sp::Result<bool> delete_prize(std::string_view user, RecordId id) = 0;
};

// The catalogue of content items and prizes, as the console and the demo
// catalogue change it.
class CatalogueStorage {
public:
    virtual ~CatalogueStorage() = default;

    // Adds a content item to the catalogue and answers its id.
    virtual sp::Result<RecordId> add_content(NewContent const& item) = 0;
    // Adds a prize to the catalogue and answers its id.
    virtual sp::Result<RecordId> add_prize(NewPrize const& prize) = 0;
    // True when the catalogue holds no content item and no prize.
    virtual sp::Result<bool> catalogue_empty() = 0;
    // The stock left of catalogue prize `prize_id`, if it exists.
    virtual sp::Result<std::optional<std::int64_t>> stock_of(RecordId prize_id) = 0;
    // Every content item of the catalogue, by id.
    virtual sp::Result<std::vector<CatalogueContent>> catalogue_contents() = 0;
    // The page `wanted` of the content items whose title, source or text
    // holds `search` (letters A to Z in either case; every item for an empty
    // one), by id.
    virtual sp::Result<ListSlice<CatalogueContent>> content_page(std::string_view search, PageWanted wanted) = 0;
    // The catalogue content item `id`, if it exists.
    virtual sp::Result<std::optional<CatalogueContent>> catalogue_content(RecordId id) = 0;
    // The console's changes below each add their `audit` record in the
    // transaction of the change, and only when something changed: a change
    // whose record cannot be written is not made. A change of an item there
    // was (an edit, a removal) sets the record's `before` to the item's values
    // as its own transaction replaced them (audit_text() in
    // catalogue_rules.h), so a change that landed just before it is what the
    // record says was overwritten.
    //
    // Adds a content item (no id; its new id is appended to the record's
    // subject) or replaces item `id`; answers the id, or nothing when there is
    // no item `id`.
    virtual sp::Result<std::optional<RecordId>> save_content(
        std::optional<RecordId> id, NewContent const& item, AuditRecord const& audit)
        = 0;
    // Removes content item `id` and every basket entry of it; false when there is none.
    virtual sp::Result<bool> remove_content(RecordId id, AuditRecord const& audit) = 0;
    // Every prize of the catalogue, by id.
    virtual sp::Result<std::vector<CataloguePrize>> catalogue_prizes() = 0;
    // The page `wanted` of the prizes whose short name or description holds
    // `search` (letters A to Z in either case; every prize for an empty one), by id.
    virtual sp::Result<ListSlice<CataloguePrize>> prize_page(std::string_view search, PageWanted wanted) = 0;
    // The catalogue prize `id`, if it exists.
    virtual sp::Result<std::optional<CataloguePrize>> catalogue_prize(RecordId id) = 0;
    // Adds a prize (no id; its new id is appended to the audit record's
    // subject) or replaces prize `id`, in one transaction with the check that
    // the odds of the prizes that can be drawn at `now` (in stock, not
    // expired, not paused) add up to at most 1 but for a rounding step
    // (odds_over_one() in catalogue_rules.h); the next draw sees the change.
    virtual sp::Result<PrizeSave> save_prize(
        std::optional<RecordId> id, NewPrize const& prize, UnixSeconds now, AuditRecord const& audit)
        = 0;
    // Removes prize `id` from the catalogue unless a user ever won it.
    virtual sp::Result<PrizeRemoval> remove_prize(RecordId id, AuditRecord const& audit) = 0;
    // The sum of the odds of the prizes that can be drawn at `now`: in stock,
    // not expired and not paused.
    virtual sp::Result<double> odds_in_stock(UnixSeconds now) = 0;
};

// The console's operator accounts and their password hashes.
class OperatorStorage {
public:
    virtual ~OperatorStorage() = default;

    // The console's operators: adds `name`, or gives it a new password hash.
    virtual sp::Result<void> set_operator(std::string_view name, std::string_view password_hash) = 0;
    // The stored password hash of operator `name`, if there is one.
    virtual sp::Result<std::optional<std::string>> operator_password(std::string_view name) = 0;
    // Every operator account, by name.
    virtual sp::Result<std::vector<OperatorAccount>> operator_accounts() = 0;
    // The account of operator `name`, if there is one.
    virtual sp::Result<std::optional<OperatorAccount>> operator_account(std::string_view name) = 0;
    // The console's changes below each add their `audit` record in the
    // transaction of the change, and only when something changed.
    //
    // Adds an account that must change its first password; false when the name is taken.
    virtual sp::Result<bool> add_operator_account(
        std::string_view name, std::string_view password_hash, AuditRecord const& audit)
        = 0;
    // Gives operator `name` a new password hash, which it must change again
    // or not; false when there is no such operator.
    virtual sp::Result<bool> set_operator_password(
        std::string_view name, std::string_view password_hash, bool must_change, AuditRecord const& audit)
        = 0;
    // Disables operator `name` (every session of it ends in the same
    // transaction) or enables it again; false when there is no such operator.
    // An operator in that state already is left as it is, without a record.
    virtual sp::Result<bool> set_operator_disabled(std::string_view name, bool disabled, AuditRecord const& audit) = 0;
};

// The console's sessions and its count of failed sign-ins, shared by every
// server on the database.
class ConsoleSessionStorage {
public:
    virtual ~ConsoleSessionStorage() = default;

    // Console sessions, shared by every server on the database. Stores a new
    // one, first removing those unused since `now - idle_seconds`.
    virtual sp::Result<void> open_console_session(
        std::string_view token_hash, StoredConsoleSession const& session, UnixSeconds now, UnixSeconds idle_seconds)
        = 0;
    // The session of `token_hash` when it was used within `idle_seconds` of
    // `now`; it is marked used at `now` and its notice is handed over once. An
    // idle one is removed.
    virtual sp::Result<std::optional<StoredConsoleSession>> use_console_session(
        std::string_view token_hash, UnixSeconds now, UnixSeconds idle_seconds)
        = 0;
    // Leaves `notice` for the session's next page.
    virtual sp::Result<void> leave_console_notice(std::string_view token_hash, std::string_view notice) = 0;
    // Removes the session of `token_hash`, if there is one.
    virtual sp::Result<void> close_console_session(std::string_view token_hash) = 0;
    // The console's failed sign-ins at or after `since` for `account` and from `address`.
    virtual sp::Result<SignInFailures> sign_in_failures(
        std::string_view account, std::string_view address, UnixSeconds since)
        = 0;
    // Counts a failed sign-in at `now`, forgetting those before `forget_before`.
    virtual sp::Result<void> record_sign_in_failure(
        std::string_view account, std::string_view address, UnixSeconds now, UnixSeconds forget_before)
        = 0;
    // Forgets the failures of `account` (after a good password); they still
    // count for the addresses they came from.
    virtual sp::Result<void> forget_sign_in_failures(std::string_view account) = 0;
};

// What the console reads and changes of the campaign besides the catalogue:
// the audit trail, the claims to ship, the numbers, the users and the mail queue.
class ConsoleStorage {
public:
    virtual ~ConsoleStorage() = default;

    // Adds a record to the audit trail (which nothing changes or removes) on
    // its own; the console's changes add theirs with the change.
    virtual sp::Result<void> record_audit(AuditRecord const& record) = 0;
    // Up to `limit` records that `filter` lets through, newest first.
    virtual sp::Result<std::vector<AuditRecord>> audit_records(AuditFilter const& filter, int limit) = 0;
    // The page `wanted` of the records that `filter` lets through, newest first.
    virtual sp::Result<ListSlice<AuditRecord>> audit_page(AuditFilter const& filter, PageWanted wanted) = 0;
    // The delivery details stored with prize entry `id`, once it is claimed.
    virtual sp::Result<std::optional<DeliveryDetails>> delivery_of(RecordId id) = 0;
    // The login and logout reports of the user, oldest first.
    virtual sp::Result<std::vector<SessionRecord>> sessions_of(std::string_view user) = 0;
    // The redeemed prize entries that `filter` lets through, in the order they were redeemed.
    virtual sp::Result<std::vector<ClaimToShip>> claims_to_ship(ClaimFilter const& filter) = 0;
    // The page `wanted` of those entries.
    virtual sp::Result<ListSlice<ClaimToShip>> claims_page(ClaimFilter const& filter, PageWanted wanted) = 0;
    // Marks redeemed entry `id` as shipped at `now` with the operator's note.
    virtual sp::Result<ShipOutcome> mark_shipped(RecordId id, std::string_view note, UnixSeconds now) = 0;
    // Marks the claims of `orders` shipped at `now` by operator `by`, all or
    // none, in one transaction: only when every order is a redeemed, unshipped
    // entry named once is anything saved, with the records of `audit` (one
    // per order), and with `save` false nothing is (a check before asking).
    // Answers one outcome per order.
    virtual sp::Result<std::vector<ShipOutcome>> ship_claims(std::vector<ShipOrder> const& orders, std::string_view by,
        UnixSeconds now, bool save, std::vector<AuditRecord> const& audit)
        = 0;
    // Draws, wins, login reports and claims in each period from one of
    // `bounds` (ascending instants) to the next, so one entry fewer than
    // `bounds`, whose `day` is the period's first second. Draws are counted
    // in quarter-hours (count_bucket_seconds), so a bound is taken at the
    // start of its quarter-hour, where the days and hours of every zone begin.
    virtual sp::Result<std::vector<DayNumbers>> numbers_between(std::span<UnixSeconds const> bounds) = 0;
    // The draws and wins of `user` in each period of `bounds`, as numbers_between() counts them.
    virtual sp::Result<std::vector<DayNumbers>> draws_of(std::string_view user, std::span<UnixSeconds const> bounds)
        = 0;
    // Per prize, the draws during which it could be won (in stock, not
    // expired, not paused), by prize id; prizes never drawable are left out.
    virtual sp::Result<std::vector<PrizeDraws>> prize_draws() = 0;
    // The page `wanted` of the users (of baskets, prizes, draws or login
    // reports) whose identifier, or a claim's receiver, mobile number or
    // e-mail address, holds `needle` byte for byte (every user for an empty
    // one), by identifier. The users are kept in a table of their own, one
    // row each, as they first appear; a draw's user within the second its
    // counts are written.
    virtual sp::Result<ListSlice<UserSummary>> find_users(std::string_view needle, PageWanted wanted) = 0;
    // True when `user` is one of those users.
    virtual sp::Result<bool> user_known(std::string_view user) = 0;
    // The `limit` newest mails of the queue, newest first.
    virtual sp::Result<std::vector<MailRecord>> mail_queue(int limit) = 0;
};

// The queue of confirmation mails as the mail sender works through it.
class MailStorage {
public:
    virtual ~MailStorage() = default;

    // Confirmation mail. An accepted claim queues its mail in the claim's own
    // transaction. This takes up to `limit` mails that are due at `now`
    // (unsent, not given up, their next attempt come, not leased) and leases
    // them until `lease_until`, so that no other sender of any instance takes
    // them meanwhile; oldest first.
    virtual sp::Result<std::vector<QueuedMail>> take_due_mail(UnixSeconds now, UnixSeconds lease_until, int limit) = 0;
    // Marks the mail of entry `entry_id` as being sent from `now` on and
    // leases it until `lease_until`, when it is still unsent and its lease is
    // still the one taken until `taken_until` (so no other sender took it
    // after that lease ended); `note`, when not empty, becomes its reason
    // shown. False, changing nothing, when the mail is no longer this sender's.
    virtual sp::Result<bool> begin_sending(
        RecordId entry_id, UnixSeconds taken_until, UnixSeconds now, UnixSeconds lease_until, std::string_view note)
        = 0;
    // Marks the mail of entry `entry_id` sent at `now` (to `outbox_file`, or
    // empty for a relay).
    virtual sp::Result<void> mail_sent(RecordId entry_id, UnixSeconds now, std::string_view outbox_file) = 0;
    // Counts a failed attempt: the mail is due again at `retry_at`, or never
    // when `give_up`; `error` tells why and holds no personal data.
    virtual sp::Result<void> mail_failed(RecordId entry_id, UnixSeconds retry_at, std::string_view error, bool give_up)
        = 0;
};

// Every role at once: what a backend implements, and what the program opens
// and hands each caller as the role it needs.
class Storage : public AppStorage,
                public CatalogueStorage,
                public OperatorStorage,
                public ConsoleSessionStorage,
                public ConsoleStorage,
                public MailStorage {
public:
    ~Storage() override = default;
};

} // namespace starpick::server
