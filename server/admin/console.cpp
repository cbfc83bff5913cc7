/*
 * Answers the operators' web console: handle() turns the result of answer() into an httplib
 * response, and answer() sends a request to its handler by path and method. On the way there it
 * loads the session from the cookie, checks where a POST came from and its csrf token, and looks
 * up the account, so the handlers after that point rely on these checks and their order. Handlers
 * turn queries or form fields into filters and forms, ask the storage, and build a page. A change
 * carries audit records into the storage call, then leaves a notice in the session and redirects.
 */
#include "server/admin/console.h"

#include "base/text.h"
#include "server/admin/chart.h"
#include "server/admin/claims_csv.h"
#include "server/admin/forms.h"
#include "server/admin/pages.h"
#include "server/admin/passwords.h"
#include "server/admin/time_zone.h"
#include "server/catalogue_rules.h"
#include "server/package.h"
#include "server/xml_reply.h"

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace starpick::server::admin {

namespace {

constexpr std::string_view cookie_name = "starpick_console";
// These two bound both signing in and adding an operator, so an account that can be added can also
// sign in; the message about names spells out the 100 and must change with it.
constexpr std::size_t max_name_bytes = 100;
constexpr std::size_t max_password_bytes = 1024;
constexpr std::size_t max_note_bytes = 500;
constexpr int mail_list_size = 200; // the newest mails the mail page lists
constexpr int chart_days = 30;
constexpr int chart_hours = 48; // the chart per hour: the last two days
constexpr UnixSeconds day_seconds = 86400;

// The value of cookie `name` in the request's Cookie headers, or empty.
std::string cookie_of(httplib::Request const& req, std::string_view name)
{
    auto count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        std::string value = req.get_header_value("Cookie", i);
        std::string_view header = value;
        while (!header.empty()) {
            auto end = header.find(';');
            std::string_view pair = sp::trimmed(header.substr(0, end));
            header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
            // The size test keeps pair[name.size()] in range, and the '=' keeps a longer name such
            // as starpick_console2 from matching.
            if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
                return std::string(pair.substr(name.size() + 1));
        }
    }
    return {};
}

// False when the request says it comes from a page of another origin than
// the one it was sent to: its Origin header against the scheme the console's
// pages are served by and the request's Host header.
bool same_origin(httplib::Request const& req, std::string_view scheme)
{
    // A request without an Origin header passes here; a signed-in POST still has to bring the
    // session's csrf token in answer().
    if (!req.has_header("Origin"))
        return true;
    return req.get_header_value("Origin") == std::string(scheme) + "://" + req.get_header_value("Host");
}

// A form field from a url-encoded or a multipart body. The query string is
// never read for a form: a token or a password in an address ends up in
// histories and logs, and a link could carry one.
std::string field(httplib::Request const& req, std::string const& name)
{
    if (req.is_multipart_form_data()) {
        // A part that came with a file name is an upload, so it reads as an empty field; upload()
        // takes those.
        auto found = req.files.find(name);
        return found == req.files.end() || !found->second.filename.empty() ? std::string() : found->second.content;
    }
    if (!req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        return {};
    httplib::Params posted;
    httplib::detail::parse_query_text(req.body, posted);
    auto found = posted.find(name);
    return found == posted.end() ? std::string() : found->second;
}

// The bytes of an uploaded file, or nothing when none was chosen.
std::optional<std::string_view> upload(httplib::Request const& req, std::string const& name)
{
    // The view returned points into the request, so it is good only while req lives. A file of
    // zero bytes counts as none chosen.
    auto found = req.files.find(name);
    if (found == req.files.end() || found->second.filename.empty() || found->second.content.empty())
        return std::nullopt;
    return std::string_view(found->second.content);
}

// Ids start at 1: 0, a negative number or text that is not a number gives nothing, which lets
// claim_view_of() use 0 for no prize.
std::optional<RecordId> id_of(std::string_view text)
{
    auto id = sp::read_whole(text);
    if (!id || *id <= 0)
        return std::nullopt;
    return *id;
}

constexpr std::size_t max_search_bytes = 100;

// True when `text` is well-formed UTF-8 without control characters.
bool plain_text(std::string_view text)
{
    // next_code_point moves `at` forward and gives U+FFFD for bytes that do not decode, so a
    // genuine U+FFFD in the text is refused as well.
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = sp::next_code_point(text, at);
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD)
            return false;
    }
    return true;
}

// The search and page of a list from the query; a part that does not read is left at its default.
ListPage list_page_of(httplib::Request const& req)
{
    ListPage list;
    std::string q(sp::trimmed(req.get_param_value("q")));
    // The limit counts bytes, so Chinese text of three bytes a character fits up to 33 characters;
    // a longer search is dropped whole, not cut.
    if (q.size() <= max_search_bytes && plain_text(q))
        list.q = q;
    auto size = sp::read_whole(req.get_param_value("size"));
    // Only the listed sizes are taken, so an address cannot ask for a page of whatever length it
    // likes.
    if (size && std::find(std::begin(page_sizes), std::end(page_sizes), *size) != std::end(page_sizes))
        list.size = static_cast<int>(*size);
    auto page = sp::read_whole(req.get_param_value("page"));
    if (page && *page >= 1 && *page <= 1'000'000)
        list.page = static_cast<int>(*page);
    return list;
}

PageWanted wanted_of(ListPage const& list) { return PageWanted { .page = list.page, .size = list.size }; }

// The rows of `slice`, after the list has taken its total and the page read.
template <class T> std::vector<T> shown_rows(ListSlice<T> slice, ListPage& list)
{
    // The storage says which page it read, and that replaces the page asked for. Callers must run
    // this before they pass list to a page body, or the body gets no total.
    list.total = static_cast<std::size_t>(slice.total);
    list.page = slice.page;
    return std::move(slice.rows);
}

std::string odds_text(double odds)
{
    char text[32];
    // Six significant digits hide the tail of a floating-point sum: 1.1000000000000001 is shown as
    // 1.1.
    std::snprintf(text, sizeof text, "%.6g", odds);
    return text;
}

// An operator's name as the console takes it: well-formed UTF-8 without control characters.
bool operator_name_usable(std::string_view name) { return plain_text(name); }

// The claims filter from the query, each part kept only when it reads.
ClaimView claim_view_of(httplib::Request const& req)
{
    ClaimView view;
    view.list = list_page_of(req);
    view.prize_id = id_of(req.get_param_value("prize")).value_or(0);
    if (std::string from = req.get_param_value("from"); read_form_date(from))
        view.from = from;
    if (std::string to = req.get_param_value("to"); read_form_date(to))
        view.to = to;
    if (std::string state = req.get_param_value("state"); state == "shipped" || state == "all")
        view.state = state;
    return view;
}

