#pragma once

// The PostgreSQL engine of TQuery: the statement runs on the server the alias's libpq
// connection string names (connection.h), its rows read through a server-side cursor
// (server_cursor.h) and their texts given by the column types (server_types.h).
//
// Record count: once the rows are read past the first chunk (a walk, a jump; not the
// open, whose window shows only the first rows), a thread of the engine's own counts the
// rows on a second connection (SELECT count(*) over the statement) in the snapshot the
// running read exports (pg_export_snapshot / SET TRANSACTION SNAPSHOT), so the count is
// of the very rows the reads see. An import under way holds the read's end back for its
// round trip; a count that is not ready when the read ends (its connect is slow) misses
// the snapshot and starts again at a later read. The count is given while the reads see
// that snapshot; a read that sees a change starts it again. The count's waits have the
// deadlines of the reads' (connection.h) and end within a slice once the engine goes, so
// that neither a click nor the engine's end waits for a server that does not answer.
//
// Copy to the end: from the first row of a statement that is one table's whole scan
// (server_table_scan.h), on more than one thread, the rows are read by several sessions
// at once, each a range of the table's pages, all in the snapshot the running read
// exports, and written as text on their threads (server_page_lines.h): the bytes of the
// walk, from the one state the read sees. A copy through to the end gives the count of
// that snapshot's rows. Anything else copies by the walk through the cursor, as does a
// copy on a server that gives no further session (a connection limit reached).

#include <memory>

#include "platform/query/query_engine.h"

namespace tableclip {

// The engine of `request`, whose `connection` is the alias's libpq connection string.
std::unique_ptr<QueryEngine> MakePostgresqlEngine(QueryRequest request);

}  // namespace tableclip
