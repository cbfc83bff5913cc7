// Moving an SQLite database of the server into an empty PostgreSQL one.
#pragma once

#include "base/result.h"
#include "server/pg_storage.h"

#include <cstdint>
#include <string>

namespace starpick::server {

// Rows copied, table by table.
struct CopyCounts {
    std::int64_t content_items { 0 };
    std::int64_t basket_entries { 0 };
    std::int64_t prizes { 0 };
    std::int64_t prize_entries { 0 };
    std::int64_t sessions { 0 };
    std::int64_t operators { 0 };
    std::int64_t draw_buckets { 0 }; // quarter-hours of draw counts
    std::int64_t user_draws { 0 }; // a user's draws of a quarter-hour
    std::int64_t users { 0 }; // the users of the console's list
    std::int64_t prize_draws { 0 };
    std::int64_t mails { 0 }; // confirmation mails, sent or queued
    std::int64_t audit_records { 0 };
};

// Copies every row of the SQLite database `sqlite_file` into `target`, whose
// tables must all be empty, keeping every id, in one transaction; the id
// counters then continue after the highest id copied. The file is only read.
sp::Result<CopyCounts> copy_sqlite_database(std::string const& sqlite_file, PgStorage& target);

} // namespace starpick::server
