#pragma once

// The PostgreSQL engine of TQuery: the statement runs on the server the alias's libpq
// connection string names (connection.h), its rows read through a server-side cursor
// (server_cursor.h) and their texts given by the column types (server_types.h).
//
// Record count: once the rows are read past the first chunk (a walk, a jump; not the
// open, whose window shows only the first rows), a thread of the engine's own counts the
// rows on a second connection (SELECT count(*) over the statement) and notes the
// server's snapshot it counted in; the count is given only while the reads see that same
// snapshot, so it is never the count of another state. A read that sees a change starts
// the count again.

#include <memory>

#include "platform/sqlite/query_engine.h"

namespace tableclip {

// The engine of `request`, whose `connection` is the alias's libpq connection string.
std::unique_ptr<QueryEngine> MakePostgresqlEngine(QueryRequest request);

}  // namespace tableclip
