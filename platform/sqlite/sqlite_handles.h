#pragma once

// Ownership of SQLite's handles: a connection closes and a statement finalizes when its
// owner goes, on every path. Closing with sqlite3_close_v2 lets a connection go while a
// statement of it is still alive; it closes with the statement's finalizing.

#include <sqlite3.h>

#include <memory>

namespace tableclip {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

}  // namespace tableclip
