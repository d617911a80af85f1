#pragma once

// The keyed form of a statement that reads the columns of one rowid table and nothing
// else (`select * from customer.db`, `select Company, City from customer.db c`):
//
//   SELECT <key>, <the columns> FROM <table> [alias] WHERE <key> >= ?1 ORDER BY <key>
//
// where <key> is the table's rowid. Its rows are the statement's, in rowid order (the
// order a scan of the table gives them), behind a first column holding each row's rowid;
// bound to the least int64 it gives them all, bound to a rowid it starts at that row.
// A chunk of rows is then found again by its first rowid instead of by stepping over
// every row before it.
//
// Only this shape qualifies: one table file, referenced once; SELECT (or SELECT ALL, not
// DISTINCT) first; nothing after the table but an alias; every result column a column
// of that table in the main file (no expression, aggregate or window function, which
// a WHERE would change); a table with a rowid (not a view); and no index of the table
// holding all those columns, which SQLite might scan instead, in the index's order.

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace tableclip {

struct KeyedStatement {
  std::string keyed;      // the keyed form; empty when the statement has another shape
  std::string keys_only;  // its first column alone, "SELECT <key> FROM <table> WHERE ..."
  std::string last_key;   // the greatest key, "SELECT max(<key>) FROM <table>"
};

// The keyed form of `sql` (UTF-8, as the program wrote it), whose only table reference
// spans [reference_begin, reference_end) and means table `table` of the main database
// of `db`; `statement` is `sql` prepared with the reference replaced by the table's
// quoted name.
KeyedStatement KeyedForm(sqlite3* db, std::string_view sql, std::size_t reference_begin,
                         std::size_t reference_end, const std::string& table,
                         sqlite3_stmt* statement);

}  // namespace tableclip
