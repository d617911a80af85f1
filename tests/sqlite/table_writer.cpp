// Another program writing to a table file: `table_writer FILE BUSY_TIMEOUT_MS SQL` runs
// SQL on FILE (several statements, each its own transaction unless SQL says otherwise)
// with that busy timeout. Exit code 0 on success; 1 with SQLite's message on stderr.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: table_writer FILE BUSY_TIMEOUT_MS SQL\n");
    return 2;
  }
  sqlite3* db = nullptr;
  char* error = nullptr;
  int rc = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, std::atoi(argv[2]));
    rc = sqlite3_exec(db, argv[3], nullptr, nullptr, &error);
  }
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "table_writer: %s\n", error ? error : sqlite3_errmsg(db));
  }
  sqlite3_free(error);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
