#pragma once

// The SQLite engine's class (sqlite_engine.h says what the engine does), shared by the
// files that do its jobs, each file one of them:
//   sqlite_engine.cpp        opening: the table files, the statement and its fields
//   sqlite_engine_reads.cpp  reads begun and ended; the row cache of a new state
//   sqlite_engine_rows.cpp   rows and field texts; the checks and failures of a read
//   sqlite_engine_count.cpp  the count of a state, and when it may be used
//   sqlite_engine_copy.cpp   a copy to the end in pieces, on readers of their own

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/thread_check.h"
#include "platform/query/query_engine.h"
#include "platform/sqlite/read_only_connection.h"
#include "platform/sqlite/read_policy.h"
#include "platform/sqlite/row_cache.h"
#include "platform/sqlite/sqlite_count.h"
#include "platform/sqlite/sqlite_handles.h"
#include "platform/sqlite/table_file_state.h"
#include "platform/sqlite/table_files.h"

namespace tableclip {

class SqliteEngine final : public QueryEngine {
 public:
  explicit SqliteEngine(QueryRequest request)
      : request_(std::move(request)), policy_(request_.rows_per_chunk) {}
  ~SqliteEngine() override;
  std::vector<ResultField> Open() override;
  bool BeginRead() override;
  void EndRead() noexcept override;
  bool Fetch(std::int64_t rec_no) override;
  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override;
  // Several readers, each on a connection of its own over ranges of keys, where they
  // provably read the state of the engine's own read: a keyed statement on one file that
  // is either immutable (its state compared after every piece, as a walk compares it
  // after every chunk) or in rollback-journal mode, where the engine's read holds a
  // shared lock that no writer passes, so that a connection that begins reading
  // meanwhile finds the file as that read found it (its header is compared to be sure).
  // A live WAL gives each connection the state of its own start: the walk reads it.
  bool AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, LineFormat format,
                       const LineTaker& take) override;
  std::int64_t RecordCount() override;

 private:
  // Opening (sqlite_engine.cpp).
  // The statement over the tables the files mean now, which must
  // give the columns it gave at open.
  void Prepare();
  // The fields of the result; a computed column without a declared type takes
  // its kind from the first row's value.
  std::vector<ResultField> Describe(bool has_row);

  // Reads (sqlite_engine_reads.cpp).
  // Starts a read: checks the files, opens the connection when it must be (re)opened,
  // starts the read transaction and prepares the statement when the schema moved.
  // Returns whether the rows may differ from the last read's. A failure ends what it
  // started.
  bool StartRead(bool first);
  std::unique_ptr<RowCache> NewRowCache();
  std::vector<TableFileState> States() const { return StatesOf(resolved_.files); }

  // Rows and failures (sqlite_engine_rows.cpp).
  void CheckUnchangedDuringRead();
  [[noreturn]] void ThrowChangedDuringRead() const;
  [[noreturn]] void StepFailed(int step_rc);
  // The failure of a step on any of the engine's connections, with SQLite's message.
  [[noreturn]] void StepFailedWith(int step_rc, const std::string& message) const;

  // The count (sqlite_engine_count.cpp).
  // Whether the count read the state of the engine's last read: both reads began while
  // the files held still, in the same state; or else the check below.
  bool CountSawOurState();
  // Whether the files are still in the state the engine's reads have seen since the count
  // started: no other connection committed meanwhile (or, for an immutable file, the file
  // did not change), so the count's own read, which started after the engine's, saw the
  // same state. Looked at by a short read of its own when no read runs.
  bool StillTheCountedState();
  void CountIsReady();

  // The copy in pieces (sqlite_engine_copy.cpp).
  // A reader's connection on the file, in a read of the state the engine's read sees,
  // with the keyed statement prepared on it: false, leaving both empty, when it cannot be
  // had (a writer waiting for the engine's read to end refuses new readers) or would not
  // read that state. Called from any thread; uses only what no read changes.
  bool OpenRangeReader(Database& db, Statement& statement) const;
  // The starts of the pieces of a copy from row `rec_no`, whose key is `first_key`: whole
  // chunks of the count's keys when the count of this state is known, else even ranges
  // of keys up to the greatest, which `db`, in the same state, gives. Empty when the
  // greatest key cannot be read.
  std::vector<std::int64_t> PieceStarts(std::int64_t rec_no, std::int64_t first_key,
                                        sqlite3* db) const;

  const QueryRequest request_;
  ResolvedStatement resolved_;
  std::string signature_;  // of the statement's columns at open
  std::vector<FieldKind> kinds_;

  // The connection, kept from read to read; a read is one transaction on it. Between
  // reads it holds no lock in rollback-journal mode and only what every WAL reader holds
  // (which keeps no writer waiting); an immutable one holds nothing.
  Database db_;
  Statement statement_;
  bool in_read_ = false;  // a read transaction runs on the connection
  ReadPolicy policy_;     // when a read sees a change; the states and versions it saw

  std::unique_ptr<RowCache> rows_;
  std::string sql_;           // the statement prepared, keyed or not
  std::string count_sql_;     // what the count steps: the keys alone when keyed
  std::string last_key_sql_;  // the greatest key, when keyed
  FileHeader read_header_{};  // the main file's header as the running read found it
  int key_columns_ = 0;       // 1 when the statement is keyed: its column 0 is the key
  bool rows_keyed_ = false;   // the row cache seeks by the count's keys

  // The count of the current state: started when a read found it, usable once a read
  // has seen that nothing changed since the count began.
  std::unique_ptr<SqliteCount> count_;
  std::vector<std::int64_t> count_read_;  // the versions of the read the count began in
  bool count_ready_ = false;
  // Reads are driven from the data set's thread; only field texts may be formatted elsewhere.
  [[no_unique_address]] ThreadCheck thread_;
  std::int64_t copied_count_ = -1;  // the rows of the current state, once a copy saw them all
};

}  // namespace tableclip
