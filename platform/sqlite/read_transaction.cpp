/*
 * Opens a transaction and collects two versions per file, stopping at the first failure.
 * ReadVersions hands the failure back in its result, and StartReading turns it into an exception.
 */
#include "platform/sqlite/read_transaction.h"

#include <string>

#include "platform/query/local_sql.h"
#include "platform/query/quoted.h"

namespace tableclip {

VersionRead ReadVersions(sqlite3* db, const std::vector<TableFile>& files) {
  VersionRead read;
  read.rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const TableFile& file : files) {
    for (const char* pragma : {".data_version", ".schema_version"}) {
      // This catches a failed BEGIN, where failed stays null and StartReading names all the files.
      if (read.rc != SQLITE_OK) return read;
      const std::string sql = "PRAGMA " + QuoteIdentifier(file.schema) + pragma;
      sqlite3_stmt* raw = nullptr;
      read.rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
      Statement statement(raw);
      if (read.rc == SQLITE_OK) read.rc = sqlite3_step(raw);
      if (read.rc != SQLITE_ROW) {
        read.failed = &file;
        return read;
      }
      // SQLITE_ROW was the success of the step; the check above expects SQLITE_OK on the next
      // turn.
      read.rc = SQLITE_OK;
      read.versions.push_back(sqlite3_column_int64(raw, 0));
    }
  }
  return read;
}

std::vector<std::int64_t> StartReading(sqlite3* db, const std::vector<TableFile>& files) {
  VersionRead read = ReadVersions(db, files);
  if (read.rc != SQLITE_OK) {
    const std::u16string names = read.failed ? QuotedPath(read.failed->path) : NamesOf(files);
    ThrowFileError(read.rc, sqlite3_errmsg(db), names,
                   u"テーブルファイル " + names + u" を読めません");
  }
  return std::move(read.versions);
}

}  // namespace tableclip
