/*
 * Builds one field per result column, taking the best source there is for its kind: the table's
 * metadata with the declared type, the declared type alone, or the first row's value. Field 0
 * describes column first_column, so the two indexes differ when that is not 0.
 */
#include "platform/sqlite/result_fields.h"

#include "platform/sqlite/field_kinds.h"
#include "platform/sqlite/table_files.h"
#include "record_text/utf.h"

namespace tableclip {

std::vector<ResultField> DescribeResult(
    sqlite3* db, sqlite3_stmt* statement, int first_column,
    const std::function<StoredValue::Storage(int column)>& first_row, const std::u16string& names) {
  std::vector<ResultField> fields;
  const int count = sqlite3_column_count(statement);
  for (int i = first_column; i < count; ++i) {
    ResultField field;
    const char* name = sqlite3_column_name(statement, i);
    field.name = Utf8ToUtf16(name ? name : "");
    const char* declared = sqlite3_column_decltype(statement, i);
    const char* table = sqlite3_column_table_name(statement, i);
    if (table) {
      int autoincrement = 0;
      const int metadata_rc =
          sqlite3_table_column_metadata(db, sqlite3_column_database_name(statement, i), table,
                                        sqlite3_column_origin_name(statement, i), nullptr, nullptr,
                                        nullptr, nullptr, &autoincrement);
      if (metadata_rc != SQLITE_OK) {
        ThrowFileError(metadata_rc, sqlite3_errmsg(db), names, u"SQL を実行できません");
      }
      // A table column may be declared without a type; it then counts as an empty type and does
      // not fall back to the first row.
      field.kind = KindFromDeclaredType(declared ? declared : "", autoincrement != 0);
    } else if (declared) {
      field.kind = KindFromDeclaredType(declared, false);
    } else {
      // The first row is asked for only here, as for count(*), which has neither table nor
      // declared type.
      field.kind = KindFromStorage(first_row(i));
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace tableclip
