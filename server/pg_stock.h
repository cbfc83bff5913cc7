// How the PostgreSQL backend keeps a prize's stock: in several rows of
// prize_stock (shards), as pieces of SQL for the statements that write it.
#pragma once

// Each prize's stock is kept in this many rows of prize_stock (shards), so
// that the batches of several instances take it at once from different rows.
#define STOCK_SHARDS "8"
// The part of a stock of `total` that shard `k` holds: the total spread
// evenly, the first shards one more each for what does not divide.
#define STOCK_SHARE(total, k)                                                                                          \
    "((" total ") / " STOCK_SHARDS " + CASE WHEN (" k ") < (" total ") % " STOCK_SHARDS " THEN 1 ELSE 0 END)"
// The shards of a new prize `prizes` (a name that yields its id), with a
// total stock of `total`.
#define INSERT_STOCK_SHARDS(prizes, total)                                                                             \
    "INSERT INTO prize_stock(prize_id, shard, stock) SELECT " prizes                                                   \
    ".id, k, " STOCK_SHARE(total, "k") " FROM " prizes ", generate_series(0, " STOCK_SHARDS " - 1) AS k"
