// The claims to ship as a CSV file for spreadsheet programs.
#pragma once

#include "server/storage.h"

#include <span>
#include <string>
#include <string_view>

namespace starpick::server::admin {

// One cell: quoted, its quotes doubled, and led by an apostrophe when it
// begins with a character that makes a spreadsheet read it as a formula
// (= + - @, a tab or a carriage return).
std::string csv_cell(std::string_view text);

// A header row and one row per claim, UTF-8 behind a byte-order mark (so
// spreadsheet programs read the Chinese), rows ended by CRLF.
std::string claims_csv(std::span<ClaimToShip const> claims);

} // namespace starpick::server::admin
