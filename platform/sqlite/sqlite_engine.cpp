#include "platform/sqlite/sqlite_engine.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <thread>

#include "platform/errors.h"
#include "platform/sqlite/field_kinds.h"
#include "platform/sqlite/key_range_lines.h"
#include "platform/sqlite/keyed_form.h"
#include "platform/sqlite/local_sql.h"
#include "platform/sqlite/row_cache.h"
#include "platform/sqlite/sqlite_text.h"
#include "platform/sqlite/table_file_state.h"
#include "record_text/ascii.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Long enough to ride out another reader's short lock, short enough that a writer's
// transaction is reported at once instead of freezing the window.
constexpr int kBusyTimeoutMs = 100;

std::u16string Quoted(std::string_view text) { return u"'" + Utf8ToUtf16(text) + u"'"; }

std::u16string QuotedPath(const std::filesystem::path& path) { return Quoted(path.string()); }

// A table file as the statement names it, and where it lives in the connection.
struct TableFile {
  std::string name;
  std::filesystem::path path;
  std::string schema;
};

std::u16string NamesOf(const std::vector<TableFile>& files) {
  std::u16string names;
  for (const TableFile& file : files) {
    if (!names.empty()) names += u", ";
    names += QuotedPath(file.path);
  }
  return names;
}

// The error of a failed read of `names` (one or more quoted files), with SQLite's
// message `message` copied right after the failing call.
[[noreturn]] void ThrowFileError(int rc, const std::string& message, const std::u16string& names,
                                 const std::u16string& otherwise) {
  const std::u16string detail = u": " + Utf8ToUtf16(message);
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw EDatabaseError(u"テーブルファイル " + names +
                           u" は他のプログラムが書き込み中のため読めません" + detail);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      throw EDatabaseError(u"テーブルファイル " + names +
                           u" は SQLite のデータベースではないか, 壊れています" + detail);
    case SQLITE_CANTOPEN:
      throw EDatabaseError(u"テーブルファイル " + names + u" を開けません" + detail);
    default:
      throw EDatabaseError(otherwise + detail);
  }
}

// "file:" URI of an absolute path opened read-only; every byte outside the unreserved
// set is percent-escaped so that '?', '#' and '%' in a name stay part of it.
std::string ReadOnlyUri(const std::filesystem::path& file, bool immutable) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (IsAsciiAlnum(static_cast<char>(c)) || c == '/' || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  uri += "?mode=ro";
  if (immutable) uri += "&immutable=1";
  return uri;
}

// Whether the header of `file` says it is in WAL mode. It is read through a connection
// of its own that reads nothing else: SQLite's files keep the process's locks when they
// close, where a plain descriptor closed would drop them.
bool IsWalFile(const TableFile& file) {
  sqlite3* raw = nullptr;
  const std::string uri = ReadOnlyUri(file.path, false);
  const int rc = sqlite3_open_v2(
      uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    ThrowFileError(rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), QuotedPath(file.path),
                   u"テーブルファイル " + QuotedPath(file.path) + u" を開けません");
  }
  sqlite3_file* handle = nullptr;
  unsigned char header[100] = {};
  if (sqlite3_file_control(raw, "main", SQLITE_FCNTL_FILE_POINTER, &handle) == SQLITE_OK &&
      handle != nullptr && handle->pMethods != nullptr) {
    // A file shorter than the header reads as zeros: no WAL file.
    handle->pMethods->xRead(handle, header, sizeof header, 0);
  }
  return header[18] == 2 || header[19] == 2;
}

// The first 100 bytes of the main file of `db` as its connection reads them now (zeros
// where it cannot): its change counter moves with every commit in rollback-journal mode,
// its schema cookie with every change of the schema, bytes 18 and 19 say WAL.
using FileHeader = std::array<unsigned char, 100>;
FileHeader HeaderOf(sqlite3* db) {
  FileHeader header{};
  sqlite3_file* handle = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &handle) == SQLITE_OK &&
      handle != nullptr && handle->pMethods != nullptr) {
    handle->pMethods->xRead(handle, header.data(), static_cast<int>(header.size()), 0);
  }
  return header;
}

