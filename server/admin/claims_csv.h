// The claims to ship as a CSV file for spreadsheet programs.
#pragma once

#include "server/storage.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace starpick::server::admin {

// One cell: quoted, its quotes doubled, and led by an apostrophe when it
// begins with a character that makes a spreadsheet read it as a formula
// (= + - @, a tab or a carriage return).
std::string csv_cell(std::string_view text);

// A header row and one row per claim, UTF-8 behind a byte-order mark (so
// spreadsheet programs read the Chinese), rows ended by CRLF.
std::string claims_csv(std::span<ClaimToShip const> claims);

// One row of a shipping import: a claim's id and its tracking number, with
// what is wrong with the row (in Chinese), if anything.
struct ImportRow {
    int line { 0 }; // in the file, from 1
    std::string id_text {};
    std::optional<RecordId> id {};
    std::string tracking {};
    std::string problem {};
};

struct ImportSheet {
    std::vector<ImportRow> rows {};
    std::string problem {}; // what is wrong with the file as a whole
};

inline constexpr std::size_t max_import_rows = 5000;
inline constexpr std::size_t max_tracking_bytes = 500;

// Reads a CSV file of "claim id, tracking number" rows (UTF-8, a byte-order
// mark allowed, CRLF or LF, cells quoted or not, further cells ignored). A
// first row whose first cell is not a number is a header and is skipped, as
// are blank rows.
ImportSheet read_shipping_import(std::string_view csv);

// The rows again as CSV ("id,tracking" lines, every tracking number quoted),
// to be read once more when the operator confirms.
std::string shipping_import_text(std::span<ImportRow const> rows);

} // namespace starpick::server::admin
