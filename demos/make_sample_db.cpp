// make_sample_db SCRIPT OUTPUT: builds the SQLite database OUTPUT from the SQL script
// SCRIPT. The database is written beside OUTPUT under a temporary name and renamed into
// place, so a failed or interrupted run never leaves a half-built sample.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sample_db SCRIPT OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream script;
  script << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "make_sample_db: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::filesystem::path output = argv[2];
  std::filesystem::path temporary = output;
  temporary += ".tmp";
  // SQLite takes file names in UTF-8 on every system.
  const std::u8string temporary_utf8 = temporary.u8string();
  const char* temporary_name = reinterpret_cast<const char*>(temporary_utf8.c_str());
  std::error_code ignored;
  std::filesystem::create_directories(output.parent_path(), ignored);
  std::filesystem::remove(temporary, ignored);

  sqlite3* db = nullptr;
  char* error = nullptr;
  int rc = sqlite3_open(temporary_name, &db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "make_sample_db: %s: %s\n", argv[1], error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    std::filesystem::remove(temporary, ignored);
    return 1;
  }
  if (sqlite3_close(db) != SQLITE_OK) {
    std::fprintf(stderr, "make_sample_db: cannot close %s\n", temporary_name);
    return 1;
  }
  std::filesystem::rename(temporary, output);
  return 0;
}