// Whether `file`, in `state`, is read as immutable. A WAL file needs its -wal and -shm,
// and a reader would create them when they are missing. So a WAL file that nobody has
// open (no -wal beside it: all its rows are in the file itself) is opened as immutable,
// which needs neither; one that is in use is read through the files its writer made; a
// -wal without its -shm is refused.
bool ReadsImmutable(const TableFile& file, const TableFileState& state) {
  if (!IsWalFile(file)) return false;
  if (!state.wal.exists) return true;
  if (!state.shm_exists) {
    throw EDatabaseError(u"テーブルファイル " + QuotedPath(file.path) +
                         u" は WAL モードで, 変更の一部が '-wal' ファイルに残っているため, "
                         u"読み取り専用では開けません");
  }
  return false;
}

// Attaches `file` read-only under its schema name. Throws EDatabaseError naming the
// file when SQLite cannot attach it.
void Attach(sqlite3* db, const TableFile& file, const std::string& uri) {
  const std::string attach = "ATTACH DATABASE ?1 AS " + QuoteIdentifier(file.schema);
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, attach.c_str(), -1, &raw, nullptr);
  Statement statement(raw);
  if (rc == SQLITE_OK) {
    // A parameter left unbound is NULL, and ATTACH of NULL attaches an empty database.
    rc = sqlite3_bind_text(raw, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(raw);
  }
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    ThrowFileError(rc, sqlite3_errmsg(db), QuotedPath(file.path),
                   u"テーブルファイル " + QuotedPath(file.path) + u" を開けません");
  }
}

// The table `file` means: the one named after the file's stem (a view too, the case
// ignored), or else the file's only table. Reading the file's schema starts the read
// transaction on it. Throws EDatabaseError naming the file when its schema cannot be
// read, or when it has no table or several and none of that name.
std::string TableOf(sqlite3* db, const TableFile& file) {
  const std::string list = "SELECT type, name FROM " + QuoteIdentifier(file.schema) +
                           ".sqlite_master WHERE type IN ('table', 'view')"
                           " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid";
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, list.c_str(), -1, &raw, nullptr);
  Statement statement(raw);
  const std::string stem = std::filesystem::path(file.name).stem().string();
  std::string named;
  std::vector<std::string> tables;
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) break;
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    if (type == nullptr || name == nullptr) {
      // The WHERE clause lets no NULL through: null is SQLite out of memory.
      rc = sqlite3_errcode(db);
      break;
    }
    if (named.empty() && sqlite3_stricmp(name, stem.c_str()) == 0) named = name;
    if (std::string_view(type) == "table") tables.emplace_back(name);
  }
  if (rc != SQLITE_DONE) {
    ThrowFileError(rc, sqlite3_errmsg(db), QuotedPath(file.path),
                   u"テーブルファイル " + QuotedPath(file.path) + u" を読めません");
  }
  if (!named.empty()) return named;
  if (tables.empty()) {
    throw EDatabaseError(u"テーブルファイル " + QuotedPath(file.path) +
                         u" にはテーブルがありません");
  }
  if (tables.size() > 1) {
    throw EDatabaseError(u"テーブルファイル " + QuotedPath(file.path) +
                         u" にはテーブルが複数あり, " + Quoted(stem) +
                         u" という名前のテーブルがありません");
  }
  return tables.front();
}

// The authorizer of the program's statement: a query reads and computes, nothing else
// (no ATTACH of other files, no PRAGMA, no transaction control, no writes).
int AuthorizeQuery(void* denied, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      *static_cast<bool*>(denied) = true;
      return SQLITE_DENY;
  }
}

// The statement with its table files found: each distinct file once, the first as the
// main database and the others attached.
struct ResolvedStatement {
  std::string sql;
  std::vector<TableFileReference> references;
  std::vector<std::size_t> file_of_reference;
  std::vector<TableFile> files;
};

// Step one of opening: the table files the statement names, each checked to be a
// regular file with no special file beside it.
ResolvedStatement ResolveTableFiles(const QueryRequest& request) {
  ResolvedStatement resolved;
  resolved.sql = request.sql;
  resolved.references = FindTableFileReferences(resolved.sql);
  for (const TableFileReference& reference : resolved.references) {
    CheckTableFileName(reference.file_name);
    std::size_t index = 0;
    while (index < resolved.files.size() && resolved.files[index].name != reference.file_name) {
      ++index;
    }
    if (index == resolved.files.size()) {
      TableFile file;
      file.name = reference.file_name;
      file.path = request.directory / reference.file_name;
      file.schema = index == 0 ? "main" : "file" + std::to_string(index + 1);
      CheckTableFile(file.path, file.name, request.alias, request.directory);
      resolved.files.push_back(std::move(file));
    }
    resolved.file_of_reference.push_back(index);
  }
  return resolved;
}

