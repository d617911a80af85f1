// A table file shared with another program: a second process writes to it while the
// data set is open, in each journal mode.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/errors.h"
#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "platform/sqlite/sqlite_count.h"
#include "record_text/utf.h"
#include "tests/support/database_error.h"
#include "tests/support/test_database.h"

extern char** environ;

namespace tableclip {
namespace {

namespace fs = std::filesystem;
using testing::DatabaseErrorOf;
using testing::MakeDatabase;
using testing::TempDir;

// Runs the other program's SQL on `file` with a busy timeout of `timeout_ms`; true when
// its commit succeeded.
bool OtherProgramWrites(const fs::path& file, int timeout_ms, const std::string& sql) {
  const std::string timeout = std::to_string(timeout_ms);
  const char* argv[] = {TABLE_WRITER, file.c_str(), timeout.c_str(), sql.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, TABLE_WRITER, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Names of a directory's entries.
std::string Names(const fs::path& dir) {
  std::map<std::string, int> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names[e.path().filename()] = 0;
  std::string text;
  for (const auto& [name, unused] : names) text += name + " ";
  return text;
}

// Every record from the first, "id|v" each, joined by "; ": what a copy of the whole
// table holds.
std::string Table(TDataSet& d) {
  d.First();
  std::string text;
  for (bool first = true; !d.IsEmpty() && !d.Eof(); first = false) {
    if (!first) text += "; ";
    d.Fields(0).AppendAsString(text);
    text += '|';
    d.Fields(1).AppendAsString(text);
    d.Next();
  }
  return text;
}

constexpr const char* kTable =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
    "INSERT INTO t SELECT i, printf('%050d', i) FROM n;";

// The journal modes a table file may be in when the window opens it.
struct Mode {
  const char* name;
  const char* pragma;
  bool writer_open;  // another connection keeps the -wal and -shm in place meanwhile
};
constexpr Mode kModes[] = {
    {"rollback journal", "PRAGMA journal_mode = DELETE;", false},
    {"WAL without -wal at open", "PRAGMA journal_mode = WAL;", false},
    {"WAL with -wal at open", "PRAGMA journal_mode = WAL;", true},
};

// A table file in one mode behind alias DATA, and a data set over it with a small cache,
// so that a walk reads rows again.
struct SharedTable {
  TempDir data;
  TempDir config;
  fs::path file = data.path() / "t.db";
  sqlite3* writer = nullptr;
  std::unique_ptr<TQuery> query;

  explicit SharedTable(const Mode& mode) {
    MakeDatabase(file, std::string(mode.pragma) + kTable);
    if (mode.writer_open) {
      sqlite3_open(file.c_str(), &writer);
      sqlite3_exec(writer, "SELECT count(*) FROM t", nullptr, nullptr, nullptr);
    }
    query = Open();
    query->SetWindowSize(10);
  }
  ~SharedTable() {
    query.reset();
    sqlite3_close(writer);
  }

  std::unique_ptr<TQuery> Open() const {
    auto q = std::make_unique<TQuery>(u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment());
    q->SetAliasSettings(testing::AliasTo(config, "DATA", data.path()));
    q->SetDatabaseName(u"DATA");
    q->SQL().Add(u"select * from t.db");
    q->SetCacheLimits(16, 8 * 1024);
    q->Open();
    return q;
  }

  // The table as a data set opened now reads it.
  std::string Fresh() const {
    auto q = Open();
    return Table(*q);
  }
};

const struct Change {
  const char* name;
  const char* sql;
  std::int64_t rec_no_after;  // where the cursor, on record 150 before, is after
} kChanges[] = {
    {"insert", "INSERT INTO t (v) VALUES ('new')", 150},
    {"update", "UPDATE t SET v = 'changed ' || id WHERE id % 7 = 0", 150},
    {"delete", "DELETE FROM t WHERE id > 100", 100},
    {"vacuum", "DELETE FROM t WHERE id % 2 = 0; VACUUM", 150},
};

TEST(SharedTable, AnIdleWindowLetsOthersWriteAndItsNextReadShowsTheirChange) {
  for (const Mode& mode : kModes) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(std::string(mode.name) + ", " + change.name);
      SharedTable table(mode);
      const std::string names = Names(table.data.path());
      const std::string before = Table(*table.query);
      table.query->SetRecNo(150);
      table.query->EndRead();  // the event loop waits: the window is idle

      ASSERT_TRUE(OtherProgramWrites(table.file, 5000, change.sql));
      const std::string after = table.Fresh();
      ASSERT_NE(after, before);

      auto fresh = table.Open();
      fresh->SetRecNo(change.rec_no_after);
      const std::string current = fresh->Fields(0).AsString();

      // The next read shows the new state, the cursor on the same record number.
      EXPECT_EQ(table.query->Fields(0).AsString(), current);
      EXPECT_EQ(table.query->RecNo(), change.rec_no_after);
      EXPECT_EQ(Table(*table.query), after);
      table.query->EndRead();
      EXPECT_EQ(Names(table.data.path()), names);
      table.query->Close();
      EXPECT_EQ(Names(table.data.path()), names);
    }
  }
}

TEST(SharedTable, AWriteDuringAReadNeverMixesTwoStates) {
  for (const Mode& mode : kModes) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(std::string(mode.name) + ", " + change.name);
      SharedTable table(mode);
      const std::string before = Table(*table.query);
      table.query->EndRead();

      // Halfway through a walk, well past what the cache still holds of its start.
      TDataSet& d = *table.query;
      d.First();
      std::string copied;
      for (int i = 0; i < 1500; ++i) {
        if (i > 0) copied += "; ";
        d.Fields(0).AppendAsString(copied);
        copied += '|';
        d.Fields(1).AppendAsString(copied);
        d.Next();
      }
      // A rollback journal keeps the writer out while the read runs; WAL lets it in.
      const bool wrote = OtherProgramWrites(table.file, 0, change.sql);
      EXPECT_EQ(wrote, std::string(mode.pragma).find("WAL") != std::string::npos);
      bool failed = false;
      try {
        for (; !d.Eof(); d.Next()) {
          copied += "; ";
          d.Fields(0).AppendAsString(copied);
          copied += '|';
          d.Fields(1).AppendAsString(copied);
        }
      } catch (const EDatabaseError& e) {
        // A file read without locks may only fail, saying why, never mix or call the
        // healthy file damaged.
        EXPECT_FALSE(mode.writer_open) << Utf16ToUtf8(e.Message());
        EXPECT_NE(Utf16ToUtf8(e.Message()).find("読み取り中に他のプログラムに変更されました"),
                  std::string::npos)
            << Utf16ToUtf8(e.Message());
        failed = true;
      }
      if (!failed) {
        EXPECT_TRUE(copied == before) << "a copy mixed two states";
      }
      table.query->EndRead();
      if (wrote) {
        EXPECT_EQ(Table(*table.query), table.Fresh());
      }
    }
  }
}

