// The operator console under /admin/: sign-in, the catalogue, the prizes and
// their odds, the claims to ship (with a CSV export) and the numbers of the
// last 30 days, as pages rendered on the server. Without a session it answers
// the sign-in page and nothing else; every change needs the session's CSRF
// token. The app's protocol gives no operator rights.
#pragma once

#include "server/admin/sessions.h"
#include "server/admin/sign_in_limit.h"
#include "server/admin/time_zone.h"
#include "server/clock.h"
#include "server/storage.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace starpick::server::admin {

struct ConsoleOptions {
    std::string pictures_dir {}; // uploads are written here; empty: no uploads
    bool secure_cookie { false }; // the session cookie only over HTTPS
    UnixSeconds idle_seconds { 30 * 60 }; // a session ends after this long unused
    // Peers trusted to name the client in X-Forwarded-For (a load balancer).
    std::vector<std::string> trusted_proxies {};
    std::string mail_outbox {}; // the folder of mail files without a relay; empty: a relay sends the mail
    TimeZone time_zone {}; // of every time, date filter and hour the console shows
};

// The address the sign-in limit counts for a request: the peer, or, when the
// peer is a trusted proxy, the last entry of X-Forwarded-For (the one that
// proxy appended; entries before it came from the client and prove nothing).
std::string client_address(httplib::Request const& req, std::vector<std::string> const& trusted_proxies);

class Console {
public:
    Console(Storage& storage, Clock const& clock, ConsoleOptions options);

    // True for the paths the console answers: /admin and all under /admin/.
    static bool owns(std::string_view path);

    // Answers one request under /admin/, whatever its method.
    void handle(httplib::Request const& req, httplib::Response& res);

    // Told each storage failure (messages carry no personal data).
    std::function<void(std::string_view message)> on_storage_error;

private:
    struct Answer {
        int status { 200 };
        std::string content_type { "text/html; charset=utf-8" };
        std::string body {};
        std::vector<std::pair<std::string, std::string>> headers {};
    };

    Answer answer(httplib::Request const& req);
    Answer sign_in(httplib::Request const& req, UnixSeconds now);
    Answer sign_out(ConsoleSession const& session);

    Answer overview(ConsoleSession const& session);
    Answer content_list(httplib::Request const& req, ConsoleSession const& session);
    Answer content_edit(httplib::Request const& req, ConsoleSession const& session);
    Answer content_save(httplib::Request const& req, ConsoleSession const& session);
    Answer content_remove(httplib::Request const& req, ConsoleSession const& session);
    Answer prize_list(httplib::Request const& req, ConsoleSession const& session);
    Answer user_list(httplib::Request const& req, ConsoleSession const& session);
    Answer operator_list(ConsoleSession const& session, std::string_view problem, int status = 200);
    // Adds an operator with a first password that they must change.
    Answer operator_add(httplib::Request const& req, ConsoleSession const& session);
    // Disables an operator (ending their sessions) or enables them again.
    Answer operator_disable(httplib::Request const& req, ConsoleSession const& session);
    // The audit trail with its filters; nothing in the console changes it.
    Answer audit_list(httplib::Request const& req, ConsoleSession const& session);
    Answer password_page(ConsoleSession const& session, bool forced, std::string_view problem, int status = 200);
    // Changes the signed-in operator's own password, given the current one.
    Answer change_password(httplib::Request const& req, ConsoleSession const& session);
    // A user's basket, prizes, claims and login reports, for support.
    Answer user_view(httplib::Request const& req, ConsoleSession const& session);
    Answer prize_edit(httplib::Request const& req, ConsoleSession const& session);
    Answer prize_save(httplib::Request const& req, ConsoleSession const& session);
    // Removes a prize nobody ever won.
    Answer prize_remove(httplib::Request const& req, ConsoleSession const& session);
    Answer claims(httplib::Request const& req, ConsoleSession const& session);
    Answer claims_file(httplib::Request const& req);
    Answer ship(httplib::Request const& req, ConsoleSession const& session);
    Answer ship_many(httplib::Request const& req, ConsoleSession const& session);
    // A CSV of claim ids and tracking numbers: previewed row by row, then
    // saved all or nothing when the operator confirms.
    Answer import_shipping(httplib::Request const& req, ConsoleSession const& session);
    Answer mail_list(ConsoleSession const& session);
    Answer mail_file(httplib::Request const& req, ConsoleSession const& session);

    // A page in the frame, with the session's notice.
    Answer page(ConsoleSession const& session, int status, std::string title, std::string nav, std::string body);
    // The fault page, after telling on_storage_error.
    Answer fault(ConsoleSession const& session, sp::Error const& error);
    // The sign-in page saying the server failed, after telling on_storage_error.
    Answer sign_in_fault(sp::Error const& error, std::string_view name);
    // `record` as made now by the session's operator, for the storage to add
    // with the change it records.
    AuditRecord audit(ConsoleSession const& session, AuditRecord record) const;
    // A 303 to `location` with `notice` for the next page.
    Answer after_change(ConsoleSession const& session, std::string location, std::string notice);
    std::string session_cookie(std::string_view value, bool expired) const;
    // The hash checked when the account is unknown, so that an unknown name takes as long as a known one.
    std::string const& decoy_hash();

    Storage& m_storage;
    Clock const& m_clock;
    ConsoleOptions m_options {};
    SessionTable m_sessions;
    SignInLimit m_limit;
    std::once_flag m_decoy_once {};
    std::string m_decoy {};
};

} // namespace starpick::server::admin
