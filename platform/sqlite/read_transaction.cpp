#include "platform/sqlite/read_transaction.h"

#include <string>

#include "platform/query/local_sql.h"
#include "platform/query/quoted.h"

namespace tableclip {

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

}  // namespace tableclip
