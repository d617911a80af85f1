#include "platform/sqlite/sqlite_engine.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/base/errors.h"
#include "platform/base/thread_check.h"
#include "platform/sqlite/key_range_lines.h"
#include "platform/sqlite/keyed_form.h"
#include "platform/sqlite/query_statement.h"
#include "platform/sqlite/read_only_connection.h"
#include "platform/sqlite/read_policy.h"
#include "platform/sqlite/read_transaction.h"
#include "platform/sqlite/result_fields.h"
#include "platform/sqlite/row_cache.h"
#include "platform/sqlite/sqlite_count.h"
#include "platform/sqlite/sqlite_handles.h"
#include "platform/sqlite/sqlite_text.h"
#include "platform/sqlite/table_file_state.h"
#include "platform/sqlite/table_files.h"
#include "record_text/field_text.h"

namespace tableclip {
namespace {

class SqliteEngine final : public QueryEngine {
 public:
  explicit SqliteEngine(QueryRequest request)
      : request_(std::move(request)), policy_(request_.rows_per_chunk) {}

  std::vector<ResultField> Open() override {
    thread_.Assert();
    resolved_ = ResolveTableFiles(request_);
    StartRead(/*first=*/true);
    // Damage in a file may only show when the first row is read: it is read here, so
    // that opening fails instead of the data set looking empty.
    const bool has_row = Fetch(1);
    return Describe(has_row);
  }

  ~SqliteEngine() override {
    thread_.Assert();
    count_.reset();  // stopped before the rest goes
  }

  bool BeginRead() override {
    thread_.Assert();
    return StartRead(/*first=*/false);
  }

  std::int64_t RecordCount() override {
    thread_.Assert();
    if (copied_count_ >= 0) return copied_count_;
    if (!count_ready_ && count_ != nullptr && count_->Done() != nullptr &&
        count_->Done()->rows >= 0 && CountSawOurState()) {
      CountIsReady();
    }
    return count_ready_ ? count_->Done()->rows : -1;
  }

  void EndRead() noexcept override {
    thread_.Assert();
    in_read_ = false;
    if (rows_) rows_->Detach();
    if (statement_) sqlite3_reset(statement_.get());
    if (db_ && !sqlite3_get_autocommit(db_.get())) {
      sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    }
  }

  bool Fetch(std::int64_t rec_no) override {
    thread_.Assert();
    const bool found = rows_->Fetch(rec_no);
    if (policy_.DueForComparison(found, rows_->RowsStepped())) CheckUnchangedDuringRead();
    return found;
  }

  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    StoredValue value = rows_->Value(rec_no, field + key_columns_);
    // A real that its field's kind cannot read shows as SQLite itself writes it.
    value.real_text = AppendSqliteRealText;
    tableclip::AppendFieldText(kinds_[field], value, *request_.text_settings, out);
  }