// Step two: a read-only connection on the files in `states`, the first as main, the
// others attached. `immutable` tells whether any of them is read as immutable.
Database OpenConnection(const std::vector<TableFile>& files,
                        const std::vector<TableFileState>& states, bool& immutable) {
  immutable = false;
  std::vector<std::string> uris;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool file_immutable = ReadsImmutable(files[i], states[i]);
    immutable = immutable || file_immutable;
    uris.push_back(ReadOnlyUri(files[i].path, file_immutable));
  }
  // A statement without table files runs on an empty in-memory database.
  const std::string main_uri = files.empty() ? std::string(":memory:") : uris[0];
  sqlite3* raw_db = nullptr;
  const int open_rc =
      sqlite3_open_v2(main_uri.c_str(), &raw_db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw_db);
  if (open_rc != SQLITE_OK) {
    const std::string message = raw_db ? sqlite3_errmsg(raw_db) : sqlite3_errstr(open_rc);
    ThrowFileError(open_rc, message, NamesOf(files), u"データベースを開けません");
  }
  sqlite3_extended_result_codes(raw_db, 1);
  sqlite3_busy_timeout(raw_db, kBusyTimeoutMs);
  // The schema of a file is data: its views and triggers may not call risky functions.
  sqlite3_db_config(raw_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // A read-only connection cannot check a WAL into its file; it does not even try.
  sqlite3_db_config(raw_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  for (std::size_t i = 1; i < files.size(); ++i) Attach(raw_db, files[i], uris[i]);
  return db;
}

// The data and schema version of each file, in a read transaction begun here, which the
// reading of them starts on every file: the data version moves whenever another
// connection has committed, the schema version with every change of the schema; an
// immutable file's never move. SQLite's result code when that fails, the file it failed
// on in `failed`.
int ReadVersions(sqlite3* db, const std::vector<TableFile>& files,
                 std::vector<std::int64_t>& versions, const TableFile*& failed) {
  versions.clear();
  failed = nullptr;
  int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const TableFile& file : files) {
    for (const char* pragma : {".data_version", ".schema_version"}) {
      if (rc != SQLITE_OK) return rc;
      const std::string sql = "PRAGMA " + QuoteIdentifier(file.schema) + pragma;
      sqlite3_stmt* raw = nullptr;
      rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
      Statement statement(raw);
      if (rc == SQLITE_OK) rc = sqlite3_step(raw);
      if (rc != SQLITE_ROW) {
        failed = &file;
        return rc;
      }
      rc = SQLITE_OK;
      versions.push_back(sqlite3_column_int64(raw, 0));
    }
  }
  return rc;
}

// Step three: the read transaction, started on every file, and the files' versions.
std::vector<std::int64_t> StartReading(sqlite3* db, const std::vector<TableFile>& files) {
  std::vector<std::int64_t> versions;
  const TableFile* failed = nullptr;
  const int rc = ReadVersions(db, files, versions, failed);
  if (rc != SQLITE_OK) {
    const std::u16string names = failed ? QuotedPath(failed->path) : NamesOf(files);
    ThrowFileError(rc, sqlite3_errmsg(db), names, u"テーブルファイル " + names + u" を読めません");
  }
  return versions;
}

// Step four: each reference becomes the quoted name of the table it means.
std::string Rewrite(const ResolvedStatement& resolved, const std::vector<std::string>& tables) {
  std::vector<std::string> names;
  for (const std::size_t file : resolved.file_of_reference) {
    const std::string& schema = resolved.files[file].schema;
    names.push_back((schema != "main" ? QuoteIdentifier(schema) + "." : "") +
                    QuoteIdentifier(tables[file]));
  }
  return ReplaceTableFileReferences(resolved.sql, resolved.references, names);
}

