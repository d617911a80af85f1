#include "platform/sqlite/nonblocking_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "tests/support/test_database.h"

namespace tableclip {
namespace {

// SQLite's open of `path` on a thread of its own: its result code, or -1 when it was
// still waiting after 10 s (it is then released by a writer opening the FIFO's other end).
int OpenWithin10s(const std::string& path) {
  auto opened = std::async(std::launch::async, [path] {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_close(db);
    return rc;
  });
  if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return opened.get();
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  opened.wait();
  ::close(writer);
  return -1;
}

// A table file's name that is a FIFO when SQLite opens it (a name switched after the
// program's own check) is refused at once instead of holding the thread in open().
TEST(NonblockingOpen, AFifoIsRefusedWithoutWaiting) {
  OpenSqliteFilesWithoutBlocking();
  testing::TempDir dir;
  const std::string fifo = (dir.path() / "customer.db").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string table = (dir.path() / "t.db").string();
  testing::MakeDatabase(table, "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (7);");

  EXPECT_EQ(OpenWithin10s(fifo), SQLITE_CANTOPEN);
  // A regular file is read as before.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(table.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id FROM t", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 7);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

}  // namespace
}  // namespace tableclip