TEST(SharedTable, AFileReadWithoutLocksThatChangesMidReadFailsTheReadInsteadOfMixing) {
  // Larger than SQLite's page cache, so that pages are read from the file again while
  // the other program's change lands in it.
  TempDir data;
  TempDir config;
  const fs::path file = data.path() / "t.db";
  MakeDatabase(file,
               "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
               "INSERT INTO t SELECT i, printf('%0300d', i) FROM n;");
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  query.SetAliasSettings(testing::AliasTo(config, "DATA", data.path()));
  query.SetDatabaseName(u"DATA");
  query.SQL().Add(u"select id, v from t.db");
  query.SetCacheLimits(16, 8 * 1024);
  query.Open();
  for (int i = 0; i < 30; ++i) query.Next();
  ASSERT_TRUE(OtherProgramWrites(file, 5000, "UPDATE t SET v = 'new'"));
  std::string text;
  const std::u16string error = DatabaseErrorOf([&] {
    for (; !query.Eof(); query.Next()) query.Fields(1).AppendAsString(text);
  });
  EXPECT_NE(Utf16ToUtf8(error).find("読み取り中に他のプログラムに変更されました"),
            std::string::npos)
      << Utf16ToUtf8(error);
  query.EndRead();
  query.SetRecNo(40);
  EXPECT_EQ(query.Fields(1).AsString(), "new");
}

