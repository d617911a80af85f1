#pragma once

// The start of every read, the first one at open: one read transaction on the connection,
// started on every table file by reading its data and schema version. The data version
// moves whenever another connection has committed, the schema version with every change
// of the schema; an immutable file's never move. The versions come two per file, data
// first, in the order of the files (read_policy.h compares them).

#include <cstdint>
#include <vector>

#include "platform/sqlite/sqlite_handles.h"
#include "platform/sqlite/table_files.h"

namespace tableclip {

// What beginning a read found: SQLite's result code (SQLITE_OK when it worked), the
// versions, and the file it failed on (null when it failed on none, or did not fail).
struct VersionRead {
  int rc = SQLITE_OK;
  std::vector<std::int64_t> versions;
  const TableFile* failed = nullptr;
};

// Begins the read transaction and reads the versions. Never throws: the count's readiness
// check uses it where a failure only means "not known yet".
VersionRead ReadVersions(sqlite3* db, const std::vector<TableFile>& files);

// The read transaction, started on every file, and the files' versions. Throws
// EDatabaseError naming the file the transaction could not start on (ThrowFileError).
std::vector<std::int64_t> StartReading(sqlite3* db, const std::vector<TableFile>& files);

}  // namespace tableclip
