/*
 * Builds what the database tests stand on: a temporary directory, a SQLite file filled from SQL
 * text, an alias file naming a directory, and a data set flattened to one string. A TempDir must
 * outlive the use of its files, since its destructor deletes the whole tree.
 */
#include "tests/support/test_database.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/base/utf8_path.h"

namespace tableclip::testing {

TempDir::TempDir() {
  std::random_device random;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("tableclip-test-" + std::to_string(random()));
    // create_directory returns false for a directory that is already there, so a name in use leads
    // to another draw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void MakeDatabase(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  if (sqlite3_open(tableclip::Utf8FromPath(file).c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // `error` is set only by sqlite3_exec; when the open fails it is still null and the connection
    // supplies the message.
    std::fprintf(stderr, "MakeDatabase(%s): %s\n", tableclip::Utf8FromPath(file).c_str(),
                 error ? error : sqlite3_errmsg(db));
    std::abort();
  }
  sqlite3_close(db);
}

AliasSettings AliasTo(const TempDir& config_dir, const std::string& alias,
                      const std::filesystem::path& directory) {
  AliasSettings settings;
  settings.config_file = config_dir.path() / "aliases.ini";
  settings.builtin_dbdemos = config_dir.path() / "no-sample";
  std::ofstream(settings.config_file) << "[" << alias << "]\npath = " << directory.string() << "\n";
  return settings;
}

std::string RowsText(TDataSet& data_set) {
  std::string text;
  for (bool first = true; !data_set.IsEmpty() && !data_set.Eof(); first = false) {
    // The separator goes before each record but the first: two records of two fields give "a|b;
    // c|d".
    if (!first) text += "; ";
    for (int i = 0; i < data_set.FieldCount(); ++i) {
      if (i > 0) text += '|';
      data_set.Fields(i).AppendAsString(text);
    }
    data_set.Next();
  }
  return text;
}

}  // namespace tableclip::testing
