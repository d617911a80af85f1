/*
 * Steps a statement to its end on a connection of its own, counting rows and, for a keyed one,
 * noting the key at which each chunk starts. The file states are taken on both sides of the read's
 * start and again after the last row, and they decide whether the result is kept. StartCount runs
 * the same work on a background thread, which a stop token can end early.
 */
#include "platform/sqlite/sqlite_count.h"

#include <sqlite3.h>

#include <utility>

#include "platform/sqlite/query_statement.h"
#include "platform/sqlite/read_only_connection.h"
#include "platform/sqlite/read_policy.h"
#include "platform/sqlite/read_transaction.h"

namespace tableclip {

SqliteCountResult CountRows(const std::vector<TableFile>& files,
                            const std::vector<TableFileState>& states, const std::string& sql,
                            bool keyed, int rows_per_chunk, std::stop_token stop) {
  ReadOnlyConnection connection = OpenConnection(files, states);
  sqlite3* const db = connection.db.get();
  // Runs about every 1000 virtual machine instructions; returning 1 makes the running step fail
  // with SQLITE_INTERRUPT, so a stopped count never reaches SQLITE_DONE.
  sqlite3_progress_handler(
      db, 1000,
      [](void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0; },
      &stop);
  SqliteCountResult result;
  const std::vector<TableFileState> before = StatesOf(files);
  StartReading(db, files);
  result.states = StatesOf(files);
  result.pinned = result.states == before;
  Statement statement = Prepare(db, sql, files);
  sqlite3_stmt* const raw = statement.get();
  if (keyed) sqlite3_bind_int64(raw, 1, INT64_MIN);
  result.rows = 0;
  bool increasing = keyed;
  std::int64_t last = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    if (increasing) {
      const std::int64_t key = sqlite3_column_int64(raw, 0);
      increasing =
          sqlite3_column_type(raw, 0) == SQLITE_INTEGER && (result.rows == 0 || key > last);
      // With 100 rows per chunk, rows 0, 100 and 200 land here, so first_keys[2] is the key of the
      // 201st row.
      if (result.rows % rows_per_chunk == 0) result.first_keys.push_back(key);
      last = key;
    }
    ++result.rows;
  }
  // One key out of order drops them all, but the row count stays valid.
  if (!increasing) result.first_keys.clear();
  // Whether the count read the files the engine reads: the same files, read the same way;
  // for an immutable file, one that did not change under the count.
  if (rc == SQLITE_DONE && SameFilesReadAlike(StatesOf(files), states, connection.immutable)) {
    return result;
  }
  return {};
}

std::unique_ptr<SqliteCount> StartCount(std::vector<TableFile> files,
                                        std::vector<TableFileState> states, std::string sql,
                                        bool keyed, int rows_per_chunk) {
  // The closure owns its arguments, since the thread may outlive the caller's.
  return std::make_unique<SqliteCount>([files = std::move(files), states = std::move(states),
                                        sql = std::move(sql), keyed,
                                        rows_per_chunk](std::stop_token stop) {
    return CountRows(files, states, sql, keyed, rows_per_chunk, std::move(stop));
  });
}

}  // namespace tableclip
