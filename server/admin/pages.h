// The console's pages as HTML. Every text that came from an operator or a
// user goes through one escape (sp::xml_escape) where it is written, so a
// claim's address of "<script>" shows as text.
#pragma once

#include "server/admin/chart.h"
#include "server/admin/claims_csv.h"
#include "server/admin/forms.h"
#include "server/storage.h"

#include <span>
#include <string>
#include <string_view>

namespace starpick::server::admin {

// The frame around a signed-in page: the menu, the operator, the sign-out
// button and a notice left by the change before.
struct Frame {
    std::string title {};
    std::string nav {}; // the menu entry lit: "overview", "content", "prizes", "claims", "users" or "mail"
    std::string account {};
    std::string csrf {};
    std::string notice {};
};

// A list's search and page, as the address gives them (so a list can be shared).
struct ListPage {
    std::string q {}; // the search text as typed; empty: every row
    int page { 1 }; // from 1
    int size { 50 }; // rows per page: 20, 50, 100 or 200
    std::size_t total { 0 }; // rows the search let through
};

inline constexpr int page_sizes[] = { 20, 50, 100, 200 };

// `text` percent-encoded for a query string (everything but unreserved bytes).
std::string url_encode(std::string_view text);
// The search and page size as a query string, without the page; what the
// list shows unasked is left out.
std::string list_query(ListPage const& list);

// The claims page's filter as the operator set it.
struct ClaimView {
    RecordId prize_id { 0 }; // 0: every prize
    std::string from {}; // "YYYY-MM-DD" or empty
    std::string to {}; // "YYYY-MM-DD" (inclusive) or empty
    std::string state { "open" }; // "open" (the page opens on these), "shipped" or "all"
    ListPage list {};
};

// The whole sign-in page, with the problem of the attempt before, if any.
std::string sign_in_page(std::string_view problem, std::string_view name);

// A whole page: `body` inside the frame.
std::string framed_page(Frame const& frame, std::string_view body);

// A paragraph saying `text`, for refusals and faults.
std::string message_body(std::string_view text);

// The numbers per day of the last 30 days (chart and table), per hour of the
// last 48 hours and per prize.
std::string overview_body(
    std::span<DayNumbers const> days, std::span<DayNumbers const> hours, std::span<PrizeBars const> prizes);

// One page of the catalogue's items that the search let through.
std::string content_list_body(std::span<CatalogueContent const> items, ListPage const& list, std::string_view csrf,
    ContentForm const& draft, std::string_view problem);
std::string content_edit_body(
    RecordId id, std::int64_t baskets, ContentForm const& form, std::string_view csrf, std::string_view problem);

std::string prize_list_body(std::span<CataloguePrize const> prizes, ListPage const& list, double odds_in_stock,
    UnixSeconds now, std::string_view csrf, PrizeForm const& draft, std::string_view problem);
std::string prize_edit_body(
    RecordId id, std::int64_t won, PrizeForm const& form, std::string_view csrf, std::string_view problem);

// The claims the filter let through; `query` is the filter as a query string
// (for the CSV link).
std::string claims_body(std::span<ClaimToShip const> claims, std::span<CataloguePrize const> prizes,
    ClaimView const& view, std::string_view query, std::string_view csrf);

// The operators with a button to disable or enable each (not oneself), and a
// form to add one with a first password.
std::string operators_body(
    std::span<OperatorAccount const> accounts, std::string_view self, std::string_view csrf, std::string_view problem);
// The form to change one's own password; `forced` says a first password must be replaced.
std::string password_body(bool forced, std::string_view csrf, std::string_view problem);

// The audit trail's filter as the operator set it.
struct AuditView {
    std::string account {};
    std::string action {}; // a prefix such as "prize."
    std::string from {}; // "YYYY-MM-DD" or empty
    std::string to {}; // "YYYY-MM-DD" (inclusive) or empty
    ListPage list {};
};

// One page of the audit trail with its filter.
std::string audit_body(
    std::span<AuditRecord const> records, std::span<OperatorAccount const> accounts, AuditView const& view);

// One page of the users the search found.
std::string users_body(std::span<UserSummary const> users, ListPage const& list);

// What support looks at for one user: the draws and wins per day of the last
// days (`draws`, oldest first) with their totals, the prizes won, the claims,
// the basket and the login reports.
std::string user_body(std::string_view user, std::span<ContentEntry const> basket, std::span<PrizeEntry const> prizes,
    std::span<ClaimToShip const> claims, std::span<SessionRecord const> reports, std::span<DayNumbers const> draws);

// The newest mails of the queue; `outbox` is the folder they are written to,
// or empty when a relay sends them.
std::string mail_body(std::span<MailRecord const> mails, std::string_view outbox);
// One mail file of the outbox as text.
std::string mail_file_body(std::string_view name, std::string_view text);

// The rows of a shipping import with each one's outcome (empty: it can be
// shipped); a form to confirm them when every row can.
std::string import_preview_body(
    std::span<ImportRow const> rows, std::string_view file_problem, bool saved_nothing, std::string_view csrf);

// The console's icon, as SVG.
std::string_view favicon_svg();

// The label of a delivery kind.
std::string_view delivery_label(DeliveryKind kind);

} // namespace starpick::server::admin