// The filter as a query string; every part is digits, a date or a word, and
// what the page shows without being asked is left out.
std::string query_of(ClaimView const& view)
{
    // With prize 3, state shipped and nothing from list_query() this gives prize=3&state=shipped.
    // add does not escape values, so a new part must keep to characters that need no escaping.
    std::string query;
    auto add = [&](std::string_view name, std::string const& value) {
        if (value.empty())
            return;
        if (!query.empty())
            query += '&';
        query.append(name);
        query += '=';
        query += value;
    };
    add("prize", view.prize_id ? std::to_string(view.prize_id) : std::string());
    add("from", view.from);
    add("to", view.to);
    add("state", view.state == "open" ? std::string() : view.state); // the page opens on the open ones
    std::string list = list_query(view.list);
    if (!list.empty())
        query += (query.empty() ? "" : "&") + list;
    return query;
}

// The claims page of `view`, its page number included.
std::string claims_address(ClaimView const& view)
{
    // Page 1 is left out, so an unfiltered first page is plain /admin/claims, and page 2 of it is
    // /admin/claims?page=2.
    std::string query = query_of(view);
    if (view.list.page > 1)
        query += (query.empty() ? "page=" : "&page=") + std::to_string(view.list.page);
    return query.empty() ? std::string("/admin/claims") : "/admin/claims?" + query;
}

ClaimFilter filter_of(ClaimView const& view)
{
    ClaimFilter filter;
    if (view.prize_id)
        filter.prize_id = view.prize_id;
    // The dates are the shown zone's.
    if (auto from = read_form_date(view.from))
        filter.from = shown_zone().to_utc(*from);
    // The day is added in local time, before to_utc(), so a `to` of the 3rd ends at the midnight
    // that opens the 4th, also when the clocks change and that day is 23 or 25 hours long.
    if (auto to = read_form_date(view.to))
        filter.until = shown_zone().to_utc(*to + day_seconds);
    filter.state = view.state == "open" ? ShipState::Open
        : view.state == "shipped"       ? ShipState::Shipped
                                        : ShipState::All;
    // The receiver, mobile number, e-mail address, user or prize holds it, or it is the claim's id.
    filter.search = view.list.q;
    return filter;
}

// The audit records of shipping `orders` as `action`, one per claim.
std::vector<AuditRecord> shipping_records(std::vector<ShipOrder> const& orders, std::string_view action)
{
    // The time and account are still empty here; callers pass each record through audit() before
    // storing it. The records keep the order of `orders`.
    std::vector<AuditRecord> records;
    for (auto const& order : orders) {
        records.push_back(AuditRecord { .action = std::string(action),
            .subject = "领奖 #" + std::to_string(order.id),
            .before = "未发货",
            .after = "已发货；备注=" + order.note });
    }
    return records;
}

ContentForm content_form_of(httplib::Request const& req)
{
    // The fields stay as posted text, so a refused form can be shown again as it was typed;
    // check_content() turns them into values.
    ContentForm form {
        .group = field(req, "group"),
        .title = field(req, "title"),
        .source = field(req, "source"),
        .text = field(req, "text"),
        .kind = field(req, "kind"),
        .picture = field(req, "current_picture"),
    };
    // current_picture comes back from the browser, so it is held to a plain file name before it
    // can be saved as the picture's name. A new upload replaces it later, in content_save(), even
    // when drop_picture is set.
    if (!is_plain_file_name(form.picture) || field(req, "drop_picture") == "1")
        form.picture.clear();
    return form;
}

PrizeForm prize_form_of(httplib::Request const& req)
{
    // A browser does not post an unticked box, and field() gives an empty string for a missing
    // field, so paused is true just for 1.
    PrizeForm form {
        .description = field(req, "description"),
        .short_name = field(req, "short_name"),
        .delivery = field(req, "delivery"),
        .stock = field(req, "stock"),
        .probability = field(req, "probability"),
        .expires = field(req, "expires"),
        .picture = field(req, "current_picture"),
        .paused = field(req, "paused") == "1",
    };
    if (!is_plain_file_name(form.picture) || field(req, "drop_picture") == "1")
        form.picture.clear();
    return form;
}

} // namespace

// m_sessions reads idle_seconds from m_options, because options has been moved from by then;
// m_options must stay declared before m_sessions in the class, since members are built in that
// order.
Console::Console(Storage& storage, Clock const& clock, ConsoleOptions options)
    : m_storage(storage)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_sessions(storage, m_options.idle_seconds)
    , m_limit(storage)
{
}

// The slash in the prefix keeps out paths such as /administrator.
bool Console::owns(std::string_view path) { return path == "/admin" || path.starts_with("/admin/"); }

void Console::handle(httplib::Request const& req, httplib::Response& res)
{
    // zone is not named again but must live until the answer is built: shown_zone() and
    // shown_time() give the console's times while it stands.
    ShownZone zone(m_options.time_zone);
    Answer reply = answer(req);
    res.status = reply.status;
    res.body = std::move(reply.body);
    res.set_header("Content-Type", reply.content_type);
    // Nothing of the console is kept by a cache or shown inside another site;
    // the pages run no script at all.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "same-origin");
    res.set_header("Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; "
        "frame-ancestors 'none'; base-uri 'none'");
    // httplib's set_header adds a header and does not replace one of the same name, so an answer
    // should not bring any of those set above.
    for (auto& [name, value] : reply.headers)
        res.set_header(name, value);
}

