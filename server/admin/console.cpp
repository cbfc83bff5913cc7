#include "server/admin/console.h"

#include "base/text.h"
#include "server/admin/claims_csv.h"
#include "server/admin/forms.h"
#include "server/admin/pages.h"
#include "server/admin/passwords.h"
#include "server/package.h"
#include "server/xml_reply.h"

#include <httplib.h>

#include <algorithm>

namespace starpick::server::admin {

namespace {

constexpr std::string_view cookie_name = "starpick_console";
constexpr std::size_t max_name_bytes = 100;
constexpr std::size_t max_password_bytes = 1024;
constexpr std::size_t max_note_bytes = 500;
constexpr int chart_days = 30;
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
    auto found = req.files.find(name);
    if (found == req.files.end() || found->second.filename.empty() || found->second.content.empty())
        return std::nullopt;
    return std::string_view(found->second.content);
}

std::optional<RecordId> id_of(std::string_view text)
{
    auto id = sp::read_whole(text);
    if (!id || *id <= 0)
        return std::nullopt;
    return *id;
}

// The claims filter from the query, each part kept only when it reads.
ClaimView claim_view_of(httplib::Request const& req)
{
    ClaimView view;
    view.prize_id = id_of(req.get_param_value("prize")).value_or(0);
    if (std::string from = req.get_param_value("from"); read_form_date(from))
        view.from = from;
    if (std::string to = req.get_param_value("to"); read_form_date(to))
        view.to = to;
    if (std::string state = req.get_param_value("state"); state == "open" || state == "shipped")
        view.state = state;
    return view;
}

// The filter as a query string; every part is digits, a date or a word.
std::string query_of(ClaimView const& view)
{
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
    add("state", view.state);
    return query;
}

ClaimFilter filter_of(ClaimView const& view)
{
    ClaimFilter filter;
    if (view.prize_id)
        filter.prize_id = view.prize_id;
    if (auto from = read_form_date(view.from))
        filter.from = *from;
    if (auto to = read_form_date(view.to))
        filter.until = *to + day_seconds;
    return filter;
}

std::vector<ClaimToShip> in_state(std::vector<ClaimToShip> claims, std::string_view state)
{
    if (state == "open")
        std::erase_if(claims, [](auto const& c) { return c.shipped_at.has_value(); });
    else if (state == "shipped")
        std::erase_if(claims, [](auto const& c) { return !c.shipped_at.has_value(); });
    return claims;
}

ContentForm content_form_of(httplib::Request const& req)
{
    ContentForm form {
        .group = field(req, "group"),
        .title = field(req, "title"),
        .source = field(req, "source"),
        .text = field(req, "text"),
        .kind = field(req, "kind"),
        .picture = field(req, "current_picture"),
    };
    if (!is_plain_file_name(form.picture) || field(req, "drop_picture") == "1")
        form.picture.clear();
    return form;
}

PrizeForm prize_form_of(httplib::Request const& req)
{
    PrizeForm form {
        .description = field(req, "description"),
        .delivery = field(req, "delivery"),
        .stock = field(req, "stock"),
        .probability = field(req, "probability"),
        .expires = field(req, "expires"),
        .picture = field(req, "current_picture"),
    };
    if (!is_plain_file_name(form.picture) || field(req, "drop_picture") == "1")
        form.picture.clear();
    return form;
}

std::string odds_text(double odds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", odds);
    return text;
}

} // namespace

Console::Console(Storage& storage, Clock const& clock, ConsoleOptions options)
    : m_storage(storage)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_sessions(storage, m_options.idle_seconds)
    , m_limit(storage)
{
}

bool Console::owns(std::string_view path) { return path == "/admin" || path.starts_with("/admin/"); }

void Console::handle(httplib::Request const& req, httplib::Response& res)
{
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
    for (auto& [name, value] : reply.headers)
        res.set_header(name, value);
}

Console::Answer Console::answer(httplib::Request const& req)
{
    std::string_view path = req.path;
    std::string_view method = req.method;
    if (path == "/admin")
        return Answer { .status = 303, .headers = { { "Location", "/admin/" } } };
    UnixSeconds now = m_clock.now();
    std::string token = cookie_of(req, cookie_name);
    std::optional<ConsoleSession> session;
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
    if (post && !same_secret(field(req, "csrf"), session->csrf)) {
        return page(*session, 403, "请求未被接受", "",
            message_body("页面已过期或请求来源不明，没有做任何改动。请重新打开页面后再试。"));
    }

    if (get && path == "/admin/")
        return overview(*session);
    if (get && path == "/admin/content")
        return content_list(*session);
    if (get && path == "/admin/content/edit")
        return content_edit(req, *session);
    if (post && path == "/admin/content/save")
        return content_save(req, *session);
    if (post && path == "/admin/content/remove")
        return content_remove(req, *session);
    if (get && path == "/admin/prizes")
        return prize_list(*session);
    if (get && path == "/admin/prizes/edit")
        return prize_edit(req, *session);
    if (post && path == "/admin/prizes/save")
        return prize_save(req, *session);
    if (get && path == "/admin/claims")
        return claims(req, *session);
    if (get && path == "/admin/claims.csv")
        return claims_file(req);
    if (post && path == "/admin/claims/ship")
        return ship(req, *session);
    if (post && path == "/admin/logout")
        return sign_out(*session);
    return page(*session, 404, "没有这个页面", "", message_body("没有这个页面。"));
}

