#pragma once

// A read-only connection on the table files, the first as main and the others attached.
// Nothing is created beside or in a table file: every file is opened with mode=ro through
// a "file:" URI; a WAL file that nobody has open (no -wal beside it) is opened as
// immutable, which needs no -wal or -shm; a WAL file with its -wal but without its -shm
// is refused; and the connection tries no checkpoint on close.
//
// A file that turns out to be a FIFO or a socket when SQLite opens it is refused without
// waiting (nonblocking_open.h).
//
// The connection reports extended result codes, waits kBusyTimeoutMs for another
// reader's short lock, and trusts no schema: a file's views and triggers may not call
// risky functions.

#include <array>
#include <vector>

#include "platform/sqlite/sqlite_handles.h"
#include "platform/sqlite/table_file_state.h"
#include "platform/sqlite/table_files.h"

namespace tableclip {

// A connection, and whether any of its files is read as immutable (SQLite sees no change
// to those: their state must be compared at every read, read_policy.h).
struct ReadOnlyConnection {
  Database db;
  bool immutable = false;
};

// The connection on `files`, now in `states` (which decide how each is read); an empty
// in-memory database when there are no files. Throws EDatabaseError naming the file that
// cannot be opened or attached, or the WAL file that cannot be read read-only.
ReadOnlyConnection OpenConnection(const std::vector<TableFile>& files,
                                  const std::vector<TableFileState>& states);

// A second connection on the one table file `file`, opened as the engine's own is
// (`immutable` as it reads the file), for a reader over a range of rows: it does not wait
// for locks (a reader that would wait takes no part) and keeps a small page cache, as it
// reads its rows once. Null when SQLite cannot open it; never throws.
Database OpenReaderConnection(const TableFile& file, bool immutable);

// The first 100 bytes of the main file of `db` as its connection reads them now (zeros
// where it cannot): the change counter moves with every commit in rollback-journal mode,
// the schema cookie with every change of the schema, bytes 18 and 19 are 2 in WAL mode.
using FileHeader = std::array<unsigned char, 100>;
FileHeader HeaderOf(sqlite3* db);
inline bool IsWalHeader(const FileHeader& header) { return header[18] == 2 || header[19] == 2; }

}  // namespace tableclip