  // Several readers, each on a connection of its own over ranges of keys, where they
  // provably read the state of the engine's own read: a keyed statement on one file that
  // is either immutable (its state compared after every piece, as a walk compares it
  // after every chunk) or in rollback-journal mode, where the engine's read holds a
  // shared lock that no writer passes, so that a connection that begins reading
  // meanwhile finds the file as that read found it (its header is compared to be sure).
  // A live WAL gives each connection the state of its own start: the walk reads it.
  bool AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, LineFormat format,
                       const LineTaker& take) override {
    const int threads = request_.copy_threads > 0 ? request_.copy_threads : MachineThreads();
    if (threads < 2 || key_columns_ != 1 || resolved_.files.size() != 1 || last_key_sql_.empty()) {
      return false;
    }
    if (IsWalHeader(read_header_) && !policy_.Immutable()) return false;
    KeyRangeCopy copy;
    copy.columns = columns;
    copy.kinds = kinds_;
    copy.settings = request_.text_settings.get();
    copy.format = format;
    copy.on_failure = [this](int step_rc, const std::string& message) {
      StepFailedWith(step_rc, message);
    };
    Database db;
    Statement statement;
    if (!OpenRangeReader(db, statement)) return false;
    const std::int64_t first_key = rows_->Value(rec_no, 0).integer;
    copy.starts = PieceStarts(rec_no, first_key, db.get());
    if (copy.starts.empty()) return false;
    // The first key of every chunk, so that once the copy is through, the row cache
    // reaches any row by its chunk's key, as after a count: the keys of the chunks
    // before `rec_no` first, the others from the pieces as they come.
    const int per_chunk = request_.rows_per_chunk;
    const bool count_keys = count_ready_ && !count_->Done()->first_keys.empty();
    std::vector<std::int64_t> chunk_keys;
    if (!count_keys &&
        !ChunkKeysBefore(db.get(), count_sql_, rec_no, first_key, per_chunk, chunk_keys)) {
      return false;
    }
    copy.keys.resize(copy.starts.size());
    std::int64_t next_row = rec_no;
    std::size_t next_piece = 0;
    const bool finished = MakePiecesInOrder(
        static_cast<std::int64_t>(copy.starts.size()),
        std::make_unique<KeyRangeLines>(std::move(db), std::move(statement), copy), threads,
        [this, &copy](int) -> std::unique_ptr<PieceMaker> {
          Database thread_db;
          Statement thread_statement;
          if (!OpenRangeReader(thread_db, thread_statement)) return nullptr;
          return std::make_unique<KeyRangeLines>(std::move(thread_db), std::move(thread_statement),
                                                 copy);
        },
        [&](std::string_view text, std::int64_t records) {
          // Each piece as a walk compares each chunk: an immutable file must still be the
          // one opened. Only then are the files looked at: there may be thousands of pieces,
          // and a look at a file costs a system call or three (far more under Windows).
          if (policy_.Immutable() && policy_.ChangedUnderRead(States())) ThrowChangedDuringRead();
          std::vector<std::int64_t> keys;
          keys.swap(copy.keys[next_piece++]);
          for (std::size_t i = 0; !count_keys && i < keys.size(); ++i) {
            if ((next_row + static_cast<std::int64_t>(i) - 1) % per_chunk == 0) {
              chunk_keys.push_back(keys[i]);
            }
          }
          next_row += records;
          return take(text, records);
        });
    if (finished) {
      // The copy has seen every row of this read's state: their number is known.
      copied_count_ = next_row - 1;
      if (!count_keys) rows_->SeekByKeys(std::move(chunk_keys));
    }
    return true;
  }

 private:
  // A reader's connection on the file, in a read of the state the engine's read sees,
  // with the keyed statement prepared on it: false, leaving both empty, when it cannot be
  // had (a writer waiting for the engine's read to end refuses new readers) or would not
  // read that state. Called from any thread; uses only what no read changes.
  bool OpenRangeReader(Database& db, Statement& statement) const {
    const TableFile& file = resolved_.files[0];
    if (!SameFilesReadAlike({StateOf(file.path)}, policy_.OpenedStates(), policy_.Immutable())) {
      return false;
    }
    db = OpenReaderConnection(file, policy_.Immutable());
    if (db) statement = BeginKeyedRead(db.get(), sql_, read_header_, signature_);
    if (!statement) db.reset();
    return statement != nullptr;
  }

  // The starts of the pieces of a copy from row `rec_no`, whose key is `first_key`: whole
  // chunks of the count's keys when the count of this state is known, else even ranges
  // of keys up to the greatest, which `db`, in the same state, gives. Empty when the
  // greatest key cannot be read.
  std::vector<std::int64_t> PieceStarts(std::int64_t rec_no, std::int64_t first_key,
                                        sqlite3* db) const {
    const std::int64_t per_chunk = request_.rows_per_chunk;
    const std::int64_t piece_rows = std::max(1, request_.copy_piece_rows);
    if (count_ready_ && !count_->Done()->first_keys.empty()) {
      const std::vector<std::int64_t>& keys = count_->Done()->first_keys;
      const std::int64_t chunks = std::max<std::int64_t>(1, piece_rows / per_chunk);
      std::vector<std::int64_t> starts{first_key};
      for (std::int64_t c = (rec_no - 1) / per_chunk + chunks;
           c < static_cast<std::int64_t>(keys.size()); c += chunks) {
        starts.push_back(keys[static_cast<std::size_t>(c)]);
      }
      return starts;
    }
    std::int64_t last_key = 0;
    if (!GreatestKey(db, last_key_sql_, last_key) || last_key < first_key) return {};
    // Bounded, so that keys with wide gaps cost a few empty pieces, not millions.
    constexpr std::int64_t kMostPieces = 1 << 16;
    return EvenKeyRanges(first_key, last_key, piece_rows, kMostPieces);
  }

