#pragma once

// The table files that a statement on an alias's directory names (local_sql.h), each
// distinct file once, the first as the connection's main database and the others attached
// under a schema of their own ("file2", "file3", ...). And the one way a failed SQLite
// call on those files is reported, so that every step names the files alike.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/query/local_sql.h"
#include "platform/query/query_engine.h"
#include "platform/sqlite/table_file_state.h"

namespace tableclip {

// A table file as the statement names it, and where it lives in the connection.
struct TableFile {
  std::string name;
  std::filesystem::path path;
  std::string schema;
};

// The statement with its table files found: each distinct file once, the first as the
// main database and the others attached.
struct ResolvedStatement {
  std::string sql;
  std::vector<TableFileReference> references;
  std::vector<std::size_t> file_of_reference;
  std::vector<TableFile> files;
};

// The table files `request`'s statement names, each checked to be a regular file with no
// special file beside it (CheckTableFile, whose errors it throws; and CheckTableFileName's).
ResolvedStatement ResolveTableFiles(const QueryRequest& request);

// The files' paths, quoted and joined with ", ", for messages.
std::u16string NamesOf(const std::vector<TableFile>& files);

// The state of each file now (StateOf), in order. Never throws.
std::vector<TableFileState> StatesOf(const std::vector<TableFile>& files);

// Throws the error of a failed read of `names` (one or more quoted files) with SQLite's
// result code `rc` and its message `message`, copied right after the failing call: a
// writer's lock, a file that is no database or damaged, a file that cannot be opened
// name the files; any other code gives `otherwise`. SQLite's message follows a colon.
[[noreturn]] void ThrowFileError(int rc, const std::string& message, const std::u16string& names,
                                 const std::u16string& otherwise);

}  // namespace tableclip
