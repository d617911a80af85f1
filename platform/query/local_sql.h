#pragma once

// Table files in a statement: a table reference written as a file name names that file
// in the alias's directory (the SQLite engine), or the table of the file's stem on a
// server (the PostgreSQL engine). Only table positions count (after FROM or JOIN, and
// after a comma in a FROM list), and only two spellings:
//
//   select * from customer.db c        an unquoted dotted name: file "customer.db"
//   select * from "my table.db"        a double-quoted name with a dot in it
//
// Everything else is left to the engine: 'strings', "identifiers" without a dot, [names],
// `names`, comments, and a dotted name in any other position (c.Company is a column).
// Statements are read through the tokenizer the keyed form uses too (sql_tokens.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tableclip {

struct TableFileReference {
  std::size_t begin = 0;  // byte range of the reference in the statement
  std::size_t end = 0;
  std::string file_name;  // unquoted
};

// The table file references of `sql` (UTF-8), in order.
std::vector<TableFileReference> FindTableFileReferences(std::string_view sql);

// `sql` with each of `references` (those FindTableFileReferences found in it) replaced by
// the SQL text at the same index of `names`. A replacement followed at once by a quoted
// name is kept apart from it by a space, since SQLite would read the two as one name:
// customer.db"c" -> "customer" "c", the table with the alias c.
std::string ReplaceTableFileReferences(std::string_view sql,
                                       const std::vector<TableFileReference>& references,
                                       const std::vector<std::string>& names);

// Throws EDatabaseError when `file_name` could name anything but a file of the alias's
// directory itself: a path separator ('/' or '\'), a leading '.', an empty name.
void CheckTableFileName(std::string_view file_name);

// `identifier` as a double-quoted SQL identifier ("a""b" for a"b).
std::string QuoteIdentifier(std::string_view identifier);

}  // namespace tableclip