  std::vector<TableFileState> States() const { return StatesOf(resolved_.files); }

  // Starts a read: checks the files, opens the connection when it must be (re)opened,
  // starts the read transaction and prepares the statement when the schema moved.
  // Returns whether the rows may differ from the last read's. A failure ends what it
  // started.
  bool StartRead(bool first) {
    struct EndOnFailure {
      SqliteEngine* engine;
      bool armed = true;
      ~EndOnFailure() {
        if (armed) engine->EndRead();
      }
    } guard{this};
    for (const TableFile& file : resolved_.files) {
      CheckTableFile(file.path, file.name, request_.alias, request_.directory);
    }
    const std::vector<TableFileState> states = States();
    bool changed = first;
    // No connection also after a failed opening: it is tried again.
    if (!db_ || policy_.NeedsNewConnection(states)) {
      statement_.reset();
      db_.reset();
      ReadOnlyConnection connection = OpenConnection(resolved_.files, states);
      db_ = std::move(connection.db);
      policy_.Opened(states, connection.immutable);
      changed = true;
    }
    std::vector<std::int64_t> versions = StartReading(db_.get(), resolved_.files);
    read_header_ = HeaderOf(db_.get());
    in_read_ = true;
    const bool pinned = States() == states;
    const ReadPolicy::VersionChange change = policy_.Began(states, pinned, std::move(versions));
    changed = changed || change.rows_changed;
    if (change.schema_moved || !statement_) Prepare();
    if (changed || !rows_) {
      rows_ = NewRowCache();
      // Counted again for the new state, from this read on.
      count_.reset();
      count_ready_ = false;
      copied_count_ = -1;
      count_ = StartCount(resolved_.files, policy_.OpenedStates(), count_sql_, key_columns_ == 1,
                          request_.rows_per_chunk);
      count_read_ = policy_.Versions();
      rows_keyed_ = false;
    } else {
      rows_->Rebind(statement_.get());
      if (!count_ready_ && count_ != nullptr && count_->Done() != nullptr &&
          count_->Done()->rows >= 0 && policy_.Versions() == count_read_) {
        CountIsReady();
      }
    }
    policy_.Compared(rows_->RowsStepped());
    guard.armed = false;
    return changed;
  }

  // Steps four and five: the statement over the tables the files mean now, which must
  // give the columns it gave at open.
  void Prepare() {
    std::vector<std::string> tables;
    for (const TableFile& file : resolved_.files) tables.push_back(TableOf(db_.get(), file));
    rows_.reset();
    sql_ = Rewrite(resolved_, tables);
    count_sql_ = sql_;
    statement_ = tableclip::Prepare(db_.get(), sql_, resolved_.files);
    key_columns_ = 0;
    last_key_sql_.clear();
    if (resolved_.references.size() == 1) {
      const TableFileReference& reference = resolved_.references[0];
      const KeyedStatement form = KeyedForm(db_.get(), resolved_.sql, reference.begin,
                                            reference.end, tables[0], statement_.get());
      if (!form.keyed.empty()) {
        statement_ = tableclip::Prepare(db_.get(), form.keyed, resolved_.files);
        sqlite3_bind_int64(statement_.get(), 1, INT64_MIN);
        sql_ = form.keyed;
        count_sql_ = form.keys_only;
        last_key_sql_ = form.last_key;
        key_columns_ = 1;
      }
    }
    const std::string signature = ColumnSignature(statement_.get());
    if (signature_.empty()) {
      signature_ = signature;
    } else if (signature != signature_) {
      throw EDatabaseError(u"テーブルファイル " + NamesOf(resolved_.files) +
                           u" の列が他のプログラムによって変えられたため, 読めません");
    }
  }

