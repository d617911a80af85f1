#include "platform/sqlite/query.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include "platform/errors.h"
#include "platform/sqlite/field_kinds.h"
#include "platform/sqlite/local_sql.h"
#include "platform/sqlite/row_cache.h"
#include "record_text/field_text.h"
#include "record_text/text_settings.h"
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

// Whether the file's header says it is in WAL mode (read version 2 at offset 19).
bool IsWalFile(const std::filesystem::path& file) {
  char header[20] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(header, sizeof header) && header[19] == 2;
}

// "file:" URI of an absolute path opened read-only; every byte outside the unreserved
// set is percent-escaped so that '?', '#' and '%' in a name stay part of it.
//
// A WAL file needs its -wal and -shm files, and a reader creates them when they are
// missing. So a WAL file that nobody has open (no -wal beside it: all its rows are in
// the file itself) is opened as immutable, which needs neither; one that is in use is
// read through the files its writer made; a -wal without its -shm is refused.
std::string ReadOnlyUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  uri += "?mode=ro";
  if (IsWalFile(file)) {
    std::error_code error;
    const bool has_wal = std::filesystem::exists(file.string() + "-wal", error);
    const bool has_shm = std::filesystem::exists(file.string() + "-shm", error);
    if (!has_wal) {
      uri += "&immutable=1";
    } else if (!has_shm) {
      throw EDatabaseError(u"テーブルファイル " + QuotedPath(file) +
                           u" は WAL モードで, 変更の一部が '-wal' ファイルに残っているため, "
                           u"読み取り専用では開けません");
    }
  }
  return uri;
}

// A table file as the statement names it, and where it lives in the connection.
struct TableFile {
  std::string name;
  std::filesystem::path path;
  std::string schema;
  std::string table;  // the table meant, once resolved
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

// Attaches `file` read-only under its schema name. Throws EDatabaseError naming the
// file when SQLite cannot attach it.
void Attach(sqlite3* db, const TableFile& file) {
  const std::string attach = "ATTACH DATABASE ?1 AS " + QuoteIdentifier(file.schema);
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, attach.c_str(), -1, &raw, nullptr);
  Statement statement(raw);
  if (rc == SQLITE_OK) {
    const std::string uri = ReadOnlyUri(file.path);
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
// ignored), or else the file's only table. Throws EDatabaseError naming the file when
// its schema cannot be read, or when it has no table or several and none of that name.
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

}  // namespace

std::u16string SqlText::Text() const {
  std::u16string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += u'\n';
    text += lines_[i];
  }
  return text;
}

struct TQuery::Cursor {
  Database db;
  Statement statement;
  std::vector<TableFile> files;
  std::vector<FieldKind> kinds;
  std::unique_ptr<RowCache> rows;
  // The process's settings never change: looked up once, not once per field.
  const TextSettings* settings = &TextSettings::Current();
  bool denied = false;
};

TQuery::TQuery(std::u16string name) : TDataSet(std::move(name)) {}

TQuery::~TQuery() { cursor_.reset(); }

void TQuery::SetCacheLimits(int rows_per_chunk, std::size_t budget_bytes) {
  cache_rows_per_chunk_ = rows_per_chunk;
  cache_budget_bytes_ = budget_bytes;
}

