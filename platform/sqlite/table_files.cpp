/*
 * Turns the files a statement names into one list that its reads work from. ResolveTableFiles
 * builds the list, checking each file as it is added, and its order is the one in which StatesOf
 * gives states and NamesOf joins paths. ThrowFileError puts those joined names into the message it
 * picks by SQLite's result code.
 */
#include "platform/sqlite/table_files.h"

#include <sqlite3.h>

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "platform/query/quoted.h"
#include "record_text/utf.h"

namespace tableclip {

std::u16string NamesOf(const std::vector<TableFile>& files) {
  std::u16string names;
  for (const TableFile& file : files) {
    if (!names.empty()) names += u", ";
    names += QuotedPath(file.path);
  }
  return names;
}

[[noreturn]] void ThrowFileError(int rc, const std::string& message, const std::u16string& names,
                                 const std::u16string& otherwise) {
  const std::u16string detail = u": " + Utf8ToUtf16(message);
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 517 &
  // 0xFF = 5, which is SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw EDatabaseError(u"テーブルファイル " + names +
                           u" は他のプログラムが書き込み中のため読めません" + detail);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      throw EDatabaseError(u"テーブルファイル " + names +
                           u" は SQLite のデータベースではないか, 壊れています" + detail);
    case SQLITE_CANTOPEN:
      throw EDatabaseError(u"テーブルファイル " + names + u" を開けません" + detail);
    default:
      throw EDatabaseError(otherwise + detail);
  }
}

std::vector<TableFileState> StatesOf(const std::vector<TableFile>& files) {
  std::vector<TableFileState> states;
  for (const TableFile& file : files) states.push_back(StateOf(file.path));
  return states;
}

ResolvedStatement ResolveTableFiles(const QueryRequest& request) {
  ResolvedStatement resolved;
  resolved.sql = request.sql;
  resolved.references = FindTableFileReferences(resolved.sql);
  for (const TableFileReference& reference : resolved.references) {
    CheckTableFileName(reference.file_name);
    std::size_t index = 0;
    // Names are compared as exact strings, so two spellings of one path get an entry each.
    while (index < resolved.files.size() && resolved.files[index].name != reference.file_name) {
      ++index;
    }
    if (index == resolved.files.size()) {
      TableFile file;
      file.name = reference.file_name;
      file.path = request.directory / PathFromUtf8(reference.file_name);
      file.schema = index == 0 ? "main" : "file" + std::to_string(index + 1);
      CheckTableFile(file.path, file.name, request.alias, request.directory);
      resolved.files.push_back(std::move(file));
    }
    // Runs parallel to references: a statement naming a, b, a gets files a (main) and b (file2),
    // and the indexes 0, 1, 0.
    resolved.file_of_reference.push_back(index);
  }
  return resolved;
}

}  // namespace tableclip
