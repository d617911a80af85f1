#pragma once

// The PostgreSQL engine of TQuery: the statement runs on the server the alias's libpq
// connection string names (connection.h), its rows read through a server-side cursor
// (server_cursor.h) and their texts given by the column types (server_types.h).
//
// Record count: once the rows are read past the first chunk (a walk, a jump; not the
// open, whose window shows only the first rows), a thread of the engine's own counts the
// rows on a second connection (SELECT count(*) over the statement) in the snapshot the
// running read exports (pg_export_snapshot / SET TRANSACTION SNAPSHOT), so the count is
// of the very rows the reads see; the read does not end before the count has taken it.
// The count is given while the reads see that snapshot; a read that sees a change
// starts it again.

#include <memory>

#include "platform/query/query_engine.h"

namespace tableclip {

// The engine of `request`, whose `connection` is the alias's libpq connection string.
std::unique_ptr<QueryEngine> MakePostgresqlEngine(QueryRequest request);

}  // namespace tableclip
