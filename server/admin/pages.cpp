/*
 * Builds the console's pages as HTML strings. Small helpers in the unnamed namespace make fields,
 * cells, filters and pagers; the body functions join them into the content of one screen, and
 * framed_page puts such content under the header and navigation. Callers hand in the records, the
 * view or the typed draft, the problem text and the CSRF value; nothing is kept between calls.
 * Text from records and operators passes through esc when it enters the markup, while bodies,
 * action paths and fixed labels are joined as they are. Times are shown in the console's zone,
 * which the header names.
 */
#include "server/admin/pages.h"

#include "base/text.h"
#include "server/admin/chart.h"
#include "server/admin/time_zone.h"
#include "server/xml_reply.h"

#include <algorithm>
#include <cstdio>

namespace starpick::server::admin {

namespace {

// A time for a table cell, its date and its clock time each kept whole: a
// narrow column breaks between them, never inside a date.
std::string time_html(UnixSeconds utc, std::size_t length = 19)
{
    // The length cuts a text such as "2024-05-01 08:30:15": 19 characters keep the seconds, 16
    // stop after the minute and leave "2024-05-01 08:30".
    std::string const shown = shown_time(utc).substr(0, length);
    auto const space = shown.find(' ');
    // A text cut down to its date has no space. Without this case npos + 1 would wrap round to 0
    // below, and the text would appear twice.
    if (space == std::string::npos)
        return "<span class=\"nw\">" + shown + "</span>";
    return "<span class=\"nw\">" + shown.substr(0, space) + "</span> <span class=\"nw\">" + shown.substr(space + 1)
        + "</span>";
}

// The result goes both between tags and inside double-quoted attributes. A value must pass through
// here exactly once: a second pass would escape the entities of the first, and the operator would
// see their letters.
std::string esc(std::string_view text) { return sp::xml_escape(text); }

// Goes into the head of each page, so the class names written by the functions below must match
// the selectors here. It is joined without esc, because a browser does not decode entities inside
// a style element and the quoted font names would break. The rules for narrow screens must stay
// after the general ones they replace: with equal selectors the later rule wins.
constexpr std::string_view style = R"css(
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.5 "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif; color: #222; background: #f4f5f8; }
header { display: flex; align-items: center; gap: 24px; padding: 10px 24px; background: #27304a; color: #fff; }
header strong { font-size: 16px; }
nav { display: flex; gap: 4px; flex: 1; }
nav a { color: #cfd6ea; text-decoration: none; padding: 6px 12px; border-radius: 4px; }
nav a.on { background: #46527a; color: #fff; }
header form { margin: 0; }
header button { background: none; border: 1px solid #8a94b5; color: #fff; }
main { max-width: 1180px; margin: 0 auto; padding: 16px 24px 48px; }
h1 { font-size: 20px; margin: 8px 0 16px; }
h2 { font-size: 16px; margin: 28px 0 10px; }
table { border-collapse: collapse; width: 100%; background: #fff; }
table.numbers { width: auto; min-width: 520px; }
th, td { border: 1px solid #dde0e8; padding: 6px 8px; text-align: left; vertical-align: top; overflow-wrap: anywhere; }
th { background: #eceef4; font-weight: normal; color: #555; }
td.n, th.n { text-align: right; white-space: nowrap; }
td.contact, td.postcode, td.user { white-space: nowrap; overflow-wrap: normal; }
span.nw { white-space: nowrap; overflow-wrap: normal; }
tr.bad td.outcome { color: #c0392b; }
form.card, section.card { background: #fff; border: 1px solid #dde0e8; padding: 16px; }
form.card label { display: block; margin: 0 0 10px; }
form.card label > span.name { display: inline-block; width: 9em; color: #555; }
input, select, textarea, button { font: inherit; }
input[type=text], input[type=password], input[type=number], input[type=datetime-local], textarea, select { padding: 4px 6px; border: 1px solid #b9bfce; border-radius: 3px; }
form.card input[type=text], textarea { width: 32em; max-width: 100%; }
textarea { height: 7em; vertical-align: top; }
td.description, td.values { white-space: pre-line; }
form.card input.short { width: 14em; }
button { padding: 5px 14px; border: 1px solid #3b6fd8; background: #3b6fd8; color: #fff; border-radius: 3px; cursor: pointer; }
button.danger { background: #c0392b; border-color: #c0392b; }
.notice { background: #e6f4ea; border: 1px solid #9fd3ae; padding: 8px 12px; margin: 0 0 16px; }
.problem { background: #fdecea; border: 1px solid #f1a9a0; padding: 8px 12px; margin: 0 0 16px; }
.filter { display: flex; gap: 12px; align-items: end; flex-wrap: wrap; margin: 0 0 12px; }
.filter label { display: flex; flex-direction: column; color: #555; }
.ship input[type=text] { width: 10em; }
.muted { color: #777; }
.sign-in { max-width: 420px; margin: 12vh auto; }
.sign-in form.card label > span.name { width: 4em; }
.sign-in form.card input { width: 16em; }
header a.who { color: #fff; text-decoration: none; white-space: nowrap; }
header .zone { color: #aab3cc; font-size: 12px; white-space: nowrap; }
nav a, th, button, .pager a { white-space: nowrap; }
@media (max-width: 760px) {
  header { flex-wrap: wrap; gap: 8px 12px; padding: 8px 12px; }
  header strong { flex: 1; }
  nav { order: 3; flex-basis: 100%; overflow-x: auto; }
  nav a { padding: 6px 8px; }
  main { padding: 12px 12px 40px; }
  table, table.numbers { display: block; overflow-x: auto; min-width: 0; max-width: 100%; }
  th, td { min-width: 5.5em; }
  th.n, td.n, td.pick { min-width: 0; }
  form.card label > span.name { display: block; width: auto; }
  form.card input[type=text], form.card input[type=password], form.card input.short, textarea { width: 100%; }
  .filter { gap: 8px; }
  .filter label { flex: 1 1 40%; }
  .filter label input, .filter label select { width: 100%; }
  .sign-in { margin: 6vh 12px; }
  .sign-in form.card input { width: 100%; }
}
svg.chart { background: #fff; border: 1px solid #dde0e8; max-width: 100%; height: auto; }
img.thumb { max-width: 64px; max-height: 48px; }
pre.mail { background: #fff; border: 1px solid #dde0e8; padding: 12px; white-space: pre-wrap; overflow-wrap: anywhere; }
)css";

// Ends after the closing head tag; the caller opens the body and closes both body and html. The
// title is escaped here, so it must come in as plain text.
std::string head(std::string_view title)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<link rel=\"icon\" href=\"/admin/favicon.svg\" type=\"image/svg+xml\"><title>"
        + esc(title) + " · 摘星星运营后台</title><style>" + std::string(style) + "</style></head>";
}

// Empty text gives an empty string, so callers can add a notice without asking first whether there
// is one. `kind` is both the CSS class and the choice of role: "problem" becomes an alert, which
// screen readers announce at once, and any other kind a status. It is not escaped, so it must be a
// fixed word.
std::string notice_of(std::string_view text, std::string_view kind)
{
    if (text.empty())
        return {};
    return "<p class=\"" + std::string(kind) + "\" role=\"" + (kind == "problem" ? "alert" : "status") + "\">"
        + esc(text) + "</p>";
}

// The forms that post a change, and the one that signs out, each carry this hidden value; the
// sign-in form and the filters, which use GET, do not. A new form that posts from inside the
// console needs it too.
std::string csrf_field(std::string_view csrf)
{
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + esc(csrf) + "\">";
}

// Only the value is escaped; label and name are joined as they are and must be fixed texts.
// `required` is a check made by the browser alone, so it does not prove that the posted field is
// filled.
std::string text_field(std::string_view label, std::string_view name, std::string_view value, bool required = false)
{
    return "<label><span class=\"name\">" + std::string(label) + "</span><input type=\"text\" name=\""
        + std::string(name) + "\" value=\"" + esc(value) + "\"" + (required ? " required" : "") + "></label>";
}

// Escapes both the value and the label, so callers pass plain text, such as a prize's name.
// Nothing here stops two options from being marked; the caller's conditions must exclude each
// other.
std::string option(std::string_view value, std::string_view label, bool selected)
{
    return "<option value=\"" + esc(value) + "\"" + (selected ? " selected" : "") + ">" + esc(label) + "</option>";
}

// The plain file name is turned into an address by picture_path and is also the alternative text,
// so the name still shows when the image cannot be loaded.
std::string picture_cell(std::string_view file)
{
    if (file.empty())
        return "<span class=\"muted\">无</span>";
    return "<img class=\"thumb\" src=\"" + esc(picture_path(file)) + "\" alt=\"" + esc(file) + "\">";
}

// Shared by the content and the prize form. It sends up to three fields: the new file, the name of
// the present one, and the wish to drop it.
std::string picture_fields(std::string_view current)
{
    // `accept` only narrows the browser's file dialog. The four types and the 2 MB are written out
    // by hand, so they must be changed together with picture_ending and max_picture_bytes.
    std::string html = "<label><span class=\"name\">图片</span><input type=\"file\" name=\"picture\" "
                       "accept=\"image/png,image/jpeg,image/gif,image/webp\"> "
                       "<span class=\"muted\">PNG、JPEG、GIF 或 WebP，不超过 2 MB</span></label>";
    // A record without a picture has nothing to keep or drop, so it gets the upload field alone.
    if (!current.empty()) {
        // A browser does not let a page fill in a file field, so the name of the present picture
        // has to travel in a field of its own.
        html += "<input type=\"hidden\" name=\"current_picture\" value=\"" + esc(current) + "\">";
        // An unticked box is not sent at all: drop_picture arrives as "1" or is missing.
        html += "<label><span class=\"name\">现有图片</span>" + picture_cell(current)
            + " <input type=\"checkbox\" name=\"drop_picture\" value=\"1\"> 去掉图片</label>";
    }
    return html;
}

// The claims filter as hidden fields, so that a change made from the page comes back to it.
std::string filter_fields(ClaimView const& view)
{
    std::string html;
    // An empty value leaves its field out, so a filter that is not set is missing from the post
    // and does not arrive as an empty text.
    auto add = [&](std::string_view name, std::string const& value) {
        if (!value.empty())
            html += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + esc(value) + "\">";
    };
    // A prize_id of 0 means all prizes. Turned into text it would be "0" and be sent as if it were
    // a choice, so it becomes an empty text and is dropped; 7 gives the field prize with the value
    // 7.
    add("prize", view.prize_id ? std::to_string(view.prize_id) : std::string());
    add("from", view.from);
    add("to", view.to);
    add("state", view.state);
    add("q", view.list.q);
    // Size and page are numbers and so never empty: both go along each time, and the page number
    // is what leads back to the same part of the list.
    add("size", std::to_string(view.list.size));
    add("page", std::to_string(view.list.page));
    return html;
}

// The search box and page size of a list; `hidden` carries the rest of its filter.
std::string search_fields(ListPage const& list, std::string_view placeholder)
{
    // Gives the fields without a form around them, so that the claims and audit pages can put them
    // among their own filters. The page number is not one of the fields, so a new search does not
    // carry over the old position. The placeholder is not escaped and must be a fixed text.
    std::string html = "<label>搜索<input type=\"search\" name=\"q\" value=\"" + esc(list.q) + "\" placeholder=\""
        + std::string(placeholder) + "\"></label><label>每页<select name=\"size\">";
    // When list.size is none of page_sizes, no option is marked and the browser shows the first
    // one.
    for (int size : page_sizes)
        html += option(std::to_string(size), std::to_string(size), list.size == size);
    return html + "</select></label>";
}

// Uses GET, so that the search stands in the address and survives a reload; for the same reason it
// needs no CSRF field.
std::string search_form(std::string_view action, ListPage const& list, std::string_view placeholder)
{
    return "<form class=\"filter\" method=\"get\" action=\"" + std::string(action) + "\">"
        + search_fields(list, placeholder) + "<button type=\"submit\">搜索</button></form>";
}

// "第 2 / 5 页" with links to the pages before and after, keeping `query`.
std::string pager(std::string_view path, std::string_view query, ListPage const& list)
{
    // Rounds up: 41 records at 20 a page give (41 + 19) / 20 = 3 pages, 40 give 59 / 20 = 2. An
    // empty list counts as one page, so that it reads 1 / 1. list.size is the divisor and must be
    // at least 1.
    std::size_t pages = list.total == 0 ? 1 : (list.total + static_cast<std::size_t>(list.size) - 1) / list.size;
    // `query` must already be URL-encoded, but not escaped for HTML, since the whole address is
    // escaped here once. For page 3 of "/admin/users" with "q=a" the address is
    // "/admin/users?q=a&page=3"; with an empty query it is "/admin/users?page=3".
    auto link = [&](int page, std::string_view label) {
        std::string address = std::string(path) + "?" + std::string(query);
        if (!query.empty())
            address += "&";
        address += "page=" + std::to_string(page);
        return "<a href=\"" + esc(address) + "\">" + std::string(label) + "</a>";
    };
    std::string html = "<p class=\"pager\">共 " + std::to_string(list.total) + " 条 · 第 " + std::to_string(list.page)
        + " / " + std::to_string(pages) + " 页";
    if (list.page > 1)
        html += " · " + link(list.page - 1, "上一页");
    // The cast avoids comparing signed with unsigned, and expects a page that is not negative. A
    // page beyond the last one gets the link back but none forward.
    if (static_cast<std::size_t>(list.page) < pages)
        html += " · " + link(list.page + 1, "下一页");
    return html + "</p>";
}

// Whether a prize can be drawn now, and if not why.
std::string prize_state(NewPrize const& prize, UnixSeconds now)
{
    // The first reason that holds is the one shown, so a prize that is both paused and expired
    // reads as paused. The end time itself no longer counts: with expires_at 1000 the prize is
    // still open at 999 and expired at 1000.
    if (prize.paused)
        return "已暂停";
    if (prize.expires_at <= now)
        return "已过期";
    if (prize.stock <= 0)
        return "无库存";
    return "可抽中";
}

// What the console's lists call a prize: its short name, or its description.
std::string_view prize_name(NewPrize const& prize)
{
    // The view points into `prize`, so the record must outlive it; do not pass a temporary and
    // keep the result.
    return prize.short_name.empty() ? std::string_view(prize.description) : std::string_view(prize.short_name);
}

std::string probability_text(double value)
{
    // Six significant digits hide the rounding of sums: 0.1 + 0.2 shows as "0.3", and 0.05 stays
    // "0.05" without trailing zeros. Very small values switch to an exponent, 0.00001 giving
    // "1e-05". With this format a number stays far below 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Serves both adding and editing; the caller's id and button text make the difference. The values
// are the texts of a ContentForm and not of a checked record, so a refused entry can be shown
// again as it was typed.
std::string content_form(std::string_view action, std::string_view button, std::string_view csrf,
    ContentForm const& form, std::string_view id)
{
    // The multipart encoding is needed for the picture: with the default encoding a browser would
    // send only the file's name, not its bytes.
    std::string html = "<form class=\"card\" method=\"post\" action=\"" + std::string(action)
        + "\" enctype=\"multipart/form-data\">" + csrf_field(csrf);
    // An empty id means a new record, and the field is left out. Adding and editing post to the
    // same address, so this field is what tells them apart.
    if (!id.empty())
        html += "<input type=\"hidden\" name=\"id\" value=\"" + esc(id) + "\">";
    html += "<label><span class=\"name\">分组</span><select name=\"group\">";
    // The group is compared as text, one digit at a time. A group outside 1 to 5 marks no option,
    // and the browser then shows the first, which is 1.
    for (char g = '1'; g <= '5'; ++g)
        html += option(std::string(1, g), std::string(1, g), form.group == std::string(1, g));
    html += "</select></label>";
    html += text_field("标题", "title", form.title, true);
    html += text_field("来源", "source", form.source);
    // Escaping matters here as well: a closing tag typed into the text would otherwise end the
    // field early and spill the rest into the page.
    html += "<label><span class=\"name\">正文</span><textarea name=\"text\">" + esc(form.text) + "</textarea></label>";
    // The range 0 to 99 is checked only by the browser; the value goes out and comes back as text.
    html += "<label><span class=\"name\">类型</span><input type=\"number\" name=\"kind\" min=\"0\" max=\"99\" value=\""
        + esc(form.kind) + "\"></label>";
    html += picture_fields(form.picture);
    html += "<button type=\"submit\">" + std::string(button) + "</button></form>";
    return html;
}

// Works like content_form: an empty id makes it the form for a new prize, and the values are shown
// as typed. The caller's draft supplies the starting values of a new prize, such as a stock of
// "0".
std::string prize_form(
    std::string_view action, std::string_view button, std::string_view csrf, PrizeForm const& form, std::string_view id)
{
    std::string html = "<form class=\"card\" method=\"post\" action=\"" + std::string(action)
        + "\" enctype=\"multipart/form-data\">" + csrf_field(csrf);
    if (!id.empty())
        html += "<input type=\"hidden\" name=\"id\" value=\"" + esc(id) + "\">";
    // The browser counts maxlength in UTF-16 units, not in bytes: 60 Chinese characters pass and
    // can take 180 bytes in UTF-8.
    html += "<label><span class=\"name\">简称</span><input type=\"text\" name=\"short_name\" maxlength=\"60\" "
            "class=\"short\" value=\""
        + esc(form.short_name) + "\"> <span class=\"muted\">列表、筛选和 CSV 里用它；不填则用描述</span></label>";
    html += "<label><span class=\"name\">描述</span><textarea name=\"description\" required>" + esc(form.description)
        + "</textarea></label>";
    // Every value other than "1" selects the full delivery, so an unexpected text still marks
    // exactly one option, the same one a fresh PrizeForm starts with.
    html += "<label><span class=\"name\">领取方式</span><select name=\"delivery\">"
        + option("1", std::string(delivery_label(DeliveryKind::Short)), form.delivery == "1")
        + option("2", std::string(delivery_label(DeliveryKind::Full)), form.delivery != "1") + "</select></label>";
    html += "<label><span class=\"name\">库存</span><input type=\"number\" name=\"stock\" min=\"0\" value=\""
        + esc(form.stock) + "\"></label>";
    // A text field sends whatever was typed, so "0,05" can be refused and shown again. A number
    // field would send an empty value in its place.
    html += "<label><span class=\"name\">中奖概率</span><input type=\"text\" name=\"probability\" "
            "inputmode=\"decimal\" value=\""
        + esc(form.probability) + "\"> <span class=\"muted\">0 到 1，如 0.05</span></label>";
    // The browser accepts only the "YYYY-MM-DDTHH:MM" shape here, with seconds allowed; any other
    // text in form.expires leaves the field blank.
    html += "<label><span class=\"name\">截止时间</span><input type=\"datetime-local\" name=\"expires\" value=\""
        + esc(form.expires) + "\"></label>";
    html += picture_fields(form.picture);
    // A box that is not ticked sends nothing, so a missing `paused` means not paused. The
    // std::string around the choice is needed because two string literals cannot be joined with +.
    html += "<label><span class=\"name\">暂停</span><input type=\"checkbox\" name=\"paused\" value=\"1\""
        + std::string(form.paused ? " checked" : "")
        + "> <span class=\"muted\">暂停后不会被抽中，库存保留；中奖概率之和不算它</span></label>";
    html += "<button type=\"submit\">" + std::string(button) + "</button></form>";
    return html;
}

} // namespace

// Keeps letters, digits and the marks - . _ ~ and writes each other byte as % and two hex digits.
// It works on bytes, so a UTF-8 character becomes several groups: 星 gives %E6%98%9F. A space
// becomes %20, not a plus sign.
std::string url_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // char may be signed, and a byte of a Chinese character would then be negative and lead
        // outside the hex table below.
        auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            // The upper four bits give the first digit and the lower four the second: 0xE6 is
            // written as E and 6.
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// The part of a list's address that stays the same from page to page. The page number is left out
// because pager adds its own; there is no ? in front and no & at either end, so callers must join
// it themselves. For a search of "a b" with the default size it gives "q=a%20b".
std::string list_query(ListPage const& list)
{
    std::string query;
    if (!list.q.empty())
        query = "q=" + url_encode(list.q);
    // The default is read from a fresh ListPage, so a changed default needs no change here. A list
    // with neither a search nor its own size gives an empty query.
    if (list.size != ListPage {}.size)
        query += (query.empty() ? "size=" : "&size=") + std::to_string(list.size);
    return query;
}

// The view refers to a string literal, which lives as long as the program, so it can be kept. The
// pages ask for this picture through the link that head writes.
std::string_view favicon_svg()
{
    // A gold star on the console's dark blue.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\"><rect width=\"32\" height=\"32\" rx=\"6\" "
           "fill=\"#27304a\"/><path fill=\"#ffd54a\" d=\"M16 4l3.5 7.6 8.3.9-6.2 5.6 1.8 8.2L16 22.1l-7.4 4.2 "
           "1.8-8.2-6.2-5.6 8.3-.9z\"/></svg>\n";
}

// Used both for the choices in the prize form and for the prize table, so the two always read the
// same. Each kind other than Short gets the longer requirement.
std::string_view delivery_label(DeliveryKind kind)
{
    return kind == DeliveryKind::Short ? "姓名、手机和邮箱" : "另需邮编和地址";
}

// Stands outside framed_page because there is no account, navigation or CSRF value to show before
// signing in. After a refusal the name is filled in again, the password is not.
std::string sign_in_page(std::string_view problem, std::string_view name)
{
    return head("登录") + "<body><main class=\"sign-in\"><h1>摘星星运营后台</h1>" + notice_of(problem, "problem")
        + "<form class=\"card\" method=\"post\" action=\"/admin/login\">"
        + "<label><span class=\"name\">用户名</span><input type=\"text\" name=\"name\" autocomplete=\"username\" "
          "value=\""
        + esc(name) + "\" required autofocus></label>"
        + "<label><span class=\"name\">密码</span><input type=\"password\" name=\"password\" "
          "autocomplete=\"current-password\" "
          "required></label>"
        + "<button type=\"submit\">登录</button></form></main></body></html>\n";
}

// `body` is joined as it is: it must be finished HTML in which the values are already escaped.
// Title, account, zone and notice are plain text and are escaped here; the title is used twice,
// for the browser's tab and for the heading.
std::string framed_page(Frame const& frame, std::string_view body)
{
    struct Entry {
        std::string_view key, href, label;
    };
    // The order here is the order on the screen. frame.nav is compared with the key, not with the
    // address or the label, and a key that is not in this list leaves no entry highlighted.
    static constexpr Entry entries[] = {
        { "overview", "/admin/", "概览" },
        { "content", "/admin/content", "内容" },
        { "prizes", "/admin/prizes", "奖品" },
        { "claims", "/admin/claims", "待发货" },
        { "users", "/admin/users", "用户" },
        { "mail", "/admin/mail", "邮件" },
        { "audit", "/admin/audit", "操作记录" },
        { "operators", "/admin/operators", "运营人员" },
    };
    std::string html = head(frame.title) + "<body><header><strong>摘星星运营后台</strong><nav>";
    for (auto const& entry : entries) {
        html += "<a href=\"" + std::string(entry.href) + "\"" + (frame.nav == entry.key ? " class=\"on\"" : "") + ">"
            + std::string(entry.label) + "</a>";
    }
    html += "</nav><span class=\"zone\" title=\"页面上的时间均为此时区\">" + esc(shown_zone().name()) + "</span>"
        + "<a class=\"who\" href=\"/admin/password\" title=\"修改密码\">" + esc(frame.account) + "</a>"
        + "<form method=\"post\" action=\"/admin/logout\">" + csrf_field(frame.csrf)
        + "<button type=\"submit\">退出登录</button></form></header><main><h1>" + esc(frame.title) + "</h1>"
        + notice_of(frame.notice, "notice") + std::string(body) + "</main></body></html>\n";
    return html;
}

// For a page that has nothing to show but one problem. An empty text gives an empty body.
std::string message_body(std::string_view text) { return notice_of(text, "problem"); }

// `days` must run from oldest to newest, because the table below walks it backwards to put the
// newest first. The charts receive their spans in the order given.
std::string overview_body(
    std::span<DayNumbers const> days, std::span<DayNumbers const> hours, std::span<PrizeBars const> prizes)
{
    // The days and hours are the console's zone's, named in the header.
    std::string html = "<h2>最近 30 天</h2>" + numbers_chart(days);
    html += "<h2>最近 48 小时</h2>" + hourly_chart(hours);
    html += "<h2>每个奖品</h2><p class=\"muted\">可抽中时的抽奖：奖品有库存、未过期、未暂停时的抽奖次数；"
            "中奖率是中奖次数除以这些抽奖。</p>"
        + prize_chart(prizes);
    html += "<h2>每日数字</h2><table class=\"numbers\"><thead><tr><th>日期</th><th class=\"n\">抽奖</th>"
            "<th class=\"n\">中奖</th><th class=\"n\">登录</th><th class=\"n\">领奖</th></tr></thead><tbody>";
    DayNumbers total;
    // Newest first, as an operator reads a log.
    for (auto day = days.rbegin(); day != days.rend(); ++day) {
        // day->day is a moment in time; shown_time turns it into the zone's date and clock time,
        // and the first ten characters are the date, as in "2024-05-01".
        html += "<tr><td>" + shown_time(day->day).substr(0, 10) + "</td><td class=\"n\">" + std::to_string(day->draws)
            + "</td><td class=\"n\">" + std::to_string(day->wins) + "</td><td class=\"n\">"
            + std::to_string(day->logins) + "</td><td class=\"n\">" + std::to_string(day->claims) + "</td></tr>";
        // Summed in the same loop that writes the rows, so the bottom line covers exactly the days
        // shown above it.
        total.draws += day->draws;
        total.wins += day->wins;
        total.logins += day->logins;
        total.claims += day->claims;
    }
    html += "</tbody><tfoot><tr><th>合计</th><th class=\"n\">" + std::to_string(total.draws) + "</th><th class=\"n\">"
        + std::to_string(total.wins) + "</th><th class=\"n\">" + std::to_string(total.logins) + "</th><th class=\"n\">"
        + std::to_string(total.claims) + "</th></tr></tfoot></table>";
    return html;
}

// Shows one page of the catalogue and under it the form for a new item. `draft` and `problem`
// belong to that form: after a refusal the caller passes what was typed together with the fault,
// and the notice stands right above the fields. The id "add" lets an address ending in #add open
// the page there.
std::string content_list_body(std::span<CatalogueContent const> items, ListPage const& list, std::string_view csrf,
    ContentForm const& draft, std::string_view problem)
{
    std::string html = search_form("/admin/content", list, "标题、来源或正文")
        + "<table class=\"content\"><thead><tr><th class=\"n\">编号</th><th class=\"n\">分组</th>"
          "<th>标题</th><th>来源</th><th class=\"n\">类型</th><th>图片</th><th class=\"n\">在篮子里</th>"
          "<th></th></tr></thead><tbody>";
    for (auto const& c : items) {
        std::string id = std::to_string(c.id);
        html += "<tr><td class=\"n\">" + id + "</td><td class=\"n\">" + std::to_string(c.item.group) + "</td><td>"
            + esc(c.item.title) + "</td><td>" + esc(c.item.source) + "</td><td class=\"n\">"
            + std::to_string(c.item.kind) + "</td><td>" + picture_cell(c.item.picture) + "</td><td class=\"n\">"
            + std::to_string(c.baskets) + "</td><td><a href=\"/admin/content/edit?id=" + id + "\">编辑</a></td></tr>";
    }
    // The eight columns spanned must match the header above. The text tells an empty catalogue
    // from a search that found nothing by looking at list.q alone.
    if (items.empty())
        html += "<tr><td colspan=\"8\" class=\"muted\">"
            + std::string(list.q.empty() ? "目录里还没有内容。" : "没有找到。") + "</td></tr>";
    html += "</tbody></table>" + pager("/admin/content", list_query(list), list) + "<h2 id=\"add\">添加内容</h2>"
        + notice_of(problem, "problem") + content_form("/admin/content/save", "添加", csrf, draft, "");
    return html;
}

// Saving and deleting are two forms side by side, since HTML does not allow one form inside
// another. The deleting form sends only the id and the CSRF value, so edits typed into the upper
// form are not sent with it.
std::string content_edit_body(
    RecordId id, std::int64_t baskets, ContentForm const& form, std::string_view csrf, std::string_view problem)
{
    // This key is never empty, which makes content_form write the id field and so turns the save
    // into an edit.
    std::string key = std::to_string(id);
    return notice_of(problem, "problem") + content_form("/admin/content/save", "保存", csrf, form, key)
        + "<h2>删除</h2><form class=\"card\" method=\"post\" action=\"/admin/content/remove\">" + csrf_field(csrf)
        + "<input type=\"hidden\" name=\"id\" value=\"" + key + "\"><p>删除后，它也会从 " + std::to_string(baskets)
        + " 个篮子里消失。</p><button class=\"danger\" type=\"submit\">删除此内容</button></form>";
}

// odds_in_stock is printed as the caller worked it out, not summed from `prizes`, which may be
// only one page or the result of a search. `now` is passed in once, so that all rows are judged at
// the same moment.
std::string prize_list_body(std::span<CataloguePrize const> prizes, ListPage const& list, double odds_in_stock,
    UnixSeconds now, std::string_view csrf, PrizeForm const& draft, std::string_view problem)
{
    std::string html = search_form("/admin/prizes", list, "简称或描述")
        + "<p class=\"odds\">可抽中的奖品（有库存、未过期、未暂停），中奖概率之和：<strong>"
        + probability_text(odds_in_stock) + "</strong>（不得超过 1）。改动从下一次抽奖起生效。</p>";
    html += "<table class=\"prizes\"><thead><tr><th class=\"n\">编号</th><th>简称</th><th>描述</th><th>图片</th>"
            "<th>领取方式</th><th>状态</th>"
            "<th class=\"n\">库存</th><th class=\"n\">中奖概率</th><th>截止时间</th><th class=\"n\">已抽中</th>"
            "<th></th></tr></thead><tbody>";
    for (auto const& p : prizes) {
        std::string id = std::to_string(p.id);
        // The name falls back to the description, so a prize without a short name shows its
        // description in both columns.
        html += "<tr><td class=\"n\">" + id + "</td><td class=\"name\">" + esc(prize_name(p.prize))
            + "</td><td class=\"description\">" + esc(p.prize.description) + "</td><td>" + picture_cell(p.prize.picture)
            + "</td><td>" + std::string(delivery_label(p.prize.delivery)) + "</td><td class=\"state\">"
            + prize_state(p.prize, now) + "</td><td class=\"n stock\">" + std::to_string(p.prize.stock)
            + "</td><td class=\"n odds\">" + probability_text(p.prize.probability) + "</td><td>"
            + time_html(p.prize.expires_at, 16) + "</td><td class=\"n\">" + std::to_string(p.won)
            + "</td><td><a href=\"/admin/prizes/edit?id=" + id + "\">编辑</a></td></tr>";
    }
    // Eleven columns, as in the header; a column added there must be counted here too.
    if (prizes.empty())
        html += "<tr><td colspan=\"11\" class=\"muted\">" + std::string(list.q.empty() ? "还没有奖品。" : "没有找到。")
            + "</td></tr>";
    html += "</tbody></table>" + pager("/admin/prizes", list_query(list), list) + "<h2 id=\"add\">添加奖品</h2>"
        + notice_of(problem, "problem") + prize_form("/admin/prizes/save", "添加", csrf, draft, "");
    return html;
}

std::string prize_edit_body(
    RecordId id, std::int64_t won, PrizeForm const& form, std::string_view csrf, std::string_view problem)
{
    std::string key = std::to_string(id);
    std::string html = "<p class=\"muted\">已被抽中 " + std::to_string(won) + " 次。改动从下一次抽奖起生效。</p>"
        + notice_of(problem, "problem") + prize_form("/admin/prizes/save", "保存", csrf, form, key) + "<h2>删除</h2>";
    // A prize that has been won gets an explanation in place of the deleting form. `won` is the
    // count from when the page was made, and a draw can raise it before the form is posted, so
    // leaving the form out does not enforce the rule by itself.
    if (won > 0)
        return html + "<p class=\"muted\">已有用户抽中过这个奖品，所以不能删除；可以暂停它。</p>";
    return html + "<form class=\"card\" method=\"post\" action=\"/admin/prizes/remove\">" + csrf_field(csrf)
        + "<input type=\"hidden\" name=\"id\" value=\"" + key
        + "\"><p>还没有用户抽中过它，可以删除。</p><button class=\"danger\" type=\"submit\">删除此奖品</button></form>";
}

// `view` and `query` describe the same filter in two forms: the view fills the fields and the
// hidden copies, while the query, already URL-encoded and without a page number, goes into the
// pager and the CSV link. They must agree, or paging would leave the filter that is shown.
std::string claims_body(std::span<ClaimToShip const> claims, std::span<CataloguePrize const> prizes,
    ClaimView const& view, std::string_view query, std::string_view csrf)
{
    std::string html
        = "<form class=\"filter\" method=\"get\" action=\"/admin/claims\"><label>奖品<select name=\"prize\">"
        + option("", "全部奖品", view.prize_id == 0);
    for (auto const& p : prizes) {
        std::string id = std::to_string(p.id);
        // Gives a label such as "#12 " followed by the prize's name. It stays plain text here,
        // because option escapes it.
        std::string label = "#";
        label += id;
        label += ' ';
        label += prize_name(p.prize);
        html += option(id, label, view.prize_id == p.id);
    }
    // The export repeats the query of the list on the screen; changes in the filter fields count
    // only once the filter has been sent. The query is escaped here because the finished address
    // is joined into the link as it is.
    std::string csv_address = "/admin/claims.csv";
    if (!query.empty()) {
        csv_address += '?';
        csv_address += esc(query);
    }
    html += "</select></label><label>领奖日期从<input type=\"date\" name=\"from\" value=\"" + esc(view.from)
        + "\"></label><label>到<input type=\"date\" name=\"to\" value=\"" + esc(view.to)
        + "\"></label><label>状态<select name=\"state\">" + option("open", "未发货", view.state == "open")
        + option("shipped", "已发货", view.state == "shipped") + option("all", "全部", view.state == "all")
        + "</select></label>" + search_fields(view.list, "收件人、手机、邮箱、用户或奖品")
        + "<button type=\"submit\">筛选</button><a class=\"csv\" href=\"" + csv_address + "\">导出 CSV</a></form>";
    html += "<p class=\"muted\">共 " + std::to_string(view.list.total)
        + " 条。收件信息只在此处显示，不写入任何日志。</p>";
    // Built once and put into the bulk form and the form of each open row, so that either one can
    // lead back to the same filter and page.
    std::string back = filter_fields(view);
    // Looks only at the claims on this page. When all of them are shipped there is no box to tick,
    // and the bulk form is left out.
    bool any_open = std::any_of(claims.begin(), claims.end(), [](auto const& c) { return !c.shipped_at; });
    if (any_open) {
        html += "<form id=\"bulk\" class=\"filter bulk\" method=\"post\" action=\"/admin/claims/ship-many\">"
            + csrf_field(csrf) + back
            + "<label>所选领奖记录的发货备注<input type=\"text\" name=\"note\" "
              "placeholder=\"如快递公司和单号\"></label>"
              "<button type=\"submit\">将所选标记为已发货</button></form>";
    }
    html += "<table class=\"claims\"><thead><tr><th></th><th class=\"n\">编号</th><th>奖品</th><th>领奖时间</th>"
            "<th>用户</th><th>收件人</th><th>手机</th><th>邮箱</th><th>地址</th><th>邮编</th><th>发货</th></tr></"
            "thead><tbody>";
    for (auto const& c : claims) {
        std::string id = std::to_string(c.id);
        auto const& d = c.details;
        // The box stands outside the bulk form and is tied to it by the form attribute, which must
        // match that form's id. The rows hold forms of their own, and HTML does not allow forms to
        // be nested. Each ticked box sends its own `ids` value; shipped claims get no box.
        std::string pick = c.shipped_at ? std::string()
                                        : "<input type=\"checkbox\" name=\"ids\" value=\"" + id
                + "\" form=\"bulk\" aria-label=\"选择 #" + id + "\">";
        html += "<tr data-claim=\"" + id + "\"><td class=\"pick\">" + pick + "</td><td class=\"n\">" + id + "</td><td>"
            + esc(c.prize_text) + "</td><td>" + time_html(c.redeemed_at) + "</td><td class=\"user\">" + esc(c.user)
            + "</td><td class=\"receiver\">" + esc(d.receiver) + "</td><td class=\"contact\">" + esc(d.contact)
            + "</td><td class=\"email\">" + esc(d.email) + "</td><td class=\"address\">" + esc(d.address)
            + "</td><td class=\"postcode\">" + esc(d.postcode) + "</td><td class=\"ship\">";
        // shipped_at is optional and is read only inside this branch. A shipped claim shows its
        // time, who sent it and the note; an open one gets its own small form.
        if (c.shipped_at) {
            html += "已发货 " + time_html(*c.shipped_at, 16);
            // The sender's line appears only when a name is recorded, so no empty element is left
            // behind.
            if (!c.shipped_by.empty())
                html += "<div class=\"by\">" + esc(c.shipped_by) + "</div>";
            html += "<div class=\"note\">" + esc(c.ship_note) + "</div>";
        } else {
            // Ships this one claim with its own note. The note of the bulk form above is not sent
            // with it, nor this one with the bulk form.
            html += "<form method=\"post\" action=\"/admin/claims/ship\">" + csrf_field(csrf) + back
                + "<input type=\"hidden\" name=\"id\" value=\"" + id
                + "\"><input type=\"text\" name=\"note\" placeholder=\"备注，如快递单号\" aria-label=\"发货备注\"> "
                  "<button type=\"submit\">标记已发货</button></form>";
        }
        html += "</td></tr>";
    }
    if (claims.empty())
        html += "<tr><td colspan=\"11\" class=\"muted\">没有符合条件的领奖记录。</td></tr>";
    html += "</tbody></table>" + pager("/admin/claims", query, view.list);
    // The first of two steps: this form sends the file for a preview. The confirming form in
    // import_preview_body posts to the same address, but with the rows as text and a `confirm`
    // field.
    html += "<h2>导入发货记录</h2><form class=\"card\" method=\"post\" action=\"/admin/claims/import\" "
            "enctype=\"multipart/form-data\">"
        + csrf_field(csrf)
        + "<p class=\"muted\">CSV "
          "文件，每行两列：领奖编号、快递单号（第一行可以是表头）。先预览每一行的结果，确认后才保存；"
          "有一行不能发货，就一行也不保存。</p><label><span class=\"name\">CSV 文件</span><input type=\"file\" "
          "name=\"csv\" accept=\".csv,text/csv\" required></label><button type=\"submit\">预览</button></form>";
    return html;
}

// The second step of the import. There are three outcomes: a file that cannot be used gives only
// its problem, a list with faulty rows gives the table and a link back, and a list without faults
// gives the table and the form that confirms it.
std::string import_preview_body(
    std::span<ImportRow const> rows, std::string_view file_problem, bool saved_nothing, std::string_view csrf)
{
    std::string html;
    if (!file_problem.empty())
        return notice_of(file_problem, "problem") + "<p><a href=\"/admin/claims\">返回待发货</a></p>";
    // An empty problem means that the row can be shipped. This one count decides the message above
    // the table and whether confirming is offered below it, so the two cannot disagree.
    auto bad = std::count_if(rows.begin(), rows.end(), [](auto const& r) { return !r.problem.empty(); });
    // This notice can stand together with the one about faulty rows that may follow.
    if (saved_nothing)
        html += notice_of("导入时有的记录已经变了，所以一条也没有保存。", "problem");
    if (bad > 0) {
        html += notice_of(
            "有 " + std::to_string(bad) + " 行不能发货（见下表），所以不能导入。请改好文件后重新预览。", "problem");
    } else {
        html += "<p>全部 " + std::to_string(rows.size()) + " 行都可以标记为已发货。</p>";
    }
    html += "<table class=\"import\"><thead><tr><th class=\"n\">行</th><th class=\"n\">领奖编号</th><th>快递单号</th>"
            "<th>结果</th></tr></thead><tbody>";
    for (auto const& r : rows) {
        // The class "bad" is what colours the outcome cell in the style sheet; "ok" has no rule of
        // its own.
        html += "<tr class=\"" + std::string(r.problem.empty() ? "ok" : "bad") + "\"><td class=\"n\">"
            + std::to_string(r.line) + "</td><td class=\"n\">" + esc(r.id_text) + "</td><td>" + esc(r.tracking)
            + "</td><td class=\"outcome\">" + (r.problem.empty() ? std::string("可以发货") : esc(r.problem))
            + "</td></tr>";
    }
    html += "</tbody></table>";
    // One faulty row is enough to withhold the form, in keeping with the rule that an import is
    // saved as a whole or not at all. The rows travel as text from shipping_import_text in a
    // hidden textarea, because a page cannot fill in a file field again. With no file to send,
    // this form needs no multipart encoding.
    if (bad == 0) {
        html += "<form class=\"card\" method=\"post\" action=\"/admin/claims/import\">" + csrf_field(csrf)
            + "<textarea name=\"rows\" hidden>" + esc(shipping_import_text(rows))
            + "</textarea><input type=\"hidden\" name=\"confirm\" value=\"1\"><button type=\"submit\">确认导入 "
            + std::to_string(rows.size()) + " 条</button> <a href=\"/admin/claims\">取消</a></form>";
    } else {
        html += "<p><a href=\"/admin/claims\">返回待发货</a></p>";
    }
    return html;
}

// `outbox` is the folder that mails are written to when there is no SMTP server; an empty one
// means they go out by SMTP. It changes both the explanation at the top and whether file names
// become links.
std::string mail_body(std::span<MailRecord const> mails, std::string_view outbox)
{
    std::string html = outbox.empty()
        ? std::string("<p>每个领奖成功的用户会收到一封确认邮件，经 SMTP 服务器发出；发送失败的会稍后重试。</p>")
        : "<p>没有配置 SMTP 服务器：每封确认邮件写入发件箱文件夹 <code>" + esc(outbox) + "</code>。</p>";
    html += "<p class=\"muted\">最新的 " + std::to_string(mails.size()) + " 封。</p>";
    html += "<table class=\"mail\"><thead><tr><th class=\"n\">领奖编号</th><th>奖品</th><th>邮箱</th>"
            "<th>排队时间</th><th>状态</th><th>原因</th><th>文件</th></tr></thead><tbody>";
    for (auto const& m : mails) {
        // The first state that holds wins, and the order matters: a mail sent after two failures
        // reads as sent, and one given up does not promise another try. The text is escaped as a
        // whole further down, so it uses shown_time and not time_html, whose tags would show as
        // text.
        std::string state;
        if (m.sent_at)
            state = "已发送 " + shown_time(*m.sent_at);
        else if (m.given_up)
            state = "已放弃";
        else if (m.sending_since)
            state = "发送中（" + shown_time(*m.sending_since) + " 开始）";
        else if (m.attempts > 0)
            state = "第 " + std::to_string(m.attempts) + " 次失败，" + shown_time(m.next_attempt_at) + " 重试";
        else
            state = "等待发送";
        // A file name becomes a link only while an outbox folder is configured. Without one it is
        // shown as plain text, and a mail without a file leaves the cell empty.
        std::string file = m.outbox_file.empty() || outbox.empty()
            ? esc(m.outbox_file)
            : "<a href=\"/admin/mail/file?name=" + esc(m.outbox_file) + "\">" + esc(m.outbox_file) + "</a>";
        html += "<tr data-mail=\"" + std::to_string(m.entry_id) + "\"><td class=\"n\">" + std::to_string(m.entry_id)
            + "</td><td>" + esc(m.prize_text) + "</td><td class=\"email\">" + esc(m.email) + "</td><td class=\"n\">"
            + time_html(m.queued_at) + "</td><td class=\"state\">" + esc(state) + "</td><td>" + esc(m.last_error)
            + "</td><td>" + file + "</td></tr>";
    }
    if (mails.empty())
        html += "<tr><td colspan=\"7\" class=\"muted\">还没有确认邮件。</td></tr>";
    html += "</tbody></table>";
    return html;
}

// The mail is shown as its source: escaping keeps HTML in it from being drawn, and the style for
// pre.mail keeps its line breaks while wrapping long lines.
std::string mail_file_body(std::string_view name, std::string_view text)
{
    return "<p><a href=\"/admin/mail\">返回邮件列表</a> · <span class=\"muted\">" + esc(name)
        + "</span></p><pre class=\"mail\">" + esc(text) + "</pre>";
}

std::string users_body(std::span<UserSummary const> users, ListPage const& list)
{
    std::string html = search_form("/admin/users", list, "设备标识、收件人、手机或邮箱")
        + "<table class=\"users\"><thead><tr><th>用户（设备标识）</th><th class=\"n\">篮子</th><th "
          "class=\"n\">奖品</th>"
          "<th class=\"n\">领奖</th><th>最近登录报告</th></tr></thead><tbody>";
    for (auto const& u : users) {
        // The order of the two steps matters: url_encode makes the identifier fit for a query,
        // then esc makes the result fit for the attribute. In an identifier like "a&b" the &
        // becomes %26; left bare, it would end the value after "a". The visible text needs only
        // esc.
        html += "<tr><td class=\"user\"><a href=\"/admin/users/view?user=" + esc(url_encode(u.user)) + "\">"
            + esc(u.user) + "</a></td><td class=\"n\">" + std::to_string(u.basket_entries) + "</td><td class=\"n\">"
            + std::to_string(u.prizes) + "</td><td class=\"n\">" + std::to_string(u.claims) + "</td><td>"
            + (u.last_report ? time_html(*u.last_report) : std::string("—")) + "</td></tr>";
    }
    // Five columns, the same number as in the header.
    if (users.empty())
        html += "<tr><td colspan=\"5\" class=\"muted\">没有找到用户。</td></tr>";
    return html + "</tbody></table>" + pager("/admin/users", list_query(list), list);
}

// Everything about one user, for reading only: there is no form here, so it takes no CSRF value.
// `draws` must run from oldest to newest, as in overview_body, while the other lists are shown in
// the order they come.
std::string user_body(std::string_view user, std::span<ContentEntry const> basket, std::span<PrizeEntry const> prizes,
    std::span<ClaimToShip const> claims, std::span<SessionRecord const> reports, std::span<DayNumbers const> draws)
{
    std::string html = "<p>设备标识：<code class=\"user\">" + esc(user) + "</code></p>";
    DayNumbers total;
    std::string rows;
    // Newest first; days without a draw are left out.
    for (auto day = draws.rbegin(); day != draws.rend(); ++day) {
        // Added before the days without a draw are skipped, so the totals cover the whole span and
        // not just the rows shown.
        total.draws += day->draws;
        total.wins += day->wins;
        if (day->draws == 0)
            continue;
        rows += "<tr><td>" + shown_time(day->day).substr(0, 10) + "</td><td class=\"n\">" + std::to_string(day->draws)
            + "</td><td class=\"n\">" + std::to_string(day->wins) + "</td></tr>";
    }
    // The rows are gathered apart from the page so that this can be asked: the span may well hold
    // days, yet give no row because each of them has zero draws.
    if (rows.empty())
        rows = "<tr><td colspan=\"3\" class=\"muted\">最近 30 天没有抽奖。</td></tr>";
    html += "<h2>抽奖（最近 30 天）</h2><table class=\"user-draws numbers\"><thead><tr><th>日期</th><th "
            "class=\"n\">抽奖</th><th class=\"n\">中奖</th></tr></thead><tbody>"
        + rows + "</tbody><tfoot><tr><th>合计</th><th class=\"n\">" + std::to_string(total.draws)
        + "</th><th class=\"n\">" + std::to_string(total.wins) + "</th></tr></tfoot></table>";
    html += "<h2>奖品（" + std::to_string(prizes.size())
        + "）</h2><p class=\"muted\">每个奖品是一次中奖的抽奖。</p>"
          "<table class=\"user-prizes\"><thead><tr><th class=\"n\">编号</th><th>奖品</th><th>中奖时间</th>"
          "<th>截止时间</th><th>状态</th></tr></thead><tbody>";
    for (auto const& p : prizes) {
        html += "<tr><td class=\"n\">" + std::to_string(p.id) + "</td><td>" + esc(p.text) + "</td><td>"
            + time_html(p.created_at) + "</td><td>" + time_html(p.expires_at) + "</td><td>"
            + (p.redeemed ? "已领奖" : "未领奖") + "</td></tr>";
    }
    html += "</tbody></table><h2>领奖（" + std::to_string(claims.size())
        + "）</h2><table class=\"user-claims\"><thead><tr><th "
          "class=\"n\">编号</th><th>奖品</th><th>领奖时间</th>"
          "<th>收件人</th><th>手机</th><th>邮箱</th><th>地址</th><th>发货</th></tr></thead><tbody>";
    for (auto const& c : claims) {
        auto const& d = c.details;
        // Address and postcode share one cell here, unlike in the claims list, and shipping is
        // only reported: its time to the minute, then the note.
        html += "<tr><td class=\"n\">" + std::to_string(c.id) + "</td><td>" + esc(c.prize_text) + "</td><td>"
            + time_html(c.redeemed_at) + "</td><td>" + esc(d.receiver) + "</td><td class=\"contact\">" + esc(d.contact)
            + "</td><td>" + esc(d.email) + "</td><td>" + esc(d.address) + " " + esc(d.postcode) + "</td><td>"
            + (c.shipped_at ? "已发货 " + time_html(*c.shipped_at, 16) + " " + esc(c.ship_note) : std::string("未发货"))
            + "</td></tr>";
    }
    html += "</tbody></table><h2>篮子（" + std::to_string(basket.size())
        + "）</h2><table class=\"user-basket\"><thead><tr><th class=\"n\">编号</th><th class=\"n\">分组</th>"
          "<th>标题</th><th>放入时间</th></tr></thead><tbody>";
    for (auto const& b : basket) {
        html += "<tr><td class=\"n\">" + std::to_string(b.id) + "</td><td class=\"n\">" + std::to_string(b.group)
            + "</td><td>" + esc(b.title) + "</td><td>" + time_html(b.created_at) + "</td></tr>";
    }
    html += "</tbody></table><h2>登录报告（" + std::to_string(reports.size())
        + "）</h2><table class=\"user-reports\"><thead><tr><th>时间</th><th>事件</th><th>应用类型</th></tr>"
          "</thead><tbody>";
    for (auto const& r : reports) {
        // Each event other than Login is shown as signing out.
        html += "<tr><td>" + time_html(r.at) + "</td><td>" + (r.event == SessionEvent::Login ? "登录" : "退出")
            + "</td><td>" + esc(r.app_type) + "</td></tr>";
    }
    return html + "</tbody></table>";
}

// The table of accounts and the form for a new one. `self` is the name of the signed-in operator
// and must be written just as in `accounts`, since the two are compared as they are.
std::string operators_body(
    std::span<OperatorAccount const> accounts, std::string_view self, std::string_view csrf, std::string_view problem)
{
    std::string html
        = "<table class=\"operators\"><thead><tr><th>用户名</th><th>状态</th><th></th></tr></thead><tbody>";
    for (auto const& a : accounts) {
        // Being disabled is asked first, so a disabled account that also has to change its
        // password reads only as disabled.
        std::string state = a.disabled ? "已停用" : a.must_change ? "在用（首次登录须改密码）" : "在用";
        html += "<tr data-operator=\"" + esc(a.name) + "\"><td>" + esc(a.name) + "</td><td class=\"state\">" + state
            + "</td><td>";
        // The operator's own row has a link to change the password and no button to disable, so
        // nobody can shut themselves out from this page.
        if (a.name == self) {
            html += "<a href=\"/admin/password\">修改我的密码</a>";
        } else {
            // The field carries the state wanted, not a request to switch: an active account sends
            // "1" and a disabled one "0". Posting the same form twice therefore asks for the same
            // result. Only the button that disables is marked as dangerous.
            html += "<form method=\"post\" action=\"/admin/operators/disable\">" + csrf_field(csrf)
                + "<input type=\"hidden\" name=\"name\" value=\"" + esc(a.name)
                + "\"><input type=\"hidden\" name=\"disabled\" value=\"" + (a.disabled ? "0" : "1") + "\"><button"
                + (a.disabled ? "" : " class=\"danger\"") + " type=\"submit\">" + (a.disabled ? "启用" : "停用")
                + "</button></form>";
        }
        html += "</td></tr>";
    }
    // After a refusal the problem stands above the form, but the name comes back empty, like the
    // password.
    html += "</tbody></table><h2 id=\"add\">添加运营人员</h2>" + notice_of(problem, "problem")
        + "<form class=\"card\" method=\"post\" action=\"/admin/operators/add\">" + csrf_field(csrf)
        + text_field("用户名", "name", "", true)
        + "<label><span class=\"name\">初始密码</span><input type=\"password\" name=\"password\" "
          "autocomplete=\"new-password\" minlength=\"8\" required> <span class=\"muted\">至少 8 "
          "个字节；对方首次登录时须修改"
          "</span></label><button type=\"submit\">添加</button></form>";
    return html;
}

// `forced` only adds the explanation at the top; the form is the same for a first sign-in and for
// a change by choice. The new password is asked for twice, as `password` and `again`, so that a
// slip in typing can be noticed.
std::string password_body(bool forced, std::string_view csrf, std::string_view problem)
{
    std::string html;
    if (forced)
        html += "<p class=\"notice\">这是别人为您设的初始密码，请先修改密码，然后才能使用后台。</p>";
    // The autocomplete words tell a password manager which field wants the stored password and
    // which ones a new one. None of the three fields is ever filled in again after a refusal.
    auto field = [](std::string_view label, std::string_view name, std::string_view complete) {
        return "<label><span class=\"name\">" + std::string(label) + "</span><input type=\"password\" name=\""
            + std::string(name) + "\" autocomplete=\"" + std::string(complete) + "\" required></label>";
    };
    return html + notice_of(problem, "problem") + "<form class=\"card\" method=\"post\" action=\"/admin/password\">"
        + csrf_field(csrf) + field("当前密码", "current", "current-password")
        + field("新密码", "password", "new-password") + field("再输一次", "again", "new-password")
        + "<button type=\"submit\">修改密码</button></form>";
}

// The filter, one page of records and the pager. Unlike claims_body it is given no ready query, so
// it builds one from `view` at the end.
std::string audit_body(
    std::span<AuditRecord const> records, std::span<OperatorAccount const> accounts, AuditView const& view)
{
    // The first text of each pair is sent as `action` and compared whole with view.action to mark
    // the choice. The empty one stands for all and comes first, so it is also what the browser
    // shows when nothing matches.
    static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
        { "", "全部" },
        { "content.", "内容" },
        { "prize.", "奖品（含库存和概率）" },
        { "claims.", "发货" },
        { "operator.", "运营人员" },
    };
    std::string html = "<form class=\"filter\" method=\"get\" action=\"/admin/audit\"><label>运营人员<select "
                       "name=\"account\">"
        + option("", "全部", view.account.empty());
    for (auto const& a : accounts)
        html += option(a.name, a.name, view.account == a.name);
    html += "</select></label><label>类别<select name=\"action\">";
    for (auto const& [prefix, label] : kinds)
        html += option(prefix, label, view.action == prefix);
    html += "</select></label><label>日期从<input type=\"date\" name=\"from\" value=\"" + esc(view.from)
        + "\"></label><label>到<input type=\"date\" name=\"to\" value=\"" + esc(view.to) + "\"></label>"
        + search_fields(view.list, "对象或内容") + "<button type=\"submit\">筛选</button></form>";
    html += "<p class=\"muted\">控制台里的每一项改动都记在这里，记录不能修改或删除。</p>";
    html += "<table class=\"audit\"><thead><tr><th>时间</th><th>运营人员</th><th>类别</th><th>对象</th>"
            "<th>改动前</th><th>改动后</th></tr></thead><tbody>";
    // The cells before and after a change have the class "values", whose style keeps line breaks,
    // so a record of several lines stays readable.
    for (auto const& r : records) {
        html += "<tr><td class=\"n\">" + time_html(r.at) + "</td><td>" + esc(r.account) + "</td><td>" + esc(r.action)
            + "</td><td>" + esc(r.subject) + "</td><td class=\"values\">" + esc(r.before) + "</td><td class=\"values\">"
            + esc(r.after) + "</td></tr>";
    }
    if (records.empty())
        html += "<tr><td colspan=\"6\" class=\"muted\">没有符合条件的记录。</td></tr>";
    // Carries the filter to the pages before and after. Empty parts are left out, so account "li"
    // with action "prize." gives "account=li&action=prize.". The names must be those of the form's
    // fields above, or the filter would be lost on the next page.
    std::string query;
    auto add = [&](std::string_view name, std::string const& value) {
        if (!value.empty())
            query += (query.empty() ? "" : "&") + std::string(name) + "=" + url_encode(value);
    };
    add("account", view.account);
    add("action", view.action);
    add("from", view.from);
    add("to", view.to);
    // list_query brings no & of its own, so one is put in only when both sides have text. With no
    // filter, no search and the default size, the query stays empty and pager adds just the page
    // number.
    std::string list = list_query(view.list);
    if (!list.empty())
        query += (query.empty() ? "" : "&") + list;
    return html + "</tbody></table>" + pager("/admin/audit", query, view.list);
}

} // namespace starpick::server::admin
