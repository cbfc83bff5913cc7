// The SQLite backend's schema: the database put in write-ahead logging and
// its tables made or brought up to this server's version.
#pragma once

#include "base/result.h"

#include <string>

namespace starpick::server {

class SqliteConnection;

// Switches the database at `path`, open on `db`, to write-ahead logging, and
// makes its tables or moves them on to the present schema version; fails on
// a database of a newer server.
sp::Result<void> set_up_schema(SqliteConnection& db, std::string const& path);

} // namespace starpick::server
