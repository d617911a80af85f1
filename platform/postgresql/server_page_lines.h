#pragma once

// The lines of a table scan's rows (server_table_scan.h), a range of pages at a time, read
// by a session of its own in the snapshot another session's read exported: the pieces of
// a copy that several sessions read and write as text at once (pieces_in_order.h).
//
// Piece i holds the rows of pages [i * pages_per_piece, (i + 1) * pages_per_piece), the
// last piece every page from its first on. Every session imports the one snapshot
// (SET TRANSACTION SNAPSHOT in a REPEATABLE READ, READ ONLY transaction) and takes the
// table's lock at once or not at all (NOWAIT: a session queued behind a waiting exclusive
// lock would wait for the exporting read, which waits for it) and no other lock for more
// than a second; under that lock it checks that its ranges read the table's own scan
// (ReadsPagesAsScanned), so the pieces together are the rows the exporting read sees, in
// its order. Each row is handed to the record line writer (record_lines.h) as the walk
// hands it: the fields in the order of `columns`, with their kinds.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/base/pieces_in_order.h"
#include "platform/postgresql/connection.h"
#include "platform/postgresql/server_table_scan.h"
#include "platform/postgresql/server_types.h"
#include "record_text/record_lines.h"
#include "record_text/text_settings.h"

namespace tableclip {

// What every maker of one copy shares; it outlives them.
struct ServerPageCopy {
  ServerTarget target;
  std::string snapshot;  // pg_export_snapshot() of the read the copy belongs to
  TableScan scan;
  std::int64_t pages_per_piece = 1;
  std::int64_t pieces = 1;
  std::vector<int> columns;
  std::vector<FieldKind> kinds;   // of each result column
  std::vector<ServerForm> forms;  // of each result column
  int result_format = 0;
  const TextSettings* settings = nullptr;  // safe to use from several threads
  LineFormat format = LineFormat::kTabs;
  // Ends every session's wait for the server: a copy given up or stopped by its taker
  // must not wait for pieces of a server that stopped answering.
  std::stop_token stop;
};

// The commands that begin a read in the exported snapshot `id`, with a lock timeout of a
// second, or "" when `id` is not one the server gives ("00000003-0000001B-1").
std::string SnapshotImportCommand(const std::string& id);

class ServerPageLines final : public PieceMaker {
 public:
  // A session in the copy's snapshot with the table's lock; null when none can be had
  // (the snapshot gone, the lock not free, the connect failed): a server error is no
  // reason to fail the copy, which has other sessions or the walk. Its waits end by the
  // connection's deadlines or the copy's stop.
  static std::unique_ptr<ServerPageLines> Open(const ServerPageCopy& copy);

  // Throws EDatabaseError naming the alias and the server when the rows cannot be read.
  std::int64_t Make(std::int64_t index, std::string& out) override;

 private:
  explicit ServerPageLines(const ServerPageCopy& copy);

  const ServerPageCopy& copy_;
  ServerWaiter waiter_;
  PgConnection connection_;
  RecordLineWriter line_;
  std::string scratch_;  // the bytes a value borrows, this thread's own
};

}  // namespace tableclip