// Step five: the statement, which must be one query and nothing else. The authorizer
// watches only its preparing; the program's own statements come after.
Statement Prepare(sqlite3* db, const std::string& sql, const std::vector<TableFile>& files) {
  bool denied = false;
  sqlite3_set_authorizer(db, AuthorizeQuery, &denied);
  struct Unset {
    sqlite3* db;
    ~Unset() { sqlite3_set_authorizer(db, nullptr, nullptr); }
  } unset{db};
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  Statement statement(raw);
  if (rc != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    if (denied) {
      throw EDatabaseError(u"この SQL は実行できません (実行できるのは問い合わせだけです): " +
                           Utf8ToUtf16(message));
    }
    ThrowFileError(rc, message, NamesOf(files), u"SQL を実行できません");
  }
  if (!raw) throw EDatabaseError(u"SQL が空です");
  sqlite3_stmt* extra = nullptr;
  const int extra_rc = sqlite3_prepare_v2(db, tail, -1, &extra, nullptr);
  Statement extra_statement(extra);
  if (extra_rc != SQLITE_OK || extra) throw EDatabaseError(u"SQL には文を 1 つだけ書いてください");
  return statement;
}

// What makes a result the same in two reads: its columns' names, declared types and
// origins.
std::string ColumnSignature(sqlite3_stmt* statement) {
  std::string signature;
  const auto add = [&signature](const char* text) {
    signature += text ? text : "";
    signature += '\0';
  };
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    add(sqlite3_column_name(statement, i));
    add(sqlite3_column_decltype(statement, i));
    add(sqlite3_column_database_name(statement, i));
    add(sqlite3_column_table_name(statement, i));
    add(sqlite3_column_origin_name(statement, i));
  }
  return signature;
}

// The number of rows of a statement, counted on a connection and a thread of its own in
// one short read, and for a keyed statement (keyed_form.h) the key of each chunk's first
// row. The count is of the state the thread read; the engine decides when that is the
// state its own reads see.
class BackgroundCount {
 public:
  struct Result {
    std::int64_t rows = -1;                // -1: the count failed or was stopped
    std::vector<std::int64_t> first_keys;  // empty unless the keys grow strictly
    // The files' states around the start of the count's read, and whether they held
    // still meanwhile: then they name the state it read.
    std::vector<TableFileState> states;
    bool pinned = false;
  };

  BackgroundCount(std::vector<TableFile> files, std::vector<TableFileState> states, std::string sql,
                  bool keyed, int rows_per_chunk)
      : thread_([this, files = std::move(files), states = std::move(states), sql = std::move(sql),
                 keyed, rows_per_chunk] { Run(files, states, sql, keyed, rows_per_chunk); }) {}
  // Stops the count (SQLite's progress handler ends its statement) and waits for it.
  ~BackgroundCount() {
    stop_.store(true);
    thread_.join();
  }
  BackgroundCount(const BackgroundCount&) = delete;
  BackgroundCount& operator=(const BackgroundCount&) = delete;

  // The result once the thread is done, else null; never waits.
  const Result* Done() const { return done_.load(std::memory_order_acquire) ? &result_ : nullptr; }

 private:
  void Run(const std::vector<TableFile>& files, const std::vector<TableFileState>& states,
           const std::string& sql, bool keyed, int rows_per_chunk) noexcept {
    // The thread's edge: a count that fails leaves the count unknown, and the data set
    // works as it does without one.
    try {
      Count(files, states, sql, keyed, rows_per_chunk);
    } catch (...) {
      result_ = Result{};
    }
    done_.store(true, std::memory_order_release);
  }

  void Count(const std::vector<TableFile>& files, const std::vector<TableFileState>& states,
             const std::string& sql, bool keyed, int rows_per_chunk) {
    bool immutable = false;
    Database db = OpenConnection(files, states, immutable);
    sqlite3_progress_handler(
        db.get(), 1000,
        [](void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; }, &stop_);
    Result result;
    const std::vector<TableFileState> before = StatesOf(files);
    StartReading(db.get(), files);
    result.states = StatesOf(files);
    result.pinned = result.states == before;
    Statement statement = Prepare(db.get(), sql, files);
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
        if (result.rows % rows_per_chunk == 0) result.first_keys.push_back(key);
        last = key;
      }
      ++result.rows;
    }
    if (!increasing) result.first_keys.clear();
    if (rc == SQLITE_DONE && SameFiles(StatesOf(files), states, immutable)) {
      result_ = std::move(result);
    }
  }

  // Whether the count read the files the engine reads: the same files, read the same way;
  // for an immutable file, one that did not change under the count.
  static bool SameFiles(const std::vector<TableFileState>& now,
                        const std::vector<TableFileState>& then, bool immutable) {
    if (immutable) return now == then;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i].file.device != then[i].file.device || now[i].file.inode != then[i].file.inode ||
          now[i].wal.exists != then[i].wal.exists) {
        return false;
      }
    }
    return true;
  }

  static std::vector<TableFileState> StatesOf(const std::vector<TableFile>& files) {
    std::vector<TableFileState> states;
    for (const TableFile& file : files) states.push_back(StateOf(file.path));
    return states;
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  Result result_;
  std::thread thread_;  // last: it starts once everything it uses exists
};