Console::Answer Console::answer(httplib::Request const& req)
{
    std::string_view path = req.path;
    std::string_view method = req.method;
    // The cookie's path is /admin/, so a browser does not send it with /admin; the redirect comes
    // before the session is looked for.
    if (path == "/admin")
        return Answer { .status = 303, .headers = { { "Location", "/admin/" } } };
    // The icon is no secret; every page, the sign-in one too, shows it.
    if (path == "/admin/favicon.svg" && (method == "GET" || method == "HEAD"))
        return Answer { .content_type = "image/svg+xml", .body = std::string(favicon_svg()) };
    UnixSeconds now = m_clock.now();
    std::string token = cookie_of(req, cookie_name);
    std::optional<ConsoleSession> session;
    // A failure to look up the session ends here. A request left without one goes on and gets the
    // sign-in page further down.
    if (!token.empty()) {
        auto used = m_sessions.use(token, now);
        if (!used.ok())
            return sign_in_fault(used.error(), "");
        session = std::move(used.value());
    }
    bool post = method == "POST";
    bool get = method == "GET" || method == "HEAD";
    // A browser names the page a form was posted from; one of another site
    // (a forged sign-in among them) is turned away before anything else.
    // Pages go out over HTTPS exactly when the cookie is marked Secure.
    if (post && !same_origin(req, m_options.secure_cookie ? "https" : "http")) {
        return Answer {
            .status = 403, .content_type = "text/plain; charset=utf-8", .body = "请求来源不明，没有做任何改动。\n"
        };
    }

    // Signing in comes before the csrf check, as there is no session yet to hold a token. A POST
    // here signs in afresh even when a session exists.
    if (path == "/admin/login") {
        if (post)
            return sign_in(req, now);
        if (session)
            return Answer { .status = 303, .headers = { { "Location", "/admin/" } } };
        return Answer { .body = sign_in_page("", "") };
    }
    if (!session)
        return Answer { .status = 401, .body = sign_in_page("", "") };
    if (!get && !post) {
        auto reply = page(*session, 405, "不支持的请求", "", message_body("控制台只接受 GET 和 POST 请求。"));
        reply.headers.emplace_back("Allow", "GET, HEAD, POST");
        return reply;
    }
    // This is the one csrf check for signed-in posts; the handlers do not repeat it, so a new POST
    // route belongs below it.
    if (post && !same_secret(field(req, "csrf"), session->csrf)) {
        return page(*session, 403, "请求未被接受", "",
            message_body("页面已过期或请求来源不明，没有做任何改动。请重新打开页面后再试。"));
    }

    // The account is looked at on every request: a disabled one is signed out
    // at once, and a first password must be changed before anything else.
    auto account = m_storage.operator_account(session->account);
    if (!account.ok())
        return fault(*session, account.error());
    if (!account.value() || account.value()->disabled) {
        (void)m_sessions.close(session->token); // the account's sessions were ended already; this one is gone too
        return Answer { .status = 401, .body = sign_in_page("", "") };
    }
    // The password page is matched before the must_change redirect, which would otherwise send it
    // to itself without end.
    if (path == "/admin/password")
        return post ? change_password(req, *session) : password_page(*session, account.value()->must_change, "");
    if (account.value()->must_change && !(post && path == "/admin/logout"))
        return Answer { .status = 303, .headers = { { "Location", "/admin/password" } } };

    // Path and method must both match, so a known path asked with the wrong method, such as GET on
    // /admin/logout, ends in the 404 below. HEAD takes the GET routes.
    if (get && path == "/admin/")
        return overview(*session);
    if (get && path == "/admin/content")
        return content_list(req, *session);
    if (get && path == "/admin/content/edit")
        return content_edit(req, *session);
    if (post && path == "/admin/content/save")
        return content_save(req, *session);
    if (post && path == "/admin/content/remove")
        return content_remove(req, *session);
    if (get && path == "/admin/prizes")
        return prize_list(req, *session);
    if (get && path == "/admin/audit")
        return audit_list(req, *session);
    if (get && path == "/admin/operators")
        return operator_list(*session, "");
    if (post && path == "/admin/operators/add")
        return operator_add(req, *session);
    if (post && path == "/admin/operators/disable")
        return operator_disable(req, *session);
    if (get && path == "/admin/users")
        return user_list(req, *session);
    if (get && path == "/admin/users/view")
        return user_view(req, *session);
    if (get && path == "/admin/prizes/edit")
        return prize_edit(req, *session);
    if (post && path == "/admin/prizes/remove")
        return prize_remove(req, *session);
    if (post && path == "/admin/prizes/save")
        return prize_save(req, *session);
    if (get && path == "/admin/claims")
        return claims(req, *session);
    if (get && path == "/admin/claims.csv")
        return claims_file(req);
    if (get && path == "/admin/mail")
        return mail_list(*session);
    if (get && path == "/admin/mail/file")
        return mail_file(req, *session);
    if (post && path == "/admin/claims/ship")
        return ship(req, *session);
    if (post && path == "/admin/claims/ship-many")
        return ship_many(req, *session);
    if (post && path == "/admin/claims/import")
        return import_shipping(req, *session);
    if (post && path == "/admin/logout")
        return sign_out(*session);
    return page(*session, 404, "没有这个页面", "", message_body("没有这个页面。"));
}

std::string const& Console::decoy_hash()
{
    // httplib serves requests from several threads, so call_once makes the decoy a single time, at
    // the first sign-in that needs it, and the others wait for it.
    std::call_once(m_decoy_once, [this] {
        auto hash = hash_password("no operator has this password");
        m_decoy = hash.ok() ? hash.value() : std::string();
    });
    return m_decoy;
}

// Gives the address that the sign-in limit is told. The X-Forwarded-For header is read only when
// the connection comes from a listed proxy, as a client can write whatever it likes there.
std::string client_address(httplib::Request const& req, std::vector<std::string> const& trusted_proxies)
{
    bool trusted = std::find(trusted_proxies.begin(), trusted_proxies.end(), req.remote_addr) != trusted_proxies.end();
    if (!trusted || !req.has_header("X-Forwarded-For"))
        return req.remote_addr;
    // A proxy appends the address it saw, so the last entry is the one the listed proxy wrote:
    // from `a, b` this takes b. An empty last entry falls back to the connection's address.
    std::string forwarded = req.get_header_value("X-Forwarded-For");
    auto comma = forwarded.rfind(',');
    std::string_view last
        = comma == std::string::npos ? std::string_view(forwarded) : std::string_view(forwarded).substr(comma + 1);
    last = sp::trimmed(last);
    return last.empty() ? req.remote_addr : std::string(last);
}

// Used for setting and for clearing: a browser replaces a cookie only when name and path agree, so
// both go through here. Max-Age=0 makes it drop the cookie.
std::string Console::session_cookie(std::string_view value, bool expired) const
{
    std::string cookie
        = std::string(cookie_name) + "=" + std::string(value) + "; Path=/admin/; HttpOnly; SameSite=Strict";
    if (expired)
        cookie += "; Max-Age=0";
    if (m_options.secure_cookie)
        cookie += "; Secure";
    return cookie;
}

