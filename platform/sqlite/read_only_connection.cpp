#include "platform/sqlite/read_only_connection.h"

#include <string>

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "platform/os/file_names.h"
#include "platform/query/local_sql.h"
#include "platform/query/quoted.h"
#include "platform/sqlite/nonblocking_open.h"
#include "record_text/ascii.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// Long enough to ride out another reader's short lock, short enough that a writer's
// transaction is reported at once instead of freezing the window.
constexpr int kBusyTimeoutMs = 100;

// The absolute path as a URI's path, in UTF-8 (file_names.h). A name the system reads as
// absolute stays as it is: the library's absolute() takes a share's "\\server" for "\".
std::string UriPath(const std::filesystem::path& file) {
  if (RootLength(Utf8FromPath(file)) > 0) return UriPathOf(file);
  return UriPathOf(std::filesystem::absolute(file));
}

// "file:" URI of an absolute path opened read-only; every byte outside the unreserved
// set is percent-escaped so that '?', '#' and '%' in a name stay part of it.
std::string ReadOnlyUri(const std::filesystem::path& file, bool immutable) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string path = UriPath(file);
  std::string uri = "file:";
  // A path that starts with "//" (a share's) follows an empty authority, or its server
  // would be read as the URI's host: "file:////server/share/...".
  if (path.starts_with("//")) uri += "//";
  for (unsigned char c : path) {
    if (IsAsciiAlnum(static_cast<char>(c)) || c == '/' || c == '-' || c == '.' || c == '_' ||
        c == '~' || (c == ':' && uri.size() == 7) /* the drive's, in file:/C: */) {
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

}  // namespace

ReadOnlyConnection OpenConnection(const std::vector<TableFile>& files,
                                  const std::vector<TableFileState>& states) {
  OpenSqliteFilesWithoutBlocking();
  bool immutable = false;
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
  return {std::move(db), immutable};
}

Database OpenReaderConnection(const TableFile& file, bool immutable) {
  const std::string uri = ReadOnlyUri(file.path, immutable);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Many readers' large caches would weigh on the copy's memory.
  sqlite3_exec(raw, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  return db;
}

FileHeader HeaderOf(sqlite3* db) {
  FileHeader header{};
  sqlite3_file* handle = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &handle) == SQLITE_OK &&
      handle != nullptr && handle->pMethods != nullptr) {
    handle->pMethods->xRead(handle, header.data(), static_cast<int>(header.size()), 0);
  }
  return header;
}

}  // namespace tableclip
