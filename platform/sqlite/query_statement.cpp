/*
 * Turns a statement that refers to table files into a prepared SQLite query. TableOf reads a
 * file's schema to find which table the file stands for, Rewrite puts those names in place of the
 * references, and Prepare compiles the resulting text under an authorizer. TableOf's query is not
 * on the authorizer's list, so it must not run while Prepare has it set. ColumnSignature then
 * describes the prepared statement's columns as one string that can be compared.
 */
#include "platform/sqlite/query_statement.h"

#include <filesystem>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "platform/query/local_sql.h"
#include "platform/query/quoted.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// The authorizer of the program's statement: a query reads and computes, nothing else
// (no ATTACH of other files, no PRAGMA, no transaction control, no writes).
int AuthorizeQuery(void* denied, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    // The flag lets Prepare tell a refused action from an ordinary SQL error, since both only make
    // preparing fail.
    default:
      *static_cast<bool*>(denied) = true;
      return SQLITE_DENY;
  }
}

}  // namespace

std::string TableOf(sqlite3* db, const TableFile& file) {
  // In LIKE a bare '_' matches any character, so it is escaped: "sqlite_sequence" is left out, but
  // a table called "sqlite2" stays.
  const std::string list = "SELECT type, name FROM " + QuoteIdentifier(file.schema) +
                           ".sqlite_master WHERE type IN ('table', 'view')"
                           " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid";
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, list.c_str(), -1, &raw, nullptr);
  Statement statement(raw);
  const std::string stem = Utf8FromPath(PathFromUtf8(file.name).stem());
  std::string named;
  std::vector<std::string> tables;
  // When preparing failed, the loop is skipped and rc goes straight to the error check below.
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
    // Views count here but not in `tables`: customer.db with a view "Customer" and a table "data"
    // gives "Customer", while a file holding only views, none named after it, is reported as
    // having no table.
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

std::string Rewrite(const ResolvedStatement& resolved, const std::vector<std::string>& tables) {
  std::vector<std::string> names;
  // Two references to one file get the same name, as `tables` is indexed by file, not by
  // reference.
  for (const std::size_t file : resolved.file_of_reference) {
    const std::string& schema = resolved.files[file].schema;
    names.push_back((schema != "main" ? QuoteIdentifier(schema) + "." : "") +
                    QuoteIdentifier(tables[file]));
  }
  return ReplaceTableFileReferences(resolved.sql, resolved.references, names);
}

Statement Prepare(sqlite3* db, const std::string& sql, const std::vector<TableFile>& files) {
  bool denied = false;
  sqlite3_set_authorizer(db, AuthorizeQuery, &denied);
  // Clears the authorizer on the throwing paths too, because the connection holds a pointer to the
  // local `denied`.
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
  // SQLite prepares blank or comment-only text successfully but returns no statement.
  if (!raw) throw EDatabaseError(u"SQL が空です");
  sqlite3_stmt* extra = nullptr;
  // Preparing the rest lets SQLite judge it: "SELECT 1; -- end" leaves nothing and passes, "SELECT
  // 1; SELECT 2" yields a second statement and is refused.
  const int extra_rc = sqlite3_prepare_v2(db, tail, -1, &extra, nullptr);
  Statement extra_statement(extra);
  if (extra_rc != SQLITE_OK || extra) throw EDatabaseError(u"SQL には文を 1 つだけ書いてください");
  return statement;
}

std::string ColumnSignature(sqlite3_stmt* statement) {
  std::string signature;
  const auto add = [&signature](const char* text) {
    signature += text ? text : "";
    // The terminator keeps neighbours apart, so "ab", "c" differs from "a", "bc"; a null, such as
    // an expression's origin, still takes its place as an empty text.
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

}  // namespace tableclip