// Checks the limit, then the password, then opens a session. The limit comes first so that a
// blocked attempt costs no password hashing.
Console::Answer Console::sign_in(httplib::Request const& req, UnixSeconds now)
{
    std::string name = std::string(sp::trimmed(field(req, "name")));
    std::string password = field(req, "password");
    std::string const address = client_address(req, m_options.trusted_proxies);
    auto allowed = m_limit.allows(name, address, now);
    if (!allowed.ok())
        return sign_in_fault(allowed.error(), name);
    if (!allowed.value())
        return Answer { .status = 429, .body = sign_in_page("尝试次数太多，请一分钟后再试。", name) };

    bool good = false;
    // Anything over these lengths is answered as a wrong password, without an account lookup or
    // the hashing of a long input.
    if (name.size() <= max_name_bytes && password.size() <= max_password_bytes) {
        auto stored = m_storage.operator_account(name);
        if (!stored.ok())
            return sign_in_fault(stored.error(), name);
        // An unknown name is checked against a decoy, so it takes as long as
        // a known one; a disabled account answers as a wrong password does.
        auto const& account = stored.value();
        // password_matches() must stay to the left of the other tests: && stops at the first
        // false, so testing account first would answer unknown names without the hashing and so
        // faster.
        good = password_matches(account ? account->password_hash : decoy_hash(), password) && account
            && !account->disabled;
    }
    if (!good) {
        // The failure is counted before the answer goes out; when it cannot be counted, the answer
        // is a server error and not a wrong password.
        if (auto counted = m_limit.failed(name, address, now); !counted.ok())
            return sign_in_fault(counted.error(), name);
        return Answer { .status = 401, .body = sign_in_page("用户名或密码不正确。", name) };
    }
    if (auto forgotten = m_limit.succeeded(name); !forgotten.ok())
        return sign_in_fault(forgotten.error(), name);
    auto session = m_sessions.open(name, now);
    if (!session.ok())
        return sign_in_fault(session.error(), name);
    // 303 makes the browser fetch the console with GET, so a reload does not post the password
    // again.
    return Answer { .status = 303,
        .headers = { { "Location", "/admin/" }, { "Set-Cookie", session_cookie(session.value().token, false) } } };
}

// The stored session is closed first; the cookie is cleared only once that has worked, so after a
// failure the operator can try again.
Console::Answer Console::sign_out(ConsoleSession const& session)
{
    if (auto closed = m_sessions.close(session.token); !closed.ok())
        return fault(session, closed.error());
    return Answer { .status = 303,
        .headers = { { "Location", "/admin/login" }, { "Set-Cookie", session_cookie("", true) } } };
}

Console::Answer Console::page(
    ConsoleSession const& session, int status, std::string title, std::string nav, std::string body)
{
    Frame frame {
        .title = std::move(title),
        .nav = std::move(nav),
        .account = session.account,
        .csrf = session.csrf,
        .notice = session.notice,
    };
    return Answer { .status = status, .body = framed_page(frame, body) };
}

namespace {

// 503 while the database cannot be reached (a later try may work), else 500.
int status_of(sp::Error const& error) { return error.code == storage_unavailable ? 503 : 500; }

} // namespace

// The detail goes to on_storage_error, when one is set, and the operator sees a general message.
// Errors from hashing and from the sessions come through here too, not just the storage's.
Console::Answer Console::fault(ConsoleSession const& session, sp::Error const& error)
{
    if (on_storage_error)
        on_storage_error(error.message);
    return page(session, status_of(error), "服务器出错", "", message_body("服务器出错，操作没有完成。请稍后再试。"));
}

// The counterpart of fault() for when there is no session to frame a page with; name goes back to
// the sign-in form.
Console::Answer Console::sign_in_fault(sp::Error const& error, std::string_view name)
{
    if (on_storage_error)
        on_storage_error(error.message);
    return Answer { .status = status_of(error), .body = sign_in_page("服务器出错，请稍后再试。", name) };
}

// Ends a POST with a redirect, so that a reload repeats the GET and not the POST. The notice
// travels in the session, because the redirected request is a new one. Call it only after the
// storage has answered.
Console::Answer Console::after_change(ConsoleSession const& session, std::string location, std::string notice)
{
    if (auto left = m_sessions.leave_notice(session.token, notice); !left.ok())
        return fault(session, left.error());
    return Answer { .status = 303, .headers = { { "Location", std::move(location) } } };
}

Console::Answer Console::overview(ConsoleSession const& session)
{
    // The days and hours are the console's zone's.
    UnixSeconds now = m_clock.now();
    // This chart and the one per hour take their bounds from the same now, so they end at the same
    // moment.
    auto numbers = m_storage.numbers_between(day_bounds(shown_zone(), now, chart_days));
    if (!numbers.ok())
        return fault(session, numbers.error());
    auto hours = m_storage.numbers_between(hour_bounds(shown_zone(), now, chart_hours));
    if (!hours.ok())
        return fault(session, hours.error());
    auto draws = m_storage.prize_draws();
    if (!draws.ok())
        return fault(session, draws.error());
    auto prizes = m_storage.catalogue_prizes();
    if (!prizes.ok())
        return fault(session, prizes.error());
    std::vector<PrizeBars> bars;
    for (auto const& p : prizes.value()) {
        // Draw counts come apart from the catalogue and are matched by prize id; a prize with no
        // entry there gets 0 draws.
        auto drawn = std::find_if(
            draws.value().begin(), draws.value().end(), [&](PrizeDraws const& d) { return d.prize_id == p.id; });
        bars.push_back(PrizeBars { .name = p.prize.short_name.empty() ? p.prize.description : p.prize.short_name,
            .draws = drawn == draws.value().end() ? 0 : drawn->draws,
            .wins = p.won,
            .claims = p.claimed,
            .stock = p.prize.stock });
    }
    return page(session, 200, "概览", "overview", overview_body(numbers.value(), hours.value(), bars));
}

Console::Answer Console::content_list(httplib::Request const& req, ConsoleSession const& session)
{
    ListPage list = list_page_of(req);
    auto items = m_storage.content_page(list.q, wanted_of(list));
    if (!items.ok())
        return fault(session, items.error());
    auto shown = shown_rows(std::move(items.value()), list);
    return page(session, 200, "内容", "content", content_list_body(shown, list, session.csrf, ContentForm {}, ""));
}

Console::Answer Console::content_edit(httplib::Request const& req, ConsoleSession const& session)
{
    auto id = id_of(req.get_param_value("id"));
    // A missing or unreadable id skips the storage and takes the same 404 path as an id that is
    // not there.
    auto item = id ? m_storage.catalogue_content(*id) : sp::Result<std::optional<CatalogueContent>>(std::nullopt);
    if (!item.ok())
        return fault(session, item.error());
    if (!item.value())
        return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));
    auto const& c = *item.value();
    return page(session, 200, "编辑内容 #" + std::to_string(c.id), "content",
        content_edit_body(c.id, c.baskets, form_of(c.item), session.csrf, ""));
}

