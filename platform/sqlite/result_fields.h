#pragma once

// The fields of a prepared statement's result, their kinds from the columns' declared
// types (field_kinds.h). A table column's declared type is its table's, with
// AUTOINCREMENT found in the table's metadata; a computed column without a declared type
// takes its kind from the first row's storage class.

#include <functional>
#include <string>
#include <vector>

#include "platform/query/query_engine.h"
#include "platform/sqlite/sqlite_handles.h"
#include "record_text/stored_value.h"

namespace tableclip {

// The fields of `statement`'s columns from `first_column` on (the key column of a keyed
// statement is none of them). `first_row(i)` is the storage of column i in the first row
// (kNull when there is none). Throws EDatabaseError with `names` (the quoted files) when
// SQLite cannot give a column's metadata.
std::vector<ResultField> DescribeResult(
    sqlite3* db, sqlite3_stmt* statement, int first_column,
    const std::function<StoredValue::Storage(int column)>& first_row, const std::u16string& names);

}  // namespace tableclip
