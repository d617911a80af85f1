#pragma once

// When a read of table files sees a change, and what the change costs. The rules alone,
// over the files' states (table_file_state.h) and versions (read_transaction.h) that the
// engine gathers: nothing here opens or stats a file, so every rule can be tried on made-up
// states.
//
//   connection  opened again when a file was replaced (device or inode), its -wal came or
//               went (the way SQLite reads it changes), or, for a connection that reads a
//               file as immutable, when anything of any file's state moved at all
//               (SQLite sees no change of such a file).
//   rows        dropped when a data or schema version moved since the last read, and
//               always after the connection was opened again; the statement is prepared
//               again when a schema version moved.
//   immutable   such a read takes no lock, so the state is compared again with every
//               chunk of rows stepped and at the end of the result: a difference fails
//               the read rather than let rows of two states meet.
//   count       the background count's result is of the engine's state when both reads
//               began while the files held still, in the same state; or when the files are
//               still as the engine's reads have seen them since the count began.
//
// The identity rule (same files, read the same way) is the one the count uses too, to
// tell whether it read the files the engine reads.

#include <cstdint>
#include <vector>

#include "platform/sqlite/table_file_state.h"

namespace tableclip {

// Whether files in `now` are the files of `then`, read the same way: each the same file
// (device and inode) with its -wal present as it was; when `immutable`, every part of
// every state alike.
bool SameFilesReadAlike(const std::vector<TableFileState>& now,
                        const std::vector<TableFileState>& then, bool immutable);

class ReadPolicy {
 public:
  // What a read's start found in the versions against the last read's.
  struct VersionChange {
    bool rows_changed = false;  // the rows fetched before are not this read's
    bool schema_moved = false;  // the statement must be prepared again
    bool operator==(const VersionChange&) const = default;
  };

  explicit ReadPolicy(int rows_per_chunk) : rows_per_chunk_(rows_per_chunk) {}

  // Whether the connection must be opened (again) for files now in `states`: always
  // before the first Opened.
  bool NeedsNewConnection(const std::vector<TableFileState>& states) const;
  // The connection was opened on files in `states`; `immutable` when it reads any of
  // them as immutable. The versions of the reads before no longer count.
  void Opened(std::vector<TableFileState> states, bool immutable);
  bool Immutable() const { return immutable_; }
  const std::vector<TableFileState>& OpenedStates() const { return opened_states_; }

  // A read began: `before` the files' states just before its transaction started, and
  // `pinned` whether they were the same right after. Compares `versions` with the last
  // read's and keeps them.
  VersionChange Began(std::vector<TableFileState> before, bool pinned,
                      std::vector<std::int64_t> versions);
  const std::vector<std::int64_t>& Versions() const { return versions_; }

  // Whether an immutable read compares the files again now: at the end of the result
  // (`found` false) or once a chunk of rows was stepped since the last comparison
  // (`rows_stepped` in all, Compared). Never for other reads: SQLite's locks hold them.
  // Inline: it is asked at every fetch.
  bool DueForComparison(bool found, std::int64_t rows_stepped) const {
    return immutable_ && (!found || rows_stepped - compared_rows_ >= rows_per_chunk_);
  }
  void Compared(std::int64_t rows_stepped) { compared_rows_ = rows_stepped; }
  // Whether files now in `states` changed under an immutable read; never for others.
  bool ChangedUnderRead(const std::vector<TableFileState>& states) const {
    return immutable_ && states != opened_states_;
  }

  // Whether a count that began in the files' states `counted`, held still (`pinned`)
  // while its read began, read the state of the last read: both reads began while the
  // files held still, in the same state.
  bool CountPinnedToLastRead(const std::vector<TableFileState>& counted, bool pinned) const;
  // Whether the files, now in `states`, may still be in the state the count read: for an
  // immutable connection, not changed since it opened (and then they are: its versions
  // never move); otherwise the same files read alike, which the versions read after the
  // count must then confirm.
  bool MayStillBeCountedState(const std::vector<TableFileState>& states) const;

 private:
  int rows_per_chunk_;
  bool opened_ = false;
  bool immutable_ = false;
  std::vector<TableFileState> opened_states_;  // the files when the connection was opened
  std::vector<std::int64_t> versions_;         // data and schema version of each file
  std::vector<TableFileState> read_states_;    // the files just before the last read began
  bool read_pinned_ = false;                   // and whether they held still while it did
  std::int64_t compared_rows_ = 0;             // rows stepped when an immutable read compared
};

}  // namespace tableclip