TEST(SharedTable, AFileReplacedOrRemovedIsSeenAtTheNextRead) {
  for (const Mode& mode : kModes) {
    if (mode.writer_open) continue;  // a writer keeps the old file's inode
    SCOPED_TRACE(mode.name);
    SharedTable table(mode);
    table.query->SetRecNo(5);
    table.query->EndRead();
    // Saved the way editors save: a new file renamed over the old one.
    const fs::path fresh = table.data.path() / "new.tmp";
    MakeDatabase(fresh, std::string(mode.pragma) +
                            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                            "INSERT INTO t VALUES (7, 'seven'), (8, 'eight');");
    fs::rename(fresh, table.file);
    EXPECT_EQ(Table(*table.query), "7|seven; 8|eight");
    table.query->EndRead();

    fs::remove(table.file);
    const std::u16string error = DatabaseErrorOf([&] { table.query->SetRecNo(1); });
    EXPECT_EQ(Utf16ToUtf8(error), "テーブルファイル 't.db' がエイリアス 'DATA' のディレクトリ '" +
                                      table.data.path().string() + "' にありません");
  }
}

// Holds each count back until it is let go, and tells when it ended.
struct CountGate {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool open = false;
  static inline bool ended = false;

  CountGate() {
    open = ended = false;
    SetCountThreadHook(&Hook);
  }
  ~CountGate() {
    SetCountThreadHook(nullptr);
    std::lock_guard lock(mutex);
    open = true;  // a test that failed early leaves no count waiting
    changed.notify_all();
  }
  static void Hook(bool starting) {
    std::unique_lock lock(mutex);
    if (starting) {
      changed.wait(lock, [] { return open; });
    } else {
      ended = true;
      changed.notify_all();
    }
  }
  void LetGoAndWait() {
    std::unique_lock lock(mutex);
    open = true;
    changed.notify_all();
    changed.wait(lock, [] { return ended; });
  }
};

// A count that read another state than the window's rows is never used: the rows of the
// read stay as they are (a copy of them is neither cut nor padded to the count), and the
// next read counts the state it shows.
TEST(SharedTable, ACountOfAnotherStateThanTheReadsIsNotUsed) {
  const struct {
    const char* name;
    Mode mode;
    bool write_during_read;  // WAL lets the other program commit while the read runs
  } cases[] = {
      {"written during the read", kModes[2], true},
      {"written between two reads", kModes[0], false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedTable table(c.mode);
    table.query->EndRead();
    std::unique_ptr<TQuery> q;
    CountGate gate;    // goes first: a test that failed early leaves no count waiting
    q = table.Open();  // its count waits at the gate
    if (!c.write_during_read) q->EndRead();
    ASSERT_TRUE(OtherProgramWrites(table.file, 5000, "DELETE FROM t WHERE id > 100"));
    gate.LetGoAndWait();  // the count read the 100 rows left
    // Its result is stored just after it ended; a count used by mistake would show by
    // then, and one rightly refused never does.
    for (int wait = 0; wait < 200 && q->RecordCount() == -1; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    if (c.write_during_read) {
      // The read still sees its 3000 rows: the last is the 3000th.
      q->Last();
      EXPECT_EQ(q->RecNo(), 3000);
      EXPECT_EQ(q->RecordCount(), 3000);
      q->EndRead();
    } else {
      EXPECT_EQ(q->RecordCount(), -1);
    }
    // The next read shows the change.
    q->Last();
    EXPECT_EQ(q->RecNo(), 100);
    EXPECT_EQ(q->RecordCount(), 100);
  }
}

}  // namespace
}  // namespace tableclip
