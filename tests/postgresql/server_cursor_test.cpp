/*
 * Runs statements through ServerCursor on a live server and compares the rows, or the refusal,
 * with text known beforehand. Rows walks a cursor from record 1 until Fetch returns false, turning
 * each value into text with Text; OpenError catches the message of a statement refused at the
 * open. The later tests pick small chunks and budgets so that a few rows cross several chunks.
 * They rely on one order of calls: a read keeps its snapshot until EndRead, and the Fetch or
 * BeginRead after it starts the next one.
 */
#include "platform/postgresql/server_cursor.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/base/errors.h"
#include "record_text/utf.h"
#include "tests/postgresql/test_server.h"

namespace tableclip {
namespace {

using testing::AdminRun;
using testing::ScratchSchema;
using testing::ServerConnection;

// The storage of the value picks the form: a null gives the word NULL, so it differs from empty
// text, an integer its decimal digits, anything else its bytes unchanged. The bytes are copied
// into the result, which therefore does not depend on the chunk they came from.
std::string Text(ServerCursor& rows, std::int64_t rec_no, int field) {
  const StoredValue value = rows.Value(rec_no, field);
  switch (value.storage) {
    case StoredValue::Storage::kNull:
      return "NULL";
    case StoredValue::Storage::kInteger:
      return std::to_string(value.integer);
    default:
      return std::string(value.bytes);
  }
}

// Every row from the first, fields joined by '|', rows by "; ".
std::string Rows(ServerCursor& rows) {
  std::string text;
  // Records count from 1, and a false Fetch is the normal end, so a result without rows gives "".
  // A failing Fetch throws through to the test.
  for (std::int64_t rec_no = 1; rows.Fetch(rec_no); ++rec_no) {
    if (rec_no > 1) text += "; ";
    for (int field = 0; field < static_cast<int>(rows.Columns().size()); ++field) {
      if (field > 0) text += '|';
      text += Text(rows, rec_no, field);
    }
  }
  return text;
}

// The constructor alone has to throw; no row is asked for. "(opened)" matches none of the expected
// messages, so a statement accepted by mistake fails its case.
std::string OpenError(const std::string& connection, const std::string& sql) {
  try {
    ServerCursor rows({u"SHOP", connection}, sql, {});
  } catch (const EDatabaseError& error) {
    return Utf16ToUtf8(error.Message());
  }
  return "(opened)";
}

TEST(ServerCursor, TableFileNamesNameTablesInTheSearchPath) {
  const ScratchSchema schema(
      "cursor_tables",
      "CREATE TABLE item (n int, label text);"
      "INSERT INTO item VALUES (1, 'one'), (2, 'two');"
      "CREATE TABLE \"My Table\" (x int); INSERT INTO \"My Table\" VALUES (7);"
      "CREATE TABLE \"Mixed\" (x int); INSERT INTO \"Mixed\" VALUES (8)");
  // Mixed.db finds the table "Mixed" by the case as written, while ITEM.db, with no table ITEM
  // there, falls back to the folded name item. In the joined case b.n = 3 - a.n pairs row 1 with
  // row 2 and row 2 with row 1, hence 1|two and 2|one.
  const struct {
    const char* name;
    const char* sql;
    const char* expected;
  } cases[] = {
      {"stem", "select * from item.db", "1|one; 2|two"},
      {"no rows", "select * from item.db where n > 2", ""},
      {"unquoted name folded", "select n from ITEM.db where n = 2", "2"},
      {"quoted with a blank", "select * from \"My Table.db\"", "7"},
      {"case as written first", "select * from Mixed.db", "8"},
      {"twice, joined", "select a.n, b.label from item.db a join item.db b on b.n = 3 - a.n",
       "1|two; 2|one"},
      {"a quoted alias right after the file", "select \"m\".x from Mixed.db\"m\"", "8"},
      {"other tables as written", "select count(*) from item", "2"},
      {"strings untouched", "select 'from item.db' as s from item.db where n = 1", "from item.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerCursor rows({u"SHOP", schema.Connection()}, c.sql, {});
    EXPECT_EQ(Rows(rows), c.expected);
    EXPECT_FALSE(rows.Columns().empty());
  }
}

TEST(ServerCursor, RefusalsNameTheAliasTheServerAndTheTable) {
  const std::string server = "サーバー '" + testing::ServerSocketDir() + ":5432/tableclip_test'";
  const struct {
    const char* name;
    std::string sql;
    std::string expected;  // the message starts so, or holds it after "..."
  } cases[] = {
      {"table missing", "select * from nosuch.db",
       "エイリアス 'SHOP' の" + server +
           " の検索パス (\"$user\", public) にテーブル 'nosuch' "
           "がありません"},
      {"permission denied", "select * from secret.db",
       "エイリアス 'SHOP' の" + server +
           " で読み取りの権限がありません: ERROR:  permission "
           "denied for table secret"},
      {"a write in the query", "with d as (delete from customer.db returning *) select * from d",
       "エイリアス 'SHOP' の" + server +
           " で SQL を実行できません: ERROR:  DECLARE CURSOR must "
           "not contain data-modifying statements in WITH"},
      {"a second statement", "select 1; delete from customer",
       "エイリアス 'SHOP' の" + server +
           " で SQL を実行できません: ERROR:  cannot insert "
           "multiple commands into a prepared statement"},
      {"not a query", "delete from customer.db",
       "エイリアス 'SHOP' の" + server + " で SQL を実行できません: ERROR:  syntax error"},
      {"bad SQL", "select nothing from customer.db",
       "エイリアス 'SHOP' の" + server +
           " で SQL を実行できません: ERROR:  column \"nothing\" "
           "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares just as many bytes as the case expects, so what the server adds after them may
    // vary. A shorter message is compared whole and fails.
    EXPECT_EQ(OpenError(ServerConnection(), c.sql).substr(0, c.expected.size()), c.expected);
  }
  // Three of the cases would delete from customer if they ran; its 3 rows must still be there.
  ServerCursor rows({u"SHOP", ServerConnection()}, "select count(*) from customer.db", {});
  EXPECT_EQ(Rows(rows), "3") << "nothing was written";
}

TEST(ServerCursor, OpensOneChunkWhateverTheResultsSize) {
  ServerCursor rows({u"SHOP", ServerConnection()}, "select g from generate_series(1, 1000000) g",
                    {100, std::size_t{1} << 20});
  EXPECT_EQ(rows.ChunksFetched(), 1);
  EXPECT_EQ(rows.KnownRowCount(), -1);
  ASSERT_TRUE(rows.Fetch(1));
  EXPECT_EQ(Text(rows, 1, 0), "1");
  // Record 1 came from the chunk fetched by the open. The jump over nearly a million rows may cost
  // one more chunk, which makes 2.
  ASSERT_TRUE(rows.Fetch(999999));
  EXPECT_EQ(Text(rows, 999999, 0), "999999");
  EXPECT_EQ(rows.ChunksFetched(), 2) << "the rows between were moved over on the server";
}

// Random jumps and walks forward against the plain truth (row k holds k) with a budget
// of a few chunks: dropped chunks, chunks behind the cursor, FETCHes sent ahead and left
// behind by a jump, reads past the end, reads ended in between.
TEST(ServerCursor, RandomReadsMatchTheRowsWithChunksDropped) {
  constexpr int kRows = 5000;
  ServerCursor rows({u"SHOP", ServerConnection()},
                    "select g, 'row ' || g from generate_series(1, 5000) g", {64, 40000});
  std::mt19937 random(13);
  std::uniform_int_distribution<std::int64_t> pick(1, kRows + 100);
  std::uniform_int_distribution<int> step(0, 300);
  // An ASSERT in here returns from the lambda alone, so the loop below has to look for a fatal
  // failure itself to stop.
  const auto check = [&rows](std::int64_t rec_no) {
    SCOPED_TRACE(rec_no);
    ASSERT_EQ(rows.Fetch(rec_no), rec_no <= kRows);
    if (rec_no > kRows) return;
    ASSERT_EQ(Text(rows, rec_no, 0), std::to_string(rec_no));
    ASSERT_EQ(Text(rows, rec_no, 1), "row " + std::to_string(rec_no));
    // The budget may be exceeded by a single chunk, since the one being read has to stay whatever
    // its size.
    ASSERT_TRUE(rows.CachedBytes() <= 40000 || rows.CachedChunkCount() == 1);
  };
  // Every seventh jump goes to one of the last three rows: i = 0 gives 5000, i = 7 gives 4999, i =
  // 14 gives 4998. The others may land up to 100 past the end, where Fetch must return false.
  for (int i = 0; i < 400; ++i) {
    // A jump, then a walk forward from a little before it, over the chunk it read.
    const std::int64_t jump = i % 7 == 0 ? kRows - i % 3 : pick(random);
    check(jump);
    // Held at 1 when the step back is longer than the jump: jump 120 with step 300 starts at
    // record 1.
    const std::int64_t start = std::max<std::int64_t>(1, jump - step(random));
    for (std::int64_t rec_no = start, end = start + step(random); rec_no <= end; ++rec_no) {
      check(rec_no);
      if (rec_no > kRows) break;
    }
    if (::testing::Test::HasFatalFailure()) return;
    if (i % 10 == 0) rows.EndRead();
  }
  EXPECT_EQ(rows.KnownRowCount(), kRows);
}

// The FETCH sent ahead during a walk may be of a chunk already read: the walk goes on
// past it with the right rows.
TEST(ServerCursor, AWalkForwardOverAChunkReadBeforeKeepsItsPlace) {
  ServerCursor rows({u"SHOP", ServerConnection()}, "select g from generate_series(1, 5000) g",
                    {64, 1 << 20});
  ASSERT_TRUE(rows.Fetch(2000));
  // Starts 150 records before the one already read and ends 299 after it, so the walk enters that
  // chunk from behind and leaves it again.
  for (std::int64_t rec_no = 1850; rec_no < 2300; ++rec_no) {
    ASSERT_TRUE(rows.Fetch(rec_no));
    ASSERT_EQ(Text(rows, rec_no, 0), std::to_string(rec_no));
  }
}

TEST(ServerCursor, AReadSeesOneStateAndTheNextOneTheChange) {
  const ScratchSchema schema("cursor_state",
                             "CREATE TABLE t (n int); INSERT INTO t VALUES (1), (2), (3)");
  ServerCursor rows({u"SHOP", schema.Connection()}, "select n from t.db order by n", {2, 1 << 20});
  ASSERT_EQ(Text(rows, 1, 0), "1");
  AdminRun(
      "SET search_path = cursor_state; UPDATE t SET n = 10 WHERE n = 1; INSERT INTO t VALUES (4)");
  EXPECT_EQ(Rows(rows), "1; 2; 3") << "one snapshot for the whole read";
  rows.EndRead();
  EXPECT_TRUE(rows.BeginRead()) << "another session committed";
  // The row changed from 1 to 10 now sorts last, after the new 4.
  EXPECT_EQ(Rows(rows), "2; 3; 4; 10");
  rows.EndRead();

  // Other tests commit on the same server meanwhile; a read that finds nothing committed
  // since the last one keeps the rows it has, and one soon does.
  bool kept = false;
  for (int attempt = 0; attempt < 200 && !kept; ++attempt) {
    rows.EndRead();
    const std::int64_t fetched = rows.ChunksFetched();
    const bool changed = rows.BeginRead();
    EXPECT_EQ(Rows(rows), "2; 3; 4; 10");
    // Kept means both that BeginRead reported no change and that reading all the rows again
    // fetched no chunk. A commit by another test makes BeginRead report a change, and the loop
    // tries again with the same rows expected.
    kept = !changed && rows.ChunksFetched() == fetched;
    if (!changed) {
      EXPECT_TRUE(kept) << "an unchanged state read its rows again";
    }
  }
  EXPECT_TRUE(kept);
}

TEST(ServerCursor, WritersNeverWaitAndBetweenReadsNothingIsHeld) {
  const ScratchSchema schema("cursor_locks",
                             "CREATE TABLE t (n int); INSERT INTO t VALUES (1), (2), (3)");
  ServerCursor rows({u"SHOP", schema.Connection()}, "select n from t.db", {1, 1 << 20});
  ASSERT_TRUE(rows.Fetch(2));
  // Waiting on a lock would fail these at once.
  AdminRun(
      "SET lock_timeout = '1s'; UPDATE cursor_locks.t SET n = n + 1; "
      "INSERT INTO cursor_locks.t VALUES (4)");
  rows.EndRead();
  // ALTER TABLE needs a lock that conflicts even with a plain SELECT's, which lasts until its
  // transaction ends. It gets through within the second because EndRead has let go of the table;
  // during the read it would time out.
  AdminRun("SET lock_timeout = '1s'; ALTER TABLE cursor_locks.t ADD COLUMN m int");
  // The update turned 1, 2, 3 into 2, 3, 4 before the insert added the other 4.
  EXPECT_EQ(Rows(rows), "2; 3; 4; 4");
}

TEST(ServerCursor, LostConnectionFailsTheReadAndTheNextReadReconnects) {
  ServerCursor rows({u"SHOP", ServerConnection()}, "select g from generate_series(1, 10) g",
                    {2, 1 << 20});
  ASSERT_TRUE(rows.Fetch(2));
  // Taken before the session is ended, to show below that the later read runs in another server
  // process.
  const int pid = rows.ServerProcessId();
  testing::TerminateBackend(pid);
  std::string message;
  try {
    rows.Fetch(5);
  } catch (const EDatabaseError& error) {
    message = Utf16ToUtf8(error.Message());
  }
  const std::string expected = "エイリアス 'SHOP' のサーバー '" + testing::ServerSocketDir() +
                               ":5432/tableclip_test' との接続が切れました: ";
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  // Ends the failed read; the next Fetch then connects anew.
  rows.EndRead();
  ASSERT_TRUE(rows.Fetch(5));
  EXPECT_EQ(Text(rows, 5, 0), "5");
  EXPECT_NE(rows.ServerProcessId(), pid);
  EXPECT_EQ(Rows(rows), "1; 2; 3; 4; 5; 6; 7; 8; 9; 10");
}

// The server goes away in the middle of a walk forward, a FETCH sent ahead on its way.
TEST(ServerCursor, LostConnectionInTheMiddleOfAWalkFailsIt) {
  ServerCursor rows({u"SHOP", ServerConnection()}, "select g from generate_series(1, 1000) g",
                    {4, 1 << 20});
  std::int64_t rec_no = 1;
  for (; rec_no <= 20; ++rec_no) ASSERT_TRUE(rows.Fetch(rec_no));
  testing::TerminateBackend(rows.ServerProcessId());
  std::string message;
  try {
    // Goes on from where the first loop stopped. The error need not come at the very next record,
    // as rows already received can still be served, so any Fetch up to 1000 may throw it.
    for (; rec_no <= 1000; ++rec_no) rows.Fetch(rec_no);
  } catch (const EDatabaseError& error) {
    message = Utf16ToUtf8(error.Message());
  }
  EXPECT_NE(message.find("との接続が切れました: "), std::string::npos) << message;
  rows.EndRead();
  // Twelve characters hold the first four rows, "1; 2; 3; 4; ". Rows has then read to the end,
  // which is what makes the row count known.
  EXPECT_EQ(Rows(rows).substr(0, 12), "1; 2; 3; 4; ");
  EXPECT_EQ(rows.KnownRowCount(), 1000);
}

}  // namespace
}  // namespace tableclip