  // Whether the count read the state of the engine's last read: both reads began while
  // the files held still, in the same state; or else the check below.
  bool CountSawOurState() {
    const SqliteCountResult& counted = *count_->Done();
    if (policy_.CountPinnedToLastRead(counted.states, counted.pinned)) return true;
    return StillTheCountedState();
  }

  // Whether the files are still in the state the engine's reads have seen since the count
  // started: no other connection committed meanwhile (or, for an immutable file, the file
  // did not change), so the count's own read, which started after the engine's, saw the
  // same state. Looked at by a short read of its own when no read runs.
  bool StillTheCountedState() {
    const std::vector<TableFileState> states = States();
    if (policy_.Immutable()) return policy_.MayStillBeCountedState(states);
    if (!db_ || !policy_.MayStillBeCountedState(states)) return false;
    if (in_read_) return false;  // known at the next read's start
    const VersionRead read = ReadVersions(db_.get(), resolved_.files);
    sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    return read.rc == SQLITE_OK && read.versions == count_read_;
  }

  void CountIsReady() {
    count_ready_ = true;
    if (!count_->Done()->first_keys.empty()) {
      rows_->SeekByKeys(count_->Done()->first_keys);
      rows_keyed_ = true;
    }
  }

  std::unique_ptr<RowCache> NewRowCache() {
    // A keyed statement may still stand at the key the last cache started it at.
    if (key_columns_ == 1) sqlite3_bind_int64(statement_.get(), 1, INT64_MIN);
    auto rows = std::make_unique<RowCache>(
        statement_.get(), RowCache::Limits{request_.rows_per_chunk, request_.budget_bytes},
        [this](int step_rc) { StepFailed(step_rc); });
    // A walk formats one chunk while the next is read.
    rows->EnableReadAhead();
    // A chunk the statement has passed is found again by its first key; the count adds
    // the keys of the chunks ahead.
    if (key_columns_ == 1) rows->SeekByKeys();
    return rows;
  }

  [[noreturn]] void ThrowChangedDuringRead() const {
    throw EDatabaseError(u"テーブルファイル " + NamesOf(resolved_.files) +
                         u" は読み取り中に他のプログラムに変更されました");
  }

  void CheckUnchangedDuringRead() {
    policy_.Compared(rows_->RowsStepped());
    if (policy_.ChangedUnderRead(States())) ThrowChangedDuringRead();
  }

  [[noreturn]] void StepFailed(int step_rc) { StepFailedWith(step_rc, sqlite3_errmsg(db_.get())); }

  // The failure of a step on any of the engine's connections, with SQLite's message.
  [[noreturn]] void StepFailedWith(int step_rc, const std::string& message) const {
    const int primary = step_rc & 0xFF;
    if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) &&
        policy_.ChangedUnderRead(States())) {
      ThrowChangedDuringRead();
    }
    ThrowFileError(step_rc, message, NamesOf(resolved_.files), u"SQL を実行できません");
  }

  // Step six: the fields of the result; a computed column without a declared type takes
  // its kind from the first row's value.
  std::vector<ResultField> Describe(bool has_row) {
    std::vector<ResultField> fields = DescribeResult(
        db_.get(), statement_.get(), key_columns_,
        [&](int column) {
          return has_row ? rows_->Value(1, column).storage : StoredValue::Storage::kNull;
        },
        NamesOf(resolved_.files));
    for (const ResultField& field : fields) kinds_.push_back(field.kind);
    return fields;
  }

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

}  // namespace

std::unique_ptr<QueryEngine> MakeSqliteEngine(QueryRequest request) {
  return std::make_unique<SqliteEngine>(std::move(request));
}

}  // namespace tableclip