class SqliteEngine final : public QueryEngine {
 public:
  explicit SqliteEngine(QueryRequest request) : request_(std::move(request)) {}

  std::vector<ResultField> Open() override {
    resolved_ = ResolveTableFiles(request_);
    StartRead(/*first=*/true);
    // Damage in a file may only show when the first row is read: it is read here, so
    // that opening fails instead of the data set looking empty.
    const bool has_row = Fetch(1);
    return Describe(has_row);
  }

  ~SqliteEngine() override {
    count_.reset();  // stopped before the rest goes
  }

  bool BeginRead() override { return StartRead(/*first=*/false); }

  std::int64_t RecordCount() override {
    if (copied_count_ >= 0) return copied_count_;
    if (!count_ready_ && count_ != nullptr && count_->Done() != nullptr &&
        count_->Done()->rows >= 0 && CountSawOurState()) {
      CountIsReady();
    }
    return count_ready_ ? count_->Done()->rows : -1;
  }

  void EndRead() noexcept override {
    in_read_ = false;
    if (rows_) rows_->Detach();
    if (statement_) sqlite3_reset(statement_.get());
    if (db_ && !sqlite3_get_autocommit(db_.get())) {
      sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    }
  }

  bool Fetch(std::int64_t rec_no) override {
    const bool found = rows_->Fetch(rec_no);
    if (immutable_ && (!found || rows_->RowsStepped() - checked_rows_ >= request_.rows_per_chunk)) {
      CheckUnchangedDuringRead();
    }
    return found;
  }

  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    StoredValue value = rows_->Value(rec_no, field + key_columns_);
    // A real that its field's kind cannot read shows as SQLite itself writes it.
    value.real_text = AppendSqliteRealText;
    tableclip::AppendFieldText(kinds_[field], value, *request_.text_settings, out);
  }

  // Several readers, each on a connection of its own over one range of keys, where they
  // provably read the state of the engine's own read: a keyed statement on one file that
  // is either immutable (checked by its stat() after every piece, as a walk checks it)
  // or in rollback-journal mode, where the engine's read holds a shared lock that no
  // writer passes, so every connection that starts reading meanwhile finds the file as
  // that read found it (its header is compared to be sure). A live WAL gives each
  // connection the state of its own start: it is read by the walk alone.
  bool AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, char delimiter,
                       const PieceTaker& take) override {
    const int threads = request_.copy_threads > 0 ? request_.copy_threads : MachineThreads();
    if (threads < 2 || key_columns_ != 1 || resolved_.files.size() != 1 || last_key_sql_.empty()) {
      return false;
    }
    const bool wal = read_header_[18] == 2 || read_header_[19] == 2;
    if (wal && !immutable_) return false;
    KeyRangeCopy copy;
    copy.columns = columns;
    copy.kinds = kinds_;
    copy.settings = request_.text_settings.get();
    copy.delimiter = delimiter;
    copy.on_failure = [this](int step_rc, const std::string& message) {
      StepFailedWith(step_rc, message);
    };
    KeyRangeLines::Database db;
    KeyRangeLines::Statement statement;
    if (!OpenRangeReader(db, statement)) return false;
    copy.starts = PieceStarts(rec_no, db.get());
    if (copy.starts.empty()) return false;
    // The first key of every chunk, so that once the copy is through, the row cache
    // reaches any row by its chunk's key, as after a count: the keys of the chunks
    // before `rec_no` first, the others from the pieces as they come.
    const std::int64_t per_chunk = request_.rows_per_chunk;
    const bool count_keys = count_ready_ && !count_->Done()->first_keys.empty();
    std::vector<std::int64_t> chunk_keys;
    if (!count_keys && !ChunkKeysBefore(rec_no, db.get(), chunk_keys)) return false;
    copy.keys.resize(copy.starts.size());
    std::int64_t next_row = rec_no;
    std::size_t next_piece = 0;
    const bool finished = MakePiecesInOrder(
        static_cast<std::int64_t>(copy.starts.size()),
        std::make_unique<KeyRangeLines>(std::move(db), std::move(statement), copy), threads,
        [this, &copy](int) -> std::unique_ptr<PieceMaker> {
          KeyRangeLines::Database thread_db;
          KeyRangeLines::Statement thread_statement;
          if (!OpenRangeReader(thread_db, thread_statement)) return nullptr;
          return std::make_unique<KeyRangeLines>(std::move(thread_db), std::move(thread_statement),
                                                 copy);
        },
        [&](std::string_view text, std::int64_t records) {
          // Each piece as a walk checks each chunk: an immutable file must still be the one
          // opened.
          if (immutable_ && States() != opened_states_) ThrowChangedDuringRead();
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
  std::vector<TableFileState> States() const {
    std::vector<TableFileState> states;
    for (const TableFile& file : resolved_.files) states.push_back(StateOf(file.path));
    return states;
  }

  // A connection of its own on the file, in a read of the state the engine's read sees,
  // with the keyed statement prepared on it: false, leaving both empty, when it cannot be
  // had (a writer waiting for the engine's read to end refuses new readers) or would not
  // read that state. Called from any thread; reads only what no read changes.
  bool OpenRangeReader(KeyRangeLines::Database& db, KeyRangeLines::Statement& statement) const {
    const TableFile& file = resolved_.files[0];
    const TableFileState state = StateOf(file.path);
    const TableFileState& then = opened_states_[0];
    if (immutable_ ? state != then
                   : state.file.device != then.file.device ||
                         state.file.inode != then.file.inode || state.wal.exists != then.wal.exists) {
      return false;
    }
    const std::string uri = ReadOnlyUri(file.path, immutable_);
    sqlite3* raw_db = nullptr;
    const int open_rc = sqlite3_open_v2(
        uri.c_str(), &raw_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    db.reset(raw_db);
    if (open_rc != SQLITE_OK) return false;
    sqlite3_extended_result_codes(raw_db, 1);
    sqlite3_db_config(raw_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(raw_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A reader walks its range once: a small page cache does, and many readers' large
    // ones would weigh on the copy's memory.
    sqlite3_exec(raw_db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    // The read begins with the first statement after BEGIN and lasts as long as the
    // connection: the schema version is read to begin it.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_exec(raw_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(raw_db, "PRAGMA main.schema_version", -1, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      db.reset();
      return false;
    }
    const int version_rc = sqlite3_step(raw);
    sqlite3_finalize(raw);
    if (version_rc != SQLITE_ROW || HeaderOf(raw_db) != read_header_) {
      db.reset();
      return false;
    }
    raw = nullptr;
    if (sqlite3_prepare_v3(raw_db, sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(raw);
      db.reset();
      return false;
    }
    statement.reset(raw);
    if (ColumnSignature(raw) != signature_) {
      statement.reset();
      db.reset();
      return false;
    }
    return true;
  }

  // Appends to `keys` the first key of each chunk that starts before row `rec_no`, read by
  // the keys alone on `db`, in the state of the engine's read; false when they cannot be
  // read or the row found at `rec_no` is not the one the engine holds there.
  bool ChunkKeysBefore(std::int64_t rec_no, sqlite3* db, std::vector<std::int64_t>& keys) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, count_sql_.c_str(), -1, &raw, nullptr);
    Statement statement(raw);
    if (raw == nullptr) return false;
    sqlite3_bind_int64(raw, 1, INT64_MIN);
    for (std::int64_t row = 1; row <= rec_no; ++row) {
      if (sqlite3_step(raw) != SQLITE_ROW) return false;
      const std::int64_t key = sqlite3_column_int64(raw, 0);
      if (row == rec_no) return key == rows_->Value(rec_no, 0).integer;
      if ((row - 1) % request_.rows_per_chunk == 0) keys.push_back(key);
    }
    return false;
  }

  // The starts of the pieces of a copy from row `rec_no`: whole chunks of the count's keys
  // when the count of this state is known, else even ranges of keys up to the greatest,
  // which `db`, in the same state, gives. Empty when the greatest key cannot be read.
  std::vector<std::int64_t> PieceStarts(std::int64_t rec_no, sqlite3* db) {
    const std::int64_t first = rows_->Value(rec_no, 0).integer;
    const std::int64_t per_chunk = request_.rows_per_chunk;
    const std::int64_t piece_rows = std::max(1, request_.copy_piece_rows);
    if (count_ready_ && !count_->Done()->first_keys.empty()) {
      const std::vector<std::int64_t>& keys = count_->Done()->first_keys;
      const std::int64_t chunks = std::max<std::int64_t>(1, piece_rows / per_chunk);
      std::vector<std::int64_t> starts{first};
      for (std::int64_t c = (rec_no - 1) / per_chunk + chunks;
           c < static_cast<std::int64_t>(keys.size()); c += chunks) {
        starts.push_back(keys[static_cast<std::size_t>(c)]);
      }
      return starts;
    }
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, last_key_sql_.c_str(), -1, &raw, nullptr);
    Statement statement(raw);
    if (raw == nullptr || sqlite3_step(raw) != SQLITE_ROW ||
        sqlite3_column_type(raw, 0) != SQLITE_INTEGER) {
      return {};
    }
    const std::int64_t last = sqlite3_column_int64(raw, 0);
    if (last < first) return {};
    // Bounded, so that keys with wide gaps cost a few empty pieces, not millions.
    constexpr std::int64_t kMostPieces = 1 << 16;
    return EvenKeyRanges(first, last, piece_rows, kMostPieces);
  }

  // Whether the connection must be opened again for files now in `states`: a file was
  // replaced, or its -wal came or went (the way SQLite reads it changes), or an immutable
  // file changed in any way (SQLite would not see it).
  bool NeedsNewConnection(const std::vector<TableFileState>& states) const {
    if (!db_) return true;
    if (immutable_) return states != opened_states_;
    for (std::size_t i = 0; i < states.size(); ++i) {
      const TableFileState& now = states[i];
      const TableFileState& then = opened_states_[i];
      if (now.file.device != then.file.device || now.file.inode != then.file.inode ||
          now.wal.exists != then.wal.exists) {
        return true;
      }
    }
    return false;
  }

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
    if (NeedsNewConnection(states)) {
      statement_.reset();
      db_.reset();
      db_ = OpenConnection(resolved_.files, states, immutable_);
      opened_states_ = states;
      versions_.clear();
      changed = true;
    }
    const std::vector<std::int64_t> versions = StartReading(db_.get(), resolved_.files);
    read_header_ = HeaderOf(db_.get());
    in_read_ = true;
    read_states_ = states;
    read_pinned_ = States() == states;
    bool schema_moved = versions_.size() != versions.size();
    for (std::size_t i = 0; i < versions.size() && !schema_moved; ++i) {
      if (versions[i] != versions_[i]) {
        changed = true;
        schema_moved = schema_moved || i % 2 == 1;
      }
    }
    versions_ = versions;
    if (schema_moved || !statement_) Prepare();
    if (changed || !rows_) {
      rows_ = NewRowCache();
      // Counted again for the new state, from this read on.
      count_.reset();
      count_ready_ = false;
      copied_count_ = -1;
      count_ = std::make_unique<BackgroundCount>(resolved_.files, opened_states_, count_sql_,
                                                 key_columns_ == 1, request_.rows_per_chunk);
      count_read_ = versions_;
      rows_keyed_ = false;
    } else {
      rows_->Rebind(statement_.get());
      if (!count_ready_ && count_ != nullptr && count_->Done() != nullptr &&
          count_->Done()->rows >= 0 && versions == count_read_) {
        CountIsReady();
      }
    }
    checked_rows_ = rows_->RowsStepped();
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
    const BackgroundCount::Result& counted = *count_->Done();
    if (read_pinned_ && counted.pinned && counted.states == read_states_) return true;
    return StillTheCountedState();
  }

  // Whether the files are still in the state the engine's reads have seen since the count
  // started: no other connection committed meanwhile (or, for an immutable file, the file
  // did not change), so the count's own read, which started after the engine's, saw the
  // same state. Looked at by a short read of its own when no read runs.
  bool StillTheCountedState() {
    const std::vector<TableFileState> states = States();
    if (immutable_) return states == opened_states_;
    if (NeedsNewConnection(states)) return false;
    if (in_read_) return false;  // known at the next read's start
    std::vector<std::int64_t> versions;
    const TableFile* failed = nullptr;
    const int rc = ReadVersions(db_.get(), resolved_.files, versions, failed);
    sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK && versions == count_read_;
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
    checked_rows_ = rows_->RowsStepped();
    if (States() != opened_states_) ThrowChangedDuringRead();
  }

  [[noreturn]] void StepFailed(int step_rc) { StepFailedWith(step_rc, sqlite3_errmsg(db_.get())); }

  // The failure of a step on any of the engine's connections, with SQLite's message.
  [[noreturn]] void StepFailedWith(int step_rc, const std::string& message) const {
    const int primary = step_rc & 0xFF;
    if (immutable_ && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) &&
        States() != opened_states_) {
      ThrowChangedDuringRead();
    }
    ThrowFileError(step_rc, message, NamesOf(resolved_.files), u"SQL を実行できません");
  }

  // Step six: the fields of the result; a computed column without a declared type takes
  // its kind from the first row's value.
  std::vector<ResultField> Describe(bool has_row) {
    sqlite3* const db = db_.get();
    sqlite3_stmt* const statement = statement_.get();
    std::vector<ResultField> fields;
    const int count = sqlite3_column_count(statement);
    for (int i = key_columns_; i < count; ++i) {
      ResultField field;
      const char* name = sqlite3_column_name(statement, i);
      field.name = Utf8ToUtf16(name ? name : "");
      const char* declared = sqlite3_column_decltype(statement, i);
      const char* table = sqlite3_column_table_name(statement, i);
      if (table) {
        int autoincrement = 0;
        const int metadata_rc =
            sqlite3_table_column_metadata(db, sqlite3_column_database_name(statement, i), table,
                                          sqlite3_column_origin_name(statement, i), nullptr,
                                          nullptr, nullptr, nullptr, &autoincrement);
        if (metadata_rc != SQLITE_OK) {
          ThrowFileError(metadata_rc, sqlite3_errmsg(db), NamesOf(resolved_.files),
                         u"SQL を実行できません");
        }
        field.kind = KindFromDeclaredType(declared ? declared : "", autoincrement != 0);
      } else if (declared) {
        field.kind = KindFromDeclaredType(declared, false);
      } else {
        field.kind =
            KindFromStorage(has_row ? rows_->Value(1, i).storage : StoredValue::Storage::kNull);
      }
      kinds_.push_back(field.kind);
      fields.push_back(std::move(field));
    }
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
  bool immutable_ = false;
  bool in_read_ = false;                       // a read transaction runs on the connection
  std::vector<TableFileState> opened_states_;  // the files when it was opened
  std::vector<std::int64_t> versions_;         // data and schema version of each file

  std::unique_ptr<RowCache> rows_;
  std::int64_t checked_rows_ = 0;  // rows stepped when an immutable read last checked
  std::string sql_;                // the statement prepared, keyed or not
  std::string count_sql_;          // what the count steps: the keys alone when keyed
  std::string last_key_sql_;       // the greatest key, when keyed
  FileHeader read_header_{};       // the main file's header as the running read found it
  int key_columns_ = 0;            // 1 when the statement is keyed: its column 0 is the key
  bool rows_keyed_ = false;        // the row cache seeks by the count's keys

  // The count of the current state: started when a read found it, usable once a read
  // has seen that nothing changed since the count began.
  std::unique_ptr<BackgroundCount> count_;
  std::vector<std::int64_t> count_read_;  // the versions of the read the count began in
  bool count_ready_ = false;
  std::int64_t copied_count_ = -1;  // the rows of the current state, once a copy saw them all
  // The files' states just before the last read began, and whether they held still
  // while it did.
  std::vector<TableFileState> read_states_;
  bool read_pinned_ = false;
};

}  // namespace

std::unique_ptr<QueryEngine> MakeSqliteEngine(QueryRequest request) {
  return std::make_unique<SqliteEngine>(std::move(request));
}

}  // namespace tableclip