std::vector<TDataSet::FieldDef> TQuery::DoOpen() {
  const std::filesystem::path directory = ResolveAlias(database_name_, alias_settings_);
  const std::string sql = Utf16ToUtf8(sql_.Text());
  auto cursor = std::make_unique<Cursor>();

  // Each distinct file once: the first is the main database, the others are attached.
  const std::vector<TableFileReference> references = FindTableFileReferences(sql);
  std::vector<std::size_t> file_of_reference;
  for (const TableFileReference& reference : references) {
    CheckTableFileName(reference.file_name);
    std::size_t index = 0;
    while (index < cursor->files.size() && cursor->files[index].name != reference.file_name) {
      ++index;
    }
    if (index == cursor->files.size()) {
      TableFile file;
      file.name = reference.file_name;
      file.path = directory / reference.file_name;
      file.schema = index == 0 ? "main" : "file" + std::to_string(index + 1);
      std::error_code error;
      if (!std::filesystem::is_regular_file(file.path, error)) {
        throw EDatabaseError(u"テーブルファイル " + Quoted(file.name) + u" がエイリアス '" +
                             database_name_ + u"' のディレクトリ " + QuotedPath(directory) +
                             u" にありません");
      }
      cursor->files.push_back(std::move(file));
    }
    file_of_reference.push_back(index);
  }

  // A statement without table files runs on an empty in-memory database.
  const std::string main_uri =
      cursor->files.empty() ? std::string(":memory:") : ReadOnlyUri(cursor->files[0].path);
  sqlite3* raw_db = nullptr;
  const int open_rc =
      sqlite3_open_v2(main_uri.c_str(), &raw_db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  cursor->db.reset(raw_db);
  sqlite3* db = raw_db;
  if (open_rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(open_rc);
    ThrowFileError(open_rc, message, NamesOf(cursor->files), u"データベースを開けません");
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The schema of a file is data: its views and triggers may not call risky functions.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

  for (std::size_t i = 1; i < cursor->files.size(); ++i) Attach(db, cursor->files[i]);

  // One read transaction for the data set's life: a statement run again after its rows
  // were dropped from the cache sees the same rows.
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    ThrowFileError(sqlite3_errcode(db), sqlite3_errmsg(db), NamesOf(cursor->files),
                   u"データベースを開けません");
  }

  for (TableFile& file : cursor->files) file.table = TableOf(db, file);

  // Each reference becomes the quoted name of the table it means.
  std::string rewritten;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < references.size(); ++i) {
    const TableFile& file = cursor->files[file_of_reference[i]];
    rewritten.append(sql, copied, references[i].begin - copied);
    if (file.schema != "main") rewritten += QuoteIdentifier(file.schema) + ".";
    rewritten += QuoteIdentifier(file.table);
    copied = references[i].end;
  }
  rewritten.append(sql, copied);

  sqlite3_set_authorizer(db, AuthorizeQuery, &cursor->denied);
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, rewritten.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  cursor->statement.reset(raw);
  if (rc != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    if (cursor->denied) {
      throw EDatabaseError(u"この SQL は実行できません (実行できるのは問い合わせだけです): " +
                           Utf8ToUtf16(message));
    }
    ThrowFileError(rc, message, NamesOf(cursor->files), u"SQL を実行できません");
  }
  if (!raw) throw EDatabaseError(u"SQL が空です");
  sqlite3_stmt* extra = nullptr;
  const int extra_rc = sqlite3_prepare_v2(db, tail, -1, &extra, nullptr);
  Statement extra_statement(extra);
  if (extra_rc != SQLITE_OK || extra) {
    throw EDatabaseError(u"SQL には文を 1 つだけ書いてください");
  }

  cursor->rows = std::make_unique<RowCache>(
      raw, RowCache::Limits{cache_rows_per_chunk_, cache_budget_bytes_},
      [db, files = NamesOf(cursor->files)](int step_rc) {
        ThrowFileError(step_rc, sqlite3_errmsg(db), files, u"SQL を実行できません");
      });
  // Damage in a file may only show when the first row is read: it is read here, so that
  // opening fails instead of the data set looking empty.
  const bool has_row = cursor->rows->Fetch(1);

  std::vector<FieldDef> fields;
  const int count = sqlite3_column_count(raw);
  for (int i = 0; i < count; ++i) {
    FieldDef field;
    field.name = Utf8ToUtf16(sqlite3_column_name(raw, i) ? sqlite3_column_name(raw, i) : "");
    const char* declared = sqlite3_column_decltype(raw, i);
    const char* table = sqlite3_column_table_name(raw, i);
    if (table) {
      int autoincrement = 0;
      const int metadata_rc = sqlite3_table_column_metadata(
          db, sqlite3_column_database_name(raw, i), table, sqlite3_column_origin_name(raw, i),
          nullptr, nullptr, nullptr, nullptr, &autoincrement);
      if (metadata_rc != SQLITE_OK) {
        ThrowFileError(metadata_rc, sqlite3_errmsg(db), NamesOf(cursor->files),
                       u"SQL を実行できません");
      }
      field.kind = KindFromDeclaredType(declared ? declared : "", autoincrement != 0);
    } else if (declared) {
      field.kind = KindFromDeclaredType(declared, false);
    } else {
      field.kind = KindFromStorage(has_row ? cursor->rows->Value(1, i).storage
                                           : StoredValue::Storage::kNull);
    }
    cursor->kinds.push_back(field.kind);
    fields.push_back(std::move(field));
  }
  cursor_ = std::move(cursor);
  return fields;
}

void TQuery::DoClose() noexcept {
  // Closing the connection ends its read transaction; nothing was written to roll back.
  cursor_.reset();
}

bool TQuery::DoFetch(std::int64_t rec_no) { return cursor_->rows->Fetch(rec_no); }

void TQuery::DoAppendFieldText(std::int64_t rec_no, int field, std::string& out) {
  const StoredValue value = cursor_->rows->Value(rec_no, field);
  AppendFieldText(cursor_->kinds[field], value, *cursor_->settings, out);
}

}  // namespace tableclip
