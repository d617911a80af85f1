#pragma once

// The SQLite engine of TQuery: local SQL over the table files of an alias's directory
// (local_sql.h), opened read-only.
//
// A table reference in the statement written as a file name (`customer.db`, or quoted
// `"my table.db"`) names that file in the alias's directory; the table meant is the one
// named after the file's stem, or the file's only table. The rest of the statement is
// SQLite's. Nothing is ever written to a file or its directory.
//
// Statement: one query (SELECT, WITH, VALUES); anything else is refused. Several table
// files may appear in it; a statement without one runs on an empty database.
//
// Open throws EDatabaseError, naming what is wrong, when a table file name holds a path
// separator or starts with '.'; when a table file is missing, is no SQLite database or is
// damaged, is locked by a writer, or holds several tables and none named after it; and
// when SQLite rejects the statement or fails on its first row, SQLite's message after a
// colon.
//
// Reads: the connection stays open from read to read, and a read is one transaction on
// it, started on every file the statement names; EndRead commits it, so that between
// reads no lock of ours keeps another program from writing. A read starts with each
// file's data version, which moves whenever another connection has committed: when no
// version moved, the rows fetched before are the rows of this read too; when one did,
// they are dropped. The connection is opened again when a file was replaced, or its
// -wal came or went.
//
// A WAL file that nobody has open (no -wal beside it) is read as immutable, which needs
// no -wal or -shm. SQLite sees no change to such a file, so its state (stat() of the
// file and its -wal, table_file_state.h) is compared at every read, and any difference
// opens the connection again. Such a read takes no lock either, so a writer may check
// its pages into the file meanwhile: the state is compared again with every chunk of
// rows read and at the end of the result, and a difference fails the read ("… は読み
// 取り中に他のプログラムに変更されました") rather than let rows of two states meet; a
// damaged-file error of such a read is reported the same way when the file changed.
//
// Count: whenever a read finds a new state, a thread of the engine's counts its rows on
// a connection of its own, in one short read (a read lock for its own length, in
// rollback-journal mode). The count is used once the engine knows that the count's read
// saw the state the engine reads: no other connection committed since the count began
// (the data versions of a later read), or both reads began while the files held still
// in the same state (stat() of the files and their -wal before and after each began:
// every commit writes to one of them, and a file's times move with every write). For a keyed
// statement (keyed_form.h) the count also notes the rowid at each chunk's start, and from then on
// the row cache finds any chunk by it: a jump anywhere reads one chunk, not every row before it.
//
// Open goes in steps, each in a file of its own: the table files (table_files.h), the
// connection (read_only_connection.h), the read transaction (read_transaction.h), the
// statement (query_statement.h, keyed_form.h) and its fields (result_fields.h). When a
// read sees a change is read_policy.h; the count, sqlite_count.h; the rows, row_cache.h.
// The engine's class, and the file each of its jobs stands in: sqlite_engine_class.h.
//
// Nothing is created beside or in a table file: the connection is read-only, a WAL file
// with its -wal but without its -shm is refused, and no checkpoint is tried on close.

#include <memory>

#include "platform/query/query_engine.h"

namespace tableclip {

std::unique_ptr<QueryEngine> MakeSqliteEngine(QueryRequest request);

}  // namespace tableclip
