#pragma once

// Whether a statement reads one table whole, as stored: then its rows are the table's
// rows in the order of their pages, and a part of them, the rows of some pages, can be
// read on its own by another session in the same snapshot.
//
// A statement counts as such a scan when every column it gives is a column of one
// ordinary table shown as is, and the server's plan for it is
// that table's sequential scan alone, with no filter (no WHERE that is not always true,
// no ORDER BY, LIMIT, DISTINCT, join, row security or inheritance). Sessions never
// synchronize their scans (connection.h), so such a scan goes from page 0 to the last,
// each page's rows in their order: the rows of pages [a, b) read with
// `ctid >= '(a,0)' AND ctid < '(b,0)'`, range after range, are the statement's rows in
// its order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/postgresql/connection.h"
#include "platform/postgresql/server_cursor.h"

namespace tableclip {

struct TableScan {
  std::string table;       // quoted, schema-qualified
  std::string select;      // "SELECT <the columns> FROM ONLY <the table>", the statement's columns
  std::int64_t pages = 0;  // the table's pages now (later ones hold no row of the snapshot)
  double rows = -1;        // the server's estimate of its rows; negative when it has none
};

// The scan `statement` (as the server runs it, giving `columns`) makes, looked up on
// `connection`, in a read; nothing when it is not such a scan, when the session may
// not read a range of its pages (a column's privilege that does not reach ctid), or when
// the server fails to say (the copy is then the walk's, which has its own session).
// Throws only when the waiter gives up.
std::optional<TableScan> FindTableScan(const ServerTarget& target, PGconn* connection,
                                       ServerWaiter& waiter, const std::string& statement,
                                       const std::vector<ServerCursor::Column>& columns);

// Whether a range of `scan`'s pages, as the session on `connection` would read it now, is
// the table's own scan with the range for its only condition, and may be read. A range
// names the table with ONLY (no child's rows), and a session that checked this while it
// holds the table's lock reads every range so: what could change the plan of a table's
// own scan changes the table, which the lock keeps as it is. Throws only when the waiter
// gives up.
bool ReadsPagesAsScanned(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                         const TableScan& scan);

// The rows of pages [first, end) of `scan`, end < 0 for every page from `first` on.
std::string PagesStatement(const TableScan& scan, std::int64_t first, std::int64_t end);

}  // namespace tableclip
