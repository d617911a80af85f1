#include "platform/sqlite/keyed_form.h"

#include <vector>

#include "platform/query/local_sql.h"
#include "platform/query/sql_tokens.h"

namespace tableclip {
namespace {

// The name under which `table` shows its rowid, or empty when it has none (a view, a
// table without rowid whose key is no integer).
std::string RowidName(sqlite3* db, const std::string& table) {
  for (const char* name : {"_rowid_", "rowid", "oid"}) {
    const char* type = nullptr;
    int primary_key = 0;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), name, &type, nullptr, nullptr,
                                      &primary_key, nullptr) == SQLITE_OK &&
        primary_key != 0 && type != nullptr && sqlite3_stricmp(type, "INTEGER") == 0) {
      return name;
    }
  }
  return {};
}

// The names of the columns index `index` holds, or of the indexes of table `table`:
// the `column`th column of each row of PRAGMA main.<pragma>(<name>).
std::vector<std::string> PragmaNames(sqlite3* db, const char* pragma, const std::string& name,
                                     int column) {
  const std::string sql = std::string("PRAGMA main.") + pragma + "(" + QuoteIdentifier(name) + ")";
  std::vector<std::string> names;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      names.emplace_back(text ? text : "");
    }
  }
  sqlite3_finalize(statement);
  return names;
}

// Whether some index of `table` holds every one of `columns` (the rowid counts as held
// by all): a scan of the statement may then read that index, in its order, instead of
// the table in rowid order.
bool SomeIndexCovers(sqlite3* db, const std::string& table,
                     const std::vector<std::string>& columns) {
  for (const std::string& index : PragmaNames(db, "index_list", table, 1)) {
    const std::vector<std::string> held = PragmaNames(db, "index_info", index, 2);
    bool covers = true;
    for (const std::string& column : columns) {
      const char* type = nullptr;
      int primary_key = 0;
      const bool rowid =
          sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), &type, nullptr,
                                        nullptr, &primary_key, nullptr) == SQLITE_OK &&
          primary_key != 0 && type != nullptr && sqlite3_stricmp(type, "INTEGER") == 0;
      bool found = rowid;
      for (const std::string& name : held)
        found = found || sqlite3_stricmp(name.c_str(), column.c_str()) == 0;
      covers = covers && found;
    }
    if (covers) return true;
  }
  return false;
}

}  // namespace

KeyedStatement KeyedForm(sqlite3* db, std::string_view sql, std::size_t reference_begin,
                         std::size_t reference_end, const std::string& table,
                         sqlite3_stmt* statement) {
  // SELECT [ALL] first: the key column goes right after it.
  SqlTokenizer head(sql);
  Token token;
  if (!head.Next(token) || !IsKeyword(token, "select")) return {};
  std::size_t key_at = token.end;
  if (head.Next(token)) {
    if (IsKeyword(token, "distinct")) return {};
    if (IsKeyword(token, "all")) key_at = token.end;
  }

  // Nothing after the table but [AS] alias, blanks, comments and one ';'.
  SqlTokenizer tail(sql, reference_end);
  bool more = tail.Next(token);
  if (more && IsKeyword(token, "as")) {
    more = tail.Next(token);
    if (!more || !IsName(token)) return {};
  }
  std::string_view alias;
  std::size_t table_end = reference_end;
  if (more && IsName(token)) {
    alias = sql.substr(token.begin, token.end - token.begin);
    table_end = token.end;
    more = tail.Next(token);
  }
  if (more && token.type == TokenType::kOther && sql[token.begin] == ';') more = tail.Next(token);
  if (more) return {};

  // Every result column a column of the table.
  const int count = sqlite3_column_count(statement);
  if (count == 0) return {};
  std::vector<std::string> columns;
  for (int i = 0; i < count; ++i) {
    const char* from = sqlite3_column_table_name(statement, i);
    const char* schema = sqlite3_column_database_name(statement, i);
    const char* origin = sqlite3_column_origin_name(statement, i);
    if (from == nullptr || schema == nullptr || origin == nullptr || table != from ||
        std::string_view(schema) != "main") {
      return {};
    }
    columns.emplace_back(origin);
  }
  const std::string rowid = RowidName(db, table);
  if (rowid.empty() || SomeIndexCovers(db, table, columns)) return {};

  const std::string quoted_table = QuoteIdentifier(table);
  // Qualified, so that a result column named like the rowid cannot stand in for it in
  // ORDER BY.
  const std::string key = (alias.empty() ? quoted_table : std::string(alias)) + "." + rowid;
  std::string keyed;
  keyed.append(sql.substr(0, key_at));
  keyed += " " + key + ",";
  keyed.append(sql.substr(key_at, reference_begin - key_at));
  keyed += quoted_table;
  keyed.append(sql.substr(reference_end, table_end - reference_end));
  keyed += " WHERE " + key + " >= ?1 ORDER BY " + key;
  // The same rows' keys, without reading the rows.
  const std::string own_key = quoted_table + "." + rowid;
  return {keyed,
          "SELECT " + own_key + " FROM " + quoted_table + " WHERE " + own_key + " >= ?1 ORDER BY " +
              own_key,
          "SELECT max(" + own_key + ") FROM " + quoted_table};
}

}  // namespace tableclip