// An empty id adds an item and a readable one edits it. A form that fails its check, or whose
// picture cannot be stored, comes back with status 400 and what was typed.
Console::Answer Console::content_save(httplib::Request const& req, ConsoleSession const& session)
{
    ContentForm form = content_form_of(req);
    std::string id_text = field(req, "id");
    std::optional<RecordId> id = id_of(id_text);
    // An id that is present but unreadable must stop here; going on would add a new item where an
    // edit was meant.
    if (!id_text.empty() && !id)
        return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));

    auto checked = check_content(form);
    // The picture is stored only once the other fields have passed, so a form refused for them
    // leaves no file behind.
    if (checked.value) {
        if (auto bytes = upload(req, "picture")) {
            // On failure checked is replaced by one with no value, so the block below shows the
            // form again with the picture's problem.
            auto stored = store_picture(m_options.pictures_dir, "c-", *bytes);
            if (stored.value)
                form.picture = checked.value->picture = *stored.value;
            else
                checked = { .problem = stored.problem };
        }
    }
    if (!checked.value) {
        if (id) {
            // The item is read again for its basket count alone; the fields shown are the posted
            // ones. If the item has gone meanwhile the count is 0.
            auto item = m_storage.catalogue_content(*id);
            if (!item.ok())
                return fault(session, item.error());
            return page(session, 400, "编辑内容 #" + std::to_string(*id), "content",
                content_edit_body(*id, item.value() ? item.value()->baskets : 0, form, session.csrf, checked.problem));
        }
        // The form is shown again above the list's first page.
        ListPage list;
        auto items = m_storage.content_page("", wanted_of(list));
        if (!items.ok())
            return fault(session, items.error());
        auto shown = shown_rows(std::move(items.value()), list);
        return page(
            session, 400, "内容", "content", content_list_body(shown, list, session.csrf, form, checked.problem));
    }
    if (id) {
        // The storage writes the values before as its transaction found them.
        auto updated = m_storage.save_content(id, *checked.value,
            audit(session,
                { .action = "content.edit",
                    .subject = "内容 #" + std::to_string(*id),
                    .after = audit_text(*checked.value) }));
        if (!updated.ok())
            return fault(session, updated.error());
        // The item can vanish between opening the form and saving it, which shows up here as an
        // empty result.
        if (!updated.value())
            return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));
        return after_change(session, "/admin/content", "已保存内容 #" + std::to_string(*id) + "。");
    }
    // The id exists only once the storage has added the item, so the audit subject stops after the
    // #.
    auto added = m_storage.save_content(std::nullopt, *checked.value,
        audit(session, { .action = "content.add", .subject = "内容 #", .after = audit_text(*checked.value) }));
    if (!added.ok())
        return fault(session, added.error());
    RecordId new_id = added.value().value_or(0);
    return after_change(session, "/admin/content", "已添加内容 #" + std::to_string(new_id) + "。");
}

Console::Answer Console::content_remove(httplib::Request const& req, ConsoleSession const& session)
{
    // *id in the final notice is read only after removed is true, and that takes an id that was
    // read, since the other branch gives false.
    auto id = id_of(field(req, "id"));
    auto removed = id ? m_storage.remove_content(
                       *id, audit(session, { .action = "content.remove", .subject = "内容 #" + std::to_string(*id) }))
                      : sp::Result<bool>(false);
    if (!removed.ok())
        return fault(session, removed.error());
    if (!removed.value())
        return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));
    return after_change(session, "/admin/content", "已删除内容 #" + std::to_string(*id) + "。");
}

Console::Answer Console::prize_list(httplib::Request const& req, ConsoleSession const& session)
{
    ListPage list = list_page_of(req);
    auto prizes = m_storage.prize_page(list.q, wanted_of(list));
    if (!prizes.ok())
        return fault(session, prizes.error());
    auto shown = shown_rows(std::move(prizes.value()), list);
    // The sum of odds is asked of the storage and not added up from shown, which holds one page of
    // the prizes.
    auto odds = m_storage.odds_in_stock(m_clock.now());
    if (!odds.ok())
        return fault(session, odds.error());
    PrizeForm draft;
    // Whole days since the epoch plus 31: from any moment of day 100 this gives the start of day
    // 131 in UTC, so more than 30 and at most 31 days ahead.
    draft.expires = form_time((m_clock.now() / day_seconds + 31) * day_seconds);
    return page(session, 200, "奖品", "prizes",
        prize_list_body(shown, list, odds.value(), m_clock.now(), session.csrf, draft, ""));
}

Console::Answer Console::prize_edit(httplib::Request const& req, ConsoleSession const& session)
{
    auto id = id_of(req.get_param_value("id"));
    auto prize = id ? m_storage.catalogue_prize(*id) : sp::Result<std::optional<CataloguePrize>>(std::nullopt);
    if (!prize.ok())
        return fault(session, prize.error());
    if (!prize.value())
        return page(session, 404, "没有这个奖品", "prizes", message_body("没有这个奖品。"));
    auto const& p = *prize.value();
    return page(session, 200, "编辑奖品 #" + std::to_string(p.id), "prizes",
        prize_edit_body(p.id, p.won, form_of(p.prize), session.csrf, ""));
}

