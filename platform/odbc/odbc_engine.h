#pragma once

// The ODBC engine of TQuery: the statement runs on the data source the alias's ODBC
// connection string names (odbc_connection.h), its rows fetched in blocks and cached
// (odbc_cursor.h) and their texts given by the column types (odbc_types.h).
//
// Record count: once the rows are read past the first chunk, a thread of the engine's own
// counts the rows on a connection of its own (SELECT count(*) over the statement) in a
// read of its own: on PostgreSQL in the snapshot the running read exports (an import
// under way holds the read's end back for its round trip; a count not ready when the read
// ends misses it and starts again at a later read). The count is given while the reads
// see the state it was made in (the same non-empty state, odbc_connection.h); where no
// state is known, or the reads' state changed, it is not given, and a read that sees a
// change starts it again. The count's waits end within a slice once the engine goes.

#include <memory>

#include "platform/query/query_engine.h"

namespace tableclip {

// The engine of `request`, whose `connection` is the alias's ODBC connection string.
std::unique_ptr<QueryEngine> MakeOdbcEngine(QueryRequest request);

}  // namespace tableclip