std::string const& Console::decoy_hash()
{
    std::call_once(m_decoy_once, [this] {
        auto hash = hash_password("no operator has this password");
        m_decoy = hash.ok() ? hash.value() : std::string();
    });
    return m_decoy;
}

std::string client_address(httplib::Request const& req, std::vector<std::string> const& trusted_proxies)
{
    bool trusted = std::find(trusted_proxies.begin(), trusted_proxies.end(), req.remote_addr) != trusted_proxies.end();
    if (!trusted || !req.has_header("X-Forwarded-For"))
        return req.remote_addr;
    std::string forwarded = req.get_header_value("X-Forwarded-For");
    auto comma = forwarded.rfind(',');
    std::string_view last
        = comma == std::string::npos ? std::string_view(forwarded) : std::string_view(forwarded).substr(comma + 1);
    last = sp::trimmed(last);
    return last.empty() ? req.remote_addr : std::string(last);
}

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
    if (name.size() <= max_name_bytes && password.size() <= max_password_bytes) {
        auto stored = m_storage.operator_password(name);
        if (!stored.ok())
            return sign_in_fault(stored.error(), name);
        // An unknown name is checked against a decoy, so it takes as long as a known one.
        good = password_matches(stored.value() ? *stored.value() : decoy_hash(), password) && stored.value();
    }
    if (!good) {
        if (auto counted = m_limit.failed(name, address, now); !counted.ok())
            return sign_in_fault(counted.error(), name);
        return Answer { .status = 401, .body = sign_in_page("用户名或密码不正确。", name) };
    }
    if (auto forgotten = m_limit.succeeded(name); !forgotten.ok())
        return sign_in_fault(forgotten.error(), name);
    auto session = m_sessions.open(name, now);
    if (!session.ok())
        return sign_in_fault(session.error(), name);
    return Answer { .status = 303,
        .headers = { { "Location", "/admin/" }, { "Set-Cookie", session_cookie(session.value().token, false) } } };
}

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

Console::Answer Console::fault(ConsoleSession const& session, sp::Error const& error)
{
    if (on_storage_error)
        on_storage_error(error.message);
    return page(session, status_of(error), "服务器出错", "", message_body("服务器出错，操作没有完成。请稍后再试。"));
}

Console::Answer Console::sign_in_fault(sp::Error const& error, std::string_view name)
{
    if (on_storage_error)
        on_storage_error(error.message);
    return Answer { .status = status_of(error), .body = sign_in_page("服务器出错，请稍后再试。", name) };
}

Console::Answer Console::after_change(ConsoleSession const& session, std::string location, std::string notice)
{
    if (auto left = m_sessions.leave_notice(session.token, notice); !left.ok())
        return fault(session, left.error());
    return Answer { .status = 303, .headers = { { "Location", std::move(location) } } };
}

Console::Answer Console::overview(ConsoleSession const& session)
{
    UnixSeconds today = m_clock.now() / day_seconds * day_seconds;
    auto numbers = m_storage.daily_numbers(today - (chart_days - 1) * day_seconds, chart_days);
    if (!numbers.ok())
        return fault(session, numbers.error());
    return page(session, 200, "概览", "overview", overview_body(numbers.value()));
}

Console::Answer Console::content_list(ConsoleSession const& session)
{
    auto items = m_storage.catalogue_contents();
    if (!items.ok())
        return fault(session, items.error());
    return page(session, 200, "内容", "content", content_list_body(items.value(), session.csrf, ContentForm {}, ""));
}

Console::Answer Console::content_edit(httplib::Request const& req, ConsoleSession const& session)
{
    auto id = id_of(req.get_param_value("id"));
    auto item = id ? m_storage.catalogue_content(*id) : sp::Result<std::optional<CatalogueContent>>(std::nullopt);
    if (!item.ok())
        return fault(session, item.error());
    if (!item.value())
        return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));
    auto const& c = *item.value();
    return page(session, 200, "编辑内容 #" + std::to_string(c.id), "content",
        content_edit_body(c.id, c.baskets, form_of(c.item), session.csrf, ""));
}