// Works like content_save(), with one more way to fail: the storage itself may refuse the prize
// because of the summed odds. problem therefore gathers the text from all three steps, and the end
// of the method shows the form with it.
Console::Answer Console::prize_save(httplib::Request const& req, ConsoleSession const& session)
{
    PrizeForm form = prize_form_of(req);
    std::string id_text = field(req, "id");
    std::optional<RecordId> id = id_of(id_text);
    if (!id_text.empty() && !id)
        return page(session, 404, "没有这个奖品", "prizes", message_body("没有这个奖品。"));

    UnixSeconds now = m_clock.now();
    auto checked = check_prize(form);
    std::string problem = checked.problem;
    if (checked.value) {
        if (auto bytes = upload(req, "picture")) {
            auto stored = store_picture(m_options.pictures_dir, "p-", *bytes);
            // The stored name goes into the form too, so that a form shown again after the odds
            // were refused still names the new picture.
            if (stored.value)
                form.picture = checked.value->picture = *stored.value;
            else
                problem = stored.problem;
        }
    }
    // *checked.value is read on the strength of problem being empty, so check_prize() must give a
    // problem whenever it gives no value.
    if (problem.empty()) {
        auto saved = m_storage.save_prize(id, *checked.value, now,
            audit(session,
                { .action = id ? "prize.edit" : "prize.add",
                    .subject = "奖品 #" + (id ? std::to_string(*id) : std::string()),
                    .after = audit_text(*checked.value) }));
        if (!saved.ok())
            return fault(session, saved.error());
        auto const& outcome = saved.value();
        if (outcome.outcome == PrizeSaveOutcome::NotFound)
            return page(session, 404, "没有这个奖品", "prizes", message_body("没有这个奖品。"));
        // Whatever is neither NotFound nor Saved falls through as a refusal over the odds: with
        // 0.7 in stock already, a new prize of 0.4 would make 1.1.
        if (outcome.outcome == PrizeSaveOutcome::Saved) {
            return after_change(session, "/admin/prizes",
                (id ? "已保存奖品 #" : "已添加奖品 #") + std::to_string(outcome.id) + "，从下一次抽奖起生效。");
        }
        problem = "保存后，有库存且未过期的奖品中奖概率之和将为 " + odds_text(outcome.odds_in_stock)
            + "，超过了 1，所以没有保存。请调低概率，或先调低其他奖品的概率或库存。";
    }
    if (id) {
        auto prize = m_storage.catalogue_prize(*id);
        if (!prize.ok())
            return fault(session, prize.error());
        return page(session, 400, "编辑奖品 #" + std::to_string(*id), "prizes",
            prize_edit_body(*id, prize.value() ? prize.value()->won : 0, form, session.csrf, problem));
    }
    // The form is shown again above the list's first page.
    ListPage list;
    auto prizes = m_storage.prize_page("", wanted_of(list));
    if (!prizes.ok())
        return fault(session, prizes.error());
    auto shown = shown_rows(std::move(prizes.value()), list);
    auto odds = m_storage.odds_in_stock(now);
    if (!odds.ok())
        return fault(session, odds.error());
    return page(
        session, 400, "奖品", "prizes", prize_list_body(shown, list, odds.value(), now, session.csrf, form, problem));
}

Console::Answer Console::claims(httplib::Request const& req, ConsoleSession const& session)
{
    ClaimView view = claim_view_of(req);
    auto found = m_storage.claims_page(filter_of(view), wanted_of(view.list));
    if (!found.ok())
        return fault(session, found.error());
    auto prizes = m_storage.catalogue_prizes();
    if (!prizes.ok())
        return fault(session, prizes.error());
    auto shown = shown_rows(std::move(found.value()), view.list);
    return page(
        session, 200, "待发货", "claims", claims_body(shown, prizes.value(), view, query_of(view), session.csrf));
}

// Takes the same filter as the claims page but asks for no page, so the file also holds matching
// claims beyond the page on screen. Without a session passed in, an error is answered as plain
// text.
Console::Answer Console::claims_file(httplib::Request const& req)
{
    ClaimView view = claim_view_of(req);
    auto found = m_storage.claims_to_ship(filter_of(view));
    if (!found.ok()) {
        if (on_storage_error)
            on_storage_error(found.error().message);
        return Answer { .status = status_of(found.error()),
            .content_type = "text/plain; charset=utf-8",
            .body = "服务器出错，请稍后再试。\n" };
    }
    // The date is the first ten characters of the shown time; without its dashes it leaves eight
    // digits for the file name.
    std::string day = shown_time(m_clock.now()).substr(0, 10);
    std::erase(day, '-');
    return Answer {
        .content_type = "text/csv; charset=utf-8",
        .body = claims_csv(found.value()),
        .headers = { { "Content-Disposition", "attachment; filename=\"claims-" + day + ".csv\"" } },
    };
}

Console::Answer Console::ship(httplib::Request const& req, ConsoleSession const& session)
{
    auto id = id_of(field(req, "id"));
    std::string note = std::string(sp::trimmed(field(req, "note")));
    if (note.size() > max_note_bytes)
        return page(session, 400, "待发货", "claims", message_body("备注不能超过 500 字节。"));
    // The filter is read from this same request, so the operator returns to the list and page the
    // request names.
    std::string back = claims_address(claim_view_of(req));
    if (!id)
        return page(session, 404, "待发货", "claims", message_body("没有这条领奖记录。"));
    std::vector<ShipOrder> orders { ShipOrder { .id = *id, .note = note } };
    std::vector<AuditRecord> records;
    for (auto const& record : shipping_records(orders, "claims.ship"))
        records.push_back(audit(session, record));
    // The true asks for the claims to be saved; import_shipping() passes false there to try the
    // orders out. The audit records go along in the same call, so the storage can write both
    // together.
    auto shipped = m_storage.ship_claims(orders, session.account, m_clock.now(), true, records);
    if (!shipped.ok())
        return fault(session, shipped.error());
    switch (shipped.value().at(0)) {
    case ShipOutcome::NotFound:
    case ShipOutcome::Repeated:
        return page(session, 404, "待发货", "claims", message_body("没有这条领奖记录。"));
    case ShipOutcome::AlreadyShipped:
        return after_change(session, back, "#" + std::to_string(*id) + " 此前已标记为已发货。");
    case ShipOutcome::Shipped:
        break;
    }
    return after_change(session, back, "已将 #" + std::to_string(*id) + " 标记为已发货。");
}

Console::Answer Console::ship_many(httplib::Request const& req, ConsoleSession const& session)
{
    std::string note = std::string(sp::trimmed(field(req, "note")));
    if (note.size() > max_note_bytes)
        return page(session, 400, "待发货", "claims", message_body("备注不能超过 500 字节。"));
    std::string back = claims_address(claim_view_of(req));
    std::vector<ShipOrder> orders;
    // A form posts ids once for each claim ticked, so they are read by index; field() would give
    // one of them.
    for (std::size_t i = 0; i < req.get_param_value_count("ids"); ++i) {
        auto id = id_of(req.get_param_value("ids", i));
        if (!id)
            return page(session, 404, "待发货", "claims", message_body("没有这条领奖记录。"));
        orders.push_back(ShipOrder { .id = *id, .note = note });
    }
    if (orders.empty())
        return after_change(session, back, "没有选中任何领奖记录。");
    std::vector<AuditRecord> records;
    for (auto const& record : shipping_records(orders, "claims.ship"))
        records.push_back(audit(session, record));
    auto shipped = m_storage.ship_claims(orders, session.account, m_clock.now(), true, records);
    if (!shipped.ok())
        return fault(session, shipped.error());
    // The notice says that none was saved, so this relies on ship_claims() writing all orders or
    // none. The first order that did not ship is the one named.
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (shipped.value()[i] != ShipOutcome::Shipped) {
            return after_change(
                session, back, "#" + std::to_string(orders[i].id) + " 已经发货或不存在，所以所选的一条也没有保存。");
        }
    }
    return after_change(session, back, "已将 " + std::to_string(orders.size()) + " 条标记为已发货。");
}

