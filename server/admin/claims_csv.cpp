/*
 * Turns claims into a CSV download and reads shipping rows back from an uploaded CSV. Both writers
 * build their text in one string, while reading goes through a small state machine that splits the
 * text into rows before the ids and tracking numbers are checked. A bad row stays in the sheet
 * with its problem, so the operator sees it beside the others; a problem with the sheet itself
 * means its rows are not to be used. The import text written at the end is meant to pass through
 * the same reader again.
 */
#include "server/admin/claims_csv.h"

#include "base/text.h"
#include "server/admin/time_zone.h"
#include "server/xml_reply.h"

#include <algorithm>

namespace starpick::server::admin {

std::string csv_cell(std::string_view text)
{
    std::string out = "\"";
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        out += '\'';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string claims_csv(std::span<ClaimToShip const> claims)
{
    std::string out = "\xEF\xBB\xBF";
    auto row = [&out](std::initializer_list<std::string_view> cells) {
        bool first = true;
        for (std::string_view cell : cells) {
            if (!first)
                out += ',';
            out += csv_cell(cell);
            first = false;
        }
        out += "\r\n";
    };
    row({ "编号", "奖品", "用户", "收件人", "手机", "邮箱", "地址", "邮编", "领奖时间", "发货时间", "发货备注" });
    for (auto const& claim : claims) {
        std::string id = std::to_string(claim.id);
        std::string redeemed = shown_time(claim.redeemed_at);
        // An unshipped claim gives an empty cell, so the row keeps its eleven columns.
        std::string shipped = claim.shipped_at ? shown_time(*claim.shipped_at) : std::string();
        auto const& d = claim.details;
        row({ id, claim.prize_text, claim.user, d.receiver, d.contact, d.email, d.address, d.postcode, redeemed,
            shipped, claim.ship_note });
    }
    return out;
}

namespace {

// The cells of each row of CSV text; quoted cells may hold commas, doubled
// quotes and line breaks.
std::vector<std::pair<int, std::vector<std::string>>> csv_rows(std::string_view text)
{
    std::vector<std::pair<int, std::vector<std::string>>> rows;
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    int line = 1;
    int row_line = 1;
    auto end_row = [&] {
        cells.push_back(std::move(cell));
        cell.clear();
        rows.emplace_back(row_line, std::move(cells));
        cells.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                line += c == '\n' ? 1 : 0;
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            end_row();
            row_line = ++line;
        } else {
            cell += c;
        }
    }
    // Takes in a last row with no line break after it; text that ends in a break leaves both
    // empty, so no extra row appears.
    if (!cell.empty() || !cells.empty())
        end_row();
    return rows;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool has_control(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = sp::next_code_point(text, at);
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD)
            return true;
    }
    return false;
}

} // namespace

ImportSheet read_shipping_import(std::string_view csv)
{
    ImportSheet sheet;
    if (csv.starts_with("\xEF\xBB\xBF"))
        csv.remove_prefix(3);
    bool first = true;
    for (auto& [line, cells] : csv_rows(csv)) {
        bool blank = std::all_of(cells.begin(), cells.end(), [](auto const& c) { return sp::trimmed(c).empty(); });
        if (blank)
            continue;
        // end_row puts in at least one cell, so cells[0] exists.
        std::string id_text(sp::trimmed(cells[0]));
        bool header = first && !all_digits(id_text);
        // Cleared at the first row that is not blank, so a later row with a non-number id is
        // reported and not taken for a header.
        first = false;
        if (header)
            continue;
        if (sheet.rows.size() == max_import_rows) {
            sheet.problem = "一次最多导入 " + std::to_string(max_import_rows) + " 行。";
            return sheet;
        }
        ImportRow row { .line = line, .id_text = id_text };
        row.tracking = cells.size() > 1 ? std::string(sp::trimmed(cells[1])) : std::string();
        auto id = all_digits(id_text) ? sp::read_whole(id_text) : std::nullopt;
        if (!id || *id <= 0)
            row.problem = "编号不是数字。";
        else if (row.tracking.empty())
            row.problem = "缺少快递单号。";
        else if (row.tracking.size() > max_tracking_bytes)
            row.problem = "快递单号超过 500 字节。";
        else if (has_control(row.tracking))
            row.problem = "快递单号含有控制字符或不是 UTF-8。";
        // The id is kept even when the tracking number is at fault, so a caller must look at
        // problem, not at id, to know whether the row can be used.
        if (id && *id > 0)
            row.id = *id;
        sheet.rows.push_back(std::move(row));
    }
    if (sheet.rows.empty())
        sheet.problem = "文件里没有发货记录。";
    return sheet;
}

std::string shipping_import_text(std::span<ImportRow const> rows)
{
    std::string out;
    for (auto const& row : rows) {
        out += row.id_text + ",\"";
        // csv_cell is not used here: the reader does not strip its leading apostrophe, so a number
        // such as -12 would come back with one in front.
        for (char c : row.tracking) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += "\"\r\n";
    }
    return out;
}

} // namespace starpick::server::admin
