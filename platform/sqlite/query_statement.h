#pragma once

// The statement SQLite runs. Each table file reference becomes the quoted name of the
// table the file means (the one named after the file's stem, or its only table); the
// statement is prepared under an authorizer that lets one query run and nothing else (no
// ATTACH, no PRAGMA, no transaction control, no writes). A result's column signature
// tells whether a later preparing gives the same columns.

#include <string>
#include <vector>

#include "platform/sqlite/sqlite_handles.h"
#include "platform/sqlite/table_files.h"

namespace tableclip {

// The table `file` means: the one named after the file's stem (a view too, the case
// ignored), or else the file's only table. Reading the file's schema starts the read
// transaction on it. Throws EDatabaseError naming the file when its schema cannot be
// read, or when it has no table or several and none of that name.
std::string TableOf(sqlite3* db, const TableFile& file);

// `resolved`'s statement with each reference replaced by the quoted name of the table
// its file means (`tables`, one per file), schema-qualified for attached files.
std::string Rewrite(const ResolvedStatement& resolved, const std::vector<std::string>& tables);

// The prepared statement, which must be one query and nothing else. The authorizer
// watches only its preparing; the program's own statements come after. Throws
// EDatabaseError when SQLite rejects it (the files named when the fault is theirs), when
// the authorizer denied it, when it is empty or when more than one statement follows.
Statement Prepare(sqlite3* db, const std::string& sql, const std::vector<TableFile>& files);

// What makes a result the same in two reads: its columns' names, declared types and
// origins.
std::string ColumnSignature(sqlite3_stmt* statement);

}  // namespace tableclip