// Runs in two posts. The first tries the uploaded rows without saving and shows a preview; the
// confirmation is read and checked anew, so claims shipped in between are caught.
Console::Answer Console::import_shipping(httplib::Request const& req, ConsoleSession const& session)
{
    // The first post brings the file; the confirmation brings its rows again.
    bool confirm = field(req, "confirm") == "1";
    std::string text = confirm ? field(req, "rows") : std::string(upload(req, "csv").value_or(""));
    ImportSheet sheet = read_shipping_import(text);
    if (!sheet.problem.empty())
        return page(
            session, 400, "导入发货记录", "claims", import_preview_body({}, sheet.problem, false, session.csrf));
    std::vector<ShipOrder> orders;
    // checked[i] is the row behind orders[i], so outcomes can be written back to it. The pointers
    // go into sheet.rows, which must not grow or shrink while they are in use.
    std::vector<ImportRow*> checked;
    for (auto& row : sheet.rows) {
        if (row.problem.empty()) {
            orders.push_back(ShipOrder { .id = *row.id, .note = row.tracking });
            checked.push_back(&row);
        }
    }
    bool rows_fine = orders.size() == sheet.rows.size();
    std::vector<AuditRecord> records;
    for (auto const& record : shipping_records(orders, "claims.import"))
        records.push_back(audit(session, record));
    // A save needs both the confirmation and a sheet without bad rows. Otherwise the call is a
    // trial, which still finds claims that are missing, repeated or already shipped.
    auto shipped = m_storage.ship_claims(orders, session.account, m_clock.now(), confirm && rows_fine, records);
    if (!shipped.ok())
        return fault(session, shipped.error());
    bool all_shipped = rows_fine;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        switch (shipped.value()[i]) {
        case ShipOutcome::Shipped:
            break;
        case ShipOutcome::NotFound:
            checked[i]->problem = "没有这条领奖记录。";
            break;
        case ShipOutcome::AlreadyShipped:
            checked[i]->problem = "已经发货了。";
            break;
        case ShipOutcome::Repeated:
            checked[i]->problem = "与前面的行是同一条领奖记录。";
            break;
        }
        // In a trial Shipped means that the claim could be shipped. With three rows of which one
        // was shipped before, all_shipped ends false and the answer is the preview with status
        // 400.
        all_shipped = all_shipped && shipped.value()[i] == ShipOutcome::Shipped;
    }
    if (confirm && all_shipped)
        return after_change(session, "/admin/claims", "已导入 " + std::to_string(orders.size()) + " 条发货记录。");
    return page(session, all_shipped ? 200 : 400, "导入发货记录", "claims",
        import_preview_body(sheet.rows, "", confirm, session.csrf));
}

Console::Answer Console::mail_list(ConsoleSession const& session)
{
    auto mails = m_storage.mail_queue(mail_list_size);
    if (!mails.ok())
        return fault(session, mails.error());
    return page(session, 200, "邮件", "mail", mail_body(mails.value(), m_options.mail_outbox));
}

