#pragma once

// The SQLite engine's record count (background_count.h): the rows of the statement,
// counted on a connection of its own in one short read (a read lock for its own length,
// in rollback-journal mode), and for a keyed statement (keyed_form.h) the key of each
// chunk's first row. The count is of the state its read saw; the engine decides, by the
// states and whether they held still (read_policy.h), when that is the state its own
// reads see.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/query/background_count.h"
#include "platform/sqlite/table_file_state.h"
#include "platform/sqlite/table_files.h"

namespace tableclip {

struct SqliteCountResult {
  std::int64_t rows = -1;                // -1: the count failed or was stopped
  std::vector<std::int64_t> first_keys;  // empty unless the keys grow strictly
  // The files' states around the start of the count's read, and whether they held
  // still meanwhile: then they name the state it read.
  std::vector<TableFileState> states;
  bool pinned = false;
};

using SqliteCount = BackgroundCount<SqliteCountResult>;

// Counts `sql` (keyed: its column 0 is the key, bound from the lowest) over `files`, which
// the engine opened in `states`, until `stop`. The result is SqliteCountResult{} when the
// count was stopped or when, by its end, the files were no longer those the engine reads
// read alike. Throws what opening and preparing throw.
SqliteCountResult CountRows(const std::vector<TableFile>& files,
                            const std::vector<TableFileState>& states, const std::string& sql,
                            bool keyed, int rows_per_chunk, std::stop_token stop);

// The count of `sql` started on a thread of its own.
std::unique_ptr<SqliteCount> StartCount(std::vector<TableFile> files,
                                        std::vector<TableFileState> states, std::string sql,
                                        bool keyed, int rows_per_chunk);

}  // namespace tableclip