Console::Answer Console::content_save(httplib::Request const& req, ConsoleSession const& session)
{
    ContentForm form = content_form_of(req);
    std::string id_text = field(req, "id");
    std::optional<RecordId> id = id_of(id_text);
    if (!id_text.empty() && !id)
        return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));

    auto checked = check_content(form);
    if (checked.value) {
        if (auto bytes = upload(req, "picture")) {
            auto stored = store_picture(m_options.pictures_dir, "c-", *bytes);
            if (stored.value)
                form.picture = checked.value->picture = *stored.value;
            else
                checked = { .problem = stored.problem };
        }
    }
    if (!checked.value) {
        if (id) {
            auto item = m_storage.catalogue_content(*id);
            if (!item.ok())
                return fault(session, item.error());
            return page(session, 400, "编辑内容 #" + std::to_string(*id), "content",
                content_edit_body(*id, item.value() ? item.value()->baskets : 0, form, session.csrf, checked.problem));
        }
        auto items = m_storage.catalogue_contents();
        if (!items.ok())
            return fault(session, items.error());
        return page(
            session, 400, "内容", "content", content_list_body(items.value(), session.csrf, form, checked.problem));
    }
    if (id) {
        auto updated = m_storage.update_content(*id, *checked.value);
        if (!updated.ok())
            return fault(session, updated.error());
        if (!updated.value())
            return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));
        return after_change(session, "/admin/content", "已保存内容 #" + std::to_string(*id) + "。");
    }
    auto added = m_storage.add_content(*checked.value);
    if (!added.ok())
        return fault(session, added.error());
    return after_change(session, "/admin/content", "已添加内容 #" + std::to_string(added.value()) + "。");
}

Console::Answer Console::content_remove(httplib::Request const& req, ConsoleSession const& session)
{
    auto id = id_of(field(req, "id"));
    auto removed = id ? m_storage.remove_content(*id) : sp::Result<bool>(false);
    if (!removed.ok())
        return fault(session, removed.error());
    if (!removed.value())
        return page(session, 404, "没有这条内容", "content", message_body("没有这条内容，它可能已被删除。"));
    return after_change(session, "/admin/content", "已删除内容 #" + std::to_string(*id) + "。");
}

Console::Answer Console::prize_list(ConsoleSession const& session)
{
    auto prizes = m_storage.catalogue_prizes();
    if (!prizes.ok())
        return fault(session, prizes.error());
    auto odds = m_storage.odds_in_stock(m_clock.now());
    if (!odds.ok())
        return fault(session, odds.error());
    PrizeForm draft;
    draft.expires = form_time((m_clock.now() / day_seconds + 31) * day_seconds);
    return page(session, 200, "奖品", "prizes", prize_list_body(prizes.value(), odds.value(), session.csrf, draft, ""));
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
            if (stored.value)
                form.picture = checked.value->picture = *stored.value;
            else
                problem = stored.problem;
        }
    }
    if (problem.empty()) {
        auto saved = m_storage.save_prize(id, *checked.value, now);
        if (!saved.ok())
            return fault(session, saved.error());
        auto const& outcome = saved.value();
        if (outcome.outcome == PrizeSaveOutcome::NotFound)
            return page(session, 404, "没有这个奖品", "prizes", message_body("没有这个奖品。"));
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
    auto prizes = m_storage.catalogue_prizes();
    if (!prizes.ok())
        return fault(session, prizes.error());
    auto odds = m_storage.odds_in_stock(now);
    if (!odds.ok())
        return fault(session, odds.error());
    return page(
        session, 400, "奖品", "prizes", prize_list_body(prizes.value(), odds.value(), session.csrf, form, problem));
}

Console::Answer Console::claims(httplib::Request const& req, ConsoleSession const& session)
{
    ClaimView view = claim_view_of(req);
    auto found = m_storage.claims_to_ship(filter_of(view));
    if (!found.ok())
        return fault(session, found.error());
    auto prizes = m_storage.catalogue_prizes();
    if (!prizes.ok())
        return fault(session, prizes.error());
    auto shown = in_state(std::move(found.value()), view.state);
    return page(
        session, 200, "待发货", "claims", claims_body(shown, prizes.value(), view, query_of(view), session.csrf));
}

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
    std::string day = format_time(m_clock.now()).substr(0, 10);
    std::erase(day, '-');
    return Answer {
        .content_type = "text/csv; charset=utf-8",
        .body = claims_csv(in_state(std::move(found.value()), view.state)),
        .headers = { { "Content-Disposition", "attachment; filename=\"claims-" + day + ".csv\"" } },
    };
}

Console::Answer Console::ship(httplib::Request const& req, ConsoleSession const& session)
{
    auto id = id_of(field(req, "id"));
    std::string note = std::string(sp::trimmed(field(req, "note")));
    if (note.size() > max_note_bytes)
        return page(session, 400, "待发货", "claims", message_body("备注不能超过 500 字节。"));
    auto shipped
        = id ? m_storage.mark_shipped(*id, note, m_clock.now()) : sp::Result<ShipOutcome>(ShipOutcome::NotFound);
    if (!shipped.ok())
        return fault(session, shipped.error());
    switch (shipped.value()) {
    case ShipOutcome::NotFound:
        return page(session, 404, "待发货", "claims", message_body("没有这条领奖记录。"));
    case ShipOutcome::AlreadyShipped:
        return after_change(session, "/admin/claims", "#" + std::to_string(*id) + " 此前已标记为已发货。");
    case ShipOutcome::Shipped:
        break;
    }
    return after_change(session, "/admin/claims", "已将 #" + std::to_string(*id) + " 标记为已发货。");
}

} // namespace starpick::server::admin