Console::Answer Console::mail_file(httplib::Request const& req, ConsoleSession const& session)
{
    // Only a mail file of the outbox: a plain name, never a dotted partial one.
    std::string name = req.get_param_value("name");
    // These tests must come before the path is built from name. An empty mail_outbox is refused as
    // well, as the path would then be relative to the working directory.
    if (m_options.mail_outbox.empty() || !is_plain_file_name(name) || name.starts_with('.') || !name.ends_with(".eml"))
        return page(session, 404, "邮件", "mail", message_body("没有这封邮件。"));
    std::ifstream in(std::filesystem::path(m_options.mail_outbox) / name, std::ios::binary);
    if (!in)
        return page(session, 404, "邮件", "mail", message_body("没有这封邮件。"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return page(session, 200, "邮件 " + name, "mail", mail_file_body(name, text));
}

Console::Answer Console::user_list(httplib::Request const& req, ConsoleSession const& session)
{
    ListPage list = list_page_of(req);
    auto users = m_storage.find_users(list.q, wanted_of(list));
    if (!users.ok())
        return fault(session, users.error());
    auto shown = shown_rows(std::move(users.value()), list);
    return page(session, 200, "用户", "users", users_body(shown, list));
}

Console::Answer Console::user_view(httplib::Request const& req, ConsoleSession const& session)
{
    std::string user = req.get_param_value("user");
    // Every user of the list has a page, also one whose entries went or who drew long ago.
    auto known = m_storage.user_known(user);
    if (!known.ok())
        return fault(session, known.error());
    if (!known.value())
        return page(session, 404, "用户", "users", message_body("没有这个用户。"));
    auto basket = m_storage.basket_contents(user);
    if (!basket.ok())
        return fault(session, basket.error());
    auto prizes = m_storage.prizes_of(user);
    if (!prizes.ok())
        return fault(session, prizes.error());
    auto reports = m_storage.sessions_of(user);
    if (!reports.ok())
        return fault(session, reports.error());
    auto claims = m_storage.claims_to_ship({ .user = user });
    if (!claims.ok())
        return fault(session, claims.error());
    auto draws = m_storage.draws_of(user, day_bounds(shown_zone(), m_clock.now(), chart_days));
    if (!draws.ok())
        return fault(session, draws.error());
    return page(session, 200, "用户", "users",
        user_body(user, basket.value(), prizes.value(), claims.value(), reports.value(), draws.value()));
}

// Serves the plain list and also the answer to a refused add or change, with its problem and
// status; the accounts are read afresh each time.
Console::Answer Console::operator_list(ConsoleSession const& session, std::string_view problem, int status)
{
    auto accounts = m_storage.operator_accounts();
    if (!accounts.ok())
        return fault(session, accounts.error());
    return page(session, status, "运营人员", "operators",
        operators_body(accounts.value(), session.account, session.csrf, problem));
}

Console::Answer Console::operator_add(httplib::Request const& req, ConsoleSession const& session)
{
    // The name is trimmed here as it is in sign_in(), so the name stored is the one that a sign-in
    // looks up.
    std::string name(sp::trimmed(field(req, "name")));
    std::string password = field(req, "password");
    if (name.empty() || name.size() > max_name_bytes || !operator_name_usable(name))
        return operator_list(session, "用户名须为 1 到 100 字节，不含控制字符。", 400);
    if (password.size() < min_password_bytes || password.size() > max_password_bytes)
        return operator_list(session, "初始密码至少 8 个字节。", 400);
    auto hash = hash_password(password);
    if (!hash.ok())
        return fault(session, hash.error());
    auto added = m_storage.add_operator_account(name, hash.value(),
        audit(session, { .action = "operator.add", .subject = "运营人员 " + name, .after = "在用；首次登录须改密码" }));
    if (!added.ok())
        return fault(session, added.error());
    if (!added.value())
        return operator_list(session, "已有名为“" + name + "”的运营人员。", 409);
    return after_change(session, "/admin/operators", "已添加运营人员“" + name + "”，首次登录时须修改密码。");
}

Console::Answer Console::operator_disable(httplib::Request const& req, ConsoleSession const& session)
{
    std::string name = field(req, "name");
    // One handler does both: 1 disables the account and anything else enables it again.
    bool disable = field(req, "disabled") == "1";
    // Operators cannot disable themselves, so whoever makes the change keeps a working account.
    if (disable && name == session.account)
        return operator_list(session, "不能停用自己的账号。", 400);
    auto changed = m_storage.set_operator_disabled(name, disable,
        audit(session,
            { .action = disable ? "operator.disable" : "operator.enable",
                .subject = "运营人员 " + name,
                .before = disable ? "在用" : "已停用",
                .after = disable ? "已停用" : "在用" }));
    if (!changed.ok())
        return fault(session, changed.error());
    if (!changed.value())
        return operator_list(session, "没有这个运营人员。", 404);
    return after_change(session, "/admin/operators",
        (disable ? "已停用“" : "已启用“") + name + (disable ? "”，其登录已全部结束。" : "”。"));
}

Console::Answer Console::password_page(ConsoleSession const& session, bool forced, std::string_view problem, int status)
{
    return page(session, status, "修改密码", "password", password_body(forced, session.csrf, problem));
}

// The current password is asked for even in a forced change. The tests run in order, and the new
// password is looked at only after the current one has matched.
Console::Answer Console::change_password(httplib::Request const& req, ConsoleSession const& session)
{
    auto account = m_storage.operator_account(session.account);
    if (!account.ok())
        return fault(session, account.error());
    bool forced = account.value() && account.value()->must_change;
    std::string current = field(req, "current");
    std::string fresh = field(req, "password");
    // The length is tested before password_matches(), so an overlong entry is not hashed.
    if (!account.value() || current.size() > max_password_bytes
        || !password_matches(account.value()->password_hash, current))
        return password_page(session, forced, "当前密码不正确。", 400);
    if (fresh.size() < min_password_bytes || fresh.size() > max_password_bytes)
        return password_page(session, forced, "新密码至少 8 个字节。", 400);
    if (fresh != field(req, "again"))
        return password_page(session, forced, "两次输入的新密码不一样。", 400);
    // Without this a forced change could be met by typing the first password again.
    if (fresh == current)
        return password_page(session, forced, "新密码不能与当前密码相同。", 400);
    auto hash = hash_password(fresh);
    if (!hash.ok())
        return fault(session, hash.error());
    // Before and after are fixed words: neither a password nor its hash belongs in the audit
    // record.
    auto saved = m_storage.set_operator_password(session.account, hash.value(), false,
        audit(session,
            { .action = "operator.password",
                .subject = "运营人员 " + session.account,
                .before = "（旧密码）",
                .after = "（新密码）" }));
    if (!saved.ok())
        return fault(session, saved.error());
    return after_change(session, "/admin/", "密码已修改。");
}

// Stamps a record with the time and the signed-in operator. Changes go through here, so the
// account comes from the session and not from a form field.
AuditRecord Console::audit(ConsoleSession const& session, AuditRecord record) const
{
    record.at = m_clock.now();
    record.account = session.account;
    return record;
}

Console::Answer Console::audit_list(httplib::Request const& req, ConsoleSession const& session)
{
    AuditView view { .account = req.get_param_value("account"), .action = req.get_param_value("action") };
    if (std::string from = req.get_param_value("from"); read_form_date(from))
        view.from = from;
    if (std::string to = req.get_param_value("to"); read_form_date(to))
        view.to = to;
    view.list = list_page_of(req);
    AuditFilter filter { .account = view.account, .action_prefix = view.action, .search = view.list.q };
    if (auto from = read_form_date(view.from))
        filter.from = shown_zone().to_utc(*from);
    // As in filter_of(), the day is added before the change to UTC, so records of the last day are
    // included.
    if (auto to = read_form_date(view.to))
        filter.until = shown_zone().to_utc(*to + day_seconds);
    auto records = m_storage.audit_page(filter, wanted_of(view.list));
    if (!records.ok())
        return fault(session, records.error());
    auto accounts = m_storage.operator_accounts();
    if (!accounts.ok())
        return fault(session, accounts.error());
    auto shown = shown_rows(std::move(records.value()), view.list);
    return page(session, 200, "操作记录", "audit", audit_body(shown, accounts.value(), view));
}

Console::Answer Console::prize_remove(httplib::Request const& req, ConsoleSession const& session)
{
    auto id = id_of(field(req, "id"));
    auto removed = id ? m_storage.remove_prize(
                       *id, audit(session, { .action = "prize.remove", .subject = "奖品 #" + std::to_string(*id) }))
                      : sp::Result<PrizeRemoval>(PrizeRemoval::NotFound);
    if (!removed.ok())
        return fault(session, removed.error());
    switch (removed.value()) {
    case PrizeRemoval::NotFound:
        return page(session, 404, "没有这个奖品", "prizes", message_body("没有这个奖品。"));
    // Reached only through the storage's answer, so id is set here. A prize someone has won stays,
    // and the message points to pausing it instead.
    case PrizeRemoval::Won:
        return page(session, 409, "编辑奖品 #" + std::to_string(*id), "prizes",
            message_body("已有用户抽中过这个奖品，所以不能删除；可以暂停它，它就不再被抽中。"));
    case PrizeRemoval::Removed:
        break;
    }
    return after_change(session, "/admin/prizes", "已删除奖品 #" + std::to_string(*id) + "。");
}

} // namespace starpick::server::admin
