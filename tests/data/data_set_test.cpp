/*
 * Checks a data set's cursor, its window of rows, field order, record count, notifications and
 * reads from the table file, using a real TQuery over small SQLite tables made afresh in temporary
 * folders. The helper structs build and open such a table, and the helper functions flatten cursor
 * or field state into one string, so a whole state is compared at once. Observers that count
 * events are attached to the data set, directly or through a data source, to show what is told and
 * how often. The last tests let a second SQLite connection write to the same file, which works
 * only while the data set holds no read open. Objects that observe each other are declared in a
 * deliberate order, since destruction runs backwards.
 */
#include "platform/data/data_set.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "platform/data/data_source.h"
#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "record_text/utf.h"
#include "tests/support/database_error.h"
#include "tests/support/forwarding_engine.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

namespace fs = std::filesystem;
using testing::DatabaseErrorOf;
using testing::TempDir;

// Another connection commits `sql` to `file`, waiting up to `timeout_ms` for locks as a
// program with an ordinary busy timeout does; true when it committed.
bool OtherProgramWrites(const fs::path& file, int timeout_ms, const char* sql) {
  sqlite3* db = nullptr;
  bool committed = sqlite3_open(tableclip::Utf8FromPath(file).c_str(), &db) == SQLITE_OK;
  if (committed) {
    // Without a timeout SQLite gives up with "busy" at once when another connection holds a lock,
    // so the timeout must be set before the statement runs.
    sqlite3_busy_timeout(db, timeout_ms);
    committed = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Closed on failure too: sqlite3_open usually hands out a handle even when it fails, and closing
  // a null handle does nothing.
  sqlite3_close(db);
  return committed;
}

// Query1 over table t of `rows` records (id 1.., name "r<id>"), opened, with a window
// of `window` rows.
struct NumberedQuery {
  // Members are destroyed in reverse order, so the query goes before the two folders it was
  // pointed at.
  TempDir data;
  TempDir config;
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};

  NumberedQuery(int rows, int window) {
    // The recursive part adds i + 1 while i is below the row count: for 3 rows it yields 1, 2, 3.
    // The starting 1 comes out whatever the count is, so for 0 rows the final condition "0 > 0"
    // drops it and the table stays empty.
    testing::MakeDatabase(data.path() / "t.db",
                          "CREATE TABLE t (id INTEGER, name VARCHAR(10));"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                          " WHERE i < " +
                              std::to_string(rows) +
                              ")"
                              "INSERT INTO t SELECT i, 'r' || i FROM n WHERE " +
                              std::to_string(rows) + " > 0;");
    // The alias and the database name must be in place before Open, because the SQL names only the
    // file t.db and the folder comes from the alias.
    query.SetAliasSettings(testing::AliasTo(config, "DATA", data.path()));
    query.SetDatabaseName(u"DATA");
    query.SQL().Add(u"select * from t.db");
    query.Open();
    // Set after Open, so the larger window itself makes the data set fetch: with a window of 5,
    // five records are known from here on.
    query.SetWindowSize(window);
  }
};

// RecNo, flags and window as one string: "rec 6 bof 0 eof 0 window 2".
std::string State(TDataSet& d) {
  // Bof and Eof print as 0 or 1, because std::to_string takes a bool as an integer.
  return "rec " + std::to_string(d.RecNo()) + " bof " + std::to_string(d.Bof()) + " eof " +
         std::to_string(d.Eof()) + " window " + std::to_string(d.WindowFirst());
}

// With 30 records and 5 rows the last window starts at 30 - 5 + 1 = 26, the highest start expected
// below until the window size changes.
TEST(DataSetCursor, MovesOnThirtyRecordsWithAFiveRowWindow) {
  using Steps = std::function<void(TDataSet&)>;
  const struct {
    const char* name;
    Steps steps;
    const char* expected;
  } cases[] = {
      {"after open", [](TDataSet&) {}, "rec 1 bof 1 eof 0 window 1"},
      {"First after moves",
       [](TDataSet& d) {
         d.MoveBy(7);
         d.First();
       },
       "rec 1 bof 1 eof 0 window 1"},
      {"Last", [](TDataSet& d) { d.Last(); }, "rec 30 bof 0 eof 1 window 26"},
      {"Next at the last record sets EOF",
       [](TDataSet& d) {
         // Standing on record 30 does not set EOF by itself; the failed step beyond it does, and
         // the record number stays 30.
         d.SetRecNo(30);
         d.Next();
       },
       "rec 30 bof 0 eof 1 window 26"},
      {"Next past the end stays",
       [](TDataSet& d) {
         d.Last();
         d.Next();
         d.Next();
       },
       "rec 30 bof 0 eof 1 window 26"},
      {"Prior before the start", [](TDataSet& d) { d.Prior(); }, "rec 1 bof 1 eof 0 window 1"},
      {"Prior at the first record sets BOF",
       [](TDataSet& d) {
         d.SetRecNo(1);
         d.Prior();
       },
       "rec 1 bof 1 eof 0 window 1"},
      {"Next then Prior clears both",
       [](TDataSet& d) {
         // The cursor is back on record 1, yet BOF stays clear: the flag tells of an attempt to go
         // before the start, or of First, not of the position.
         d.Next();
         d.Prior();
       },
       "rec 1 bof 0 eof 0 window 1"},
      {"Prior from EOF",
       [](TDataSet& d) {
         // EOF is no place of its own after the last record: the cursor stands on 30 with the flag
         // set, so Prior gives 29 and not 30.
         d.Last();
         d.Prior();
       },
       "rec 29 bof 0 eof 0 window 26"},
      {"MoveBy(5)", [](TDataSet& d) { d.MoveBy(5); }, "rec 6 bof 0 eof 0 window 2"},
      {"MoveBy past the end is clamped", [](TDataSet& d) { d.MoveBy(100); },
       "rec 30 bof 0 eof 1 window 26"},
      {"MoveBy before the start is clamped",
       [](TDataSet& d) {
         d.SetRecNo(10);
         d.MoveBy(-100);
       },
       "rec 1 bof 1 eof 0 window 1"},
      {"MoveBy forward at EOF does nothing",
       [](TDataSet& d) {
         d.Last();
         d.MoveBy(3);
       },
       "rec 30 bof 0 eof 1 window 26"},
      {"MoveBy back from EOF",
       [](TDataSet& d) {
         d.Last();
         d.MoveBy(-3);
       },
       "rec 27 bof 0 eof 0 window 26"},
      {"MoveBy(0) keeps BOF", [](TDataSet& d) { d.MoveBy(0); }, "rec 1 bof 1 eof 0 window 1"},
      {"MoveBy(0) keeps EOF",
       [](TDataSet& d) {
         d.Last();
         d.MoveBy(0);
       },
       "rec 30 bof 0 eof 1 window 26"},
      {"RecNo assignment clears both",
       [](TDataSet& d) {
         // Last leaves the window at 26 to 30. Record 15 lies above it, so the window moves just
         // far enough to make 15 its first row.
         d.Last();
         d.SetRecNo(15);
       },
       "rec 15 bof 0 eof 0 window 15"},
      {"RecNo below the window scrolls to it", [](TDataSet& d) { d.SetRecNo(20); },
       "rec 20 bof 0 eof 0 window 16"},
      {"RecNo above the window scrolls to it",
       [](TDataSet& d) {
         // Going down, the target becomes the last row (20 - 5 + 1 = 16); going up to 3, it
         // becomes the first row.
         d.SetRecNo(20);
         d.SetRecNo(3);
       },
       "rec 3 bof 0 eof 0 window 3"},
      {"RecNo inside the window keeps it",
       [](TDataSet& d) {
         d.SetRecNo(20);
         d.SetRecNo(17);
       },
       "rec 17 bof 0 eof 0 window 16"},
      {"Next past the window's last scrolls by one",
       [](TDataSet& d) {
         // Record 5 is the last row of the window 1 to 5, so the next step has to scroll: record
         // 6, window 2 to 6.
         d.MoveBy(4);
         d.Next();
       },
       "rec 6 bof 0 eof 0 window 2"},
      {"Prior above the window's first scrolls by one",
       [](TDataSet& d) {
         d.SetRecNo(20);
         d.SetRecNo(16);
         d.Prior();
       },
       "rec 15 bof 0 eof 0 window 15"},
      {"scroll the window down moves the cursor into it", [](TDataSet& d) { d.ScrollWindowTo(10); },
       "rec 10 bof 0 eof 0 window 10"},
      {"scroll the window up moves the cursor into it",
       [](TDataSet& d) {
         // The window goes from 16 to 20 up to 2 to 6. The cursor may not stay outside it, so it
         // lands on the nearest row, 6.
         d.SetRecNo(20);
         d.ScrollWindowTo(2);
       },
       "rec 6 bof 0 eof 0 window 2"},
      {"scroll within reach keeps the cursor",
       [](TDataSet& d) {
         d.SetRecNo(3);
         d.ScrollWindowTo(2);
       },
       "rec 3 bof 0 eof 0 window 2"},
      {"scroll past the end is clamped", [](TDataSet& d) { d.ScrollWindowTo(100); },
       "rec 26 bof 0 eof 0 window 26"},
      {"scroll to the largest record number", [](TDataSet& d) { d.ScrollWindowTo(INT64_MAX); },
       "rec 26 bof 0 eof 0 window 26"},
      {"MoveBy the largest distance", [](TDataSet& d) { d.MoveBy(INT64_MAX); },
       "rec 30 bof 0 eof 1 window 26"},
      {"MoveBy the largest distance back",
       [](TDataSet& d) {
         // 9 - INT64_MAX still fits in 64 bits, while 1 + INT64_MAX in the forward case does not,
         // so a distance has to be limited before it is added to the record number.
         d.SetRecNo(9);
         d.MoveBy(-INT64_MAX);
       },
       "rec 1 bof 1 eof 0 window 1"},
      {"scroll before the start is clamped",
       [](TDataSet& d) {
         // The start -4 is raised to 1, and the window 1 to 5 still holds record 3, so the cursor
         // is not moved.
         d.SetRecNo(3);
         d.ScrollWindowTo(-4);
       },
       "rec 3 bof 0 eof 0 window 1"},
      {"larger window at the end shows records above",
       [](TDataSet& d) {
         // Keeping 26 as the first row would leave three of the eight rows empty, so the window
         // starts at 30 - 8 + 1 = 23 instead.
         d.Last();
         d.SetWindowSize(8);
       },
       "rec 30 bof 0 eof 1 window 23"},
      {"larger window at the start keeps its first", [](TDataSet& d) { d.SetWindowSize(8); },
       "rec 1 bof 1 eof 0 window 1"},
      {"smaller window keeps the cursor inside",
       [](TDataSet& d) {
         // The cursor is on record 5, the last row. Two rows from 1 would lose it, so the window
         // becomes 4 to 5.
         d.MoveBy(4);
         d.SetWindowSize(2);
       },
       "rec 5 bof 0 eof 0 window 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new query for each case, so no case depends on where the one before left the cursor.
    NumberedQuery q(30, 5);
    c.steps(q.query);
    EXPECT_EQ(State(q.query), c.expected);
    // Ids run from 1 in record order, so the id read must equal the record number. This catches a
    // cursor that reports one record and reads another.
    EXPECT_EQ(q.query.Fields(0).AsString(), std::to_string(q.query.RecNo()));
  }
}

TEST(DataSetCursor, MoveByReturnsTheDistanceMoved) {
  NumberedQuery q(30, 5);
  // The moves go 1 to 11, then 11 to 30 (19 of the 100 asked), then nowhere, then 30 to 1, which
  // is -29.
  EXPECT_EQ(q.query.MoveBy(10), 10);
  EXPECT_EQ(q.query.MoveBy(100), 19);
  EXPECT_EQ(q.query.MoveBy(1), 0);
  EXPECT_EQ(q.query.MoveBy(-100), -29);
}

TEST(DataSetCursor, RecordsAreFetchedOnlyAsFarAsNeeded) {
  NumberedQuery q(30, 5);
  EXPECT_EQ(q.query.KnownRecordCount(), 5);  // the window
  EXPECT_FALSE(q.query.AllRecordsKnown());
  // Fetching stops at the record asked for, not at a full window or chunk beyond it. Only Last has
  // to read to the end, and only then is the total known.
  q.query.SetRecNo(12);
  EXPECT_EQ(q.query.KnownRecordCount(), 12);
  q.query.Last();
  EXPECT_EQ(q.query.KnownRecordCount(), 30);
  EXPECT_TRUE(q.query.AllRecordsKnown());
}

TEST(DataSetCursor, RecNoOutOfRangeIsAnError) {
  // 0 and 31 are the nearest numbers outside the range 1 to 30. Unlike MoveBy, which clamps, an
  // assignment outside the range fails.
  for (std::int64_t rec_no : {0, 31, -1}) {
    SCOPED_TRACE(rec_no);
    NumberedQuery q(30, 5);
    q.query.SetRecNo(7);
    const std::u16string error = DatabaseErrorOf([&] { q.query.SetRecNo(rec_no); });
    EXPECT_EQ(error,
              u"Query1: レコード番号 " + Utf8ToUtf16(std::to_string(rec_no)) + u" はありません");
    // The refused assignment leaves everything as SetRecNo(7) made it, with the window at 7 - 5 +
    // 1 = 3.
    EXPECT_EQ(State(q.query), "rec 7 bof 0 eof 0 window 3");
  }
}

TEST(DataSetCursor, EmptyDataSet) {
  NumberedQuery q(0, 5);
  // With no records the number is 0 and both flags are set, while the window still reports 1 as
  // its first row.
  EXPECT_EQ(State(q.query), "rec 0 bof 1 eof 1 window 1");
  EXPECT_TRUE(q.query.IsEmpty());
  // The fields come from the table's columns, so they exist without any record, and their text is
  // empty.
  EXPECT_EQ(q.query.FieldCount(), 2);
  EXPECT_EQ(q.query.Fields(1).AsString(), "");
  // Relative moves and jumps to either end are harmless on an empty data set. Only SetRecNo fails,
  // since no number is valid.
  q.query.Next();
  q.query.Prior();
  q.query.MoveBy(3);
  q.query.First();
  q.query.Last();
  EXPECT_EQ(State(q.query), "rec 0 bof 1 eof 1 window 1");
  EXPECT_EQ(q.query.WindowRecordCount(), 0);
  EXPECT_THROW(q.query.SetRecNo(1), EDatabaseError);
}

TEST(DataSetWindow, HoldsFewerRecordsThanItsSizeAtTheEnd) {
  NumberedQuery q(3, 5);
  EXPECT_EQ(q.query.WindowRecordCount(), 3);
  std::string drawn;
  for (std::int64_t rec = 1; rec <= 3; ++rec) {
    // Reads a record by number without moving the cursor, so drawing rows leaves the current
    // record alone, as the last check here confirms.
    q.query.AppendRecordFieldText(rec, 1, drawn);
    drawn += ' ';
  }
  EXPECT_EQ(drawn, "r1 r2 r3 ");
  EXPECT_EQ(q.query.RecNo(), 1);
}

// Query1 over table t (a, b, c) of two records: a1 b1 c1, a2 b2 c2.
struct ThreeColumns {
  TempDir data;
  TempDir config;
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};

  ThreeColumns() {
    testing::MakeDatabase(data.path() / "t.db",
                          "CREATE TABLE t (a TEXT, b TEXT, c TEXT);"
                          "INSERT INTO t VALUES ('a1', 'b1', 'c1'), ('a2', 'b2', 'c2');");
    query.SetAliasSettings(testing::AliasTo(config, "DATA", data.path()));
    query.SetDatabaseName(u"DATA");
    query.SQL().Add(u"select * from t.db");
    query.Open();
  }
};

// Each field as "name:FieldNo:Index=current text", and record 2 as the grid reads it.
std::string FieldOrder(TDataSet& d) {
  std::string out;
  for (int i = 0; i < d.FieldCount(); ++i) {
    const TField& f = d.Fields(i);
    out += Utf16ToUtf8(f.FieldName()) + ':' + std::to_string(f.FieldNo()) + ':' +
           std::to_string(f.Index()) + '=' + f.AsString() + ' ';
  }
  // Addresses the fields by position, so after a reorder this text follows the new order: b2c2a2
  // once a has moved to the end.
  for (int i = 0; i < d.FieldCount(); ++i) d.AppendRecordFieldText(2, i, out);
  return out;
}

// FieldNo stays with the column while Index is the present position. Moving 0 to 2 takes a out,
// shifts b and c one place forward and puts a last.
TEST(DataSetFields, MoveFieldReordersFieldsThatKeepTheirColumns) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> moves;
    std::string expected;
  } cases[] = {
      {"none", {}, "a:0:0=a1 b:1:1=b1 c:2:2=c1 a2b2c2"},
      {"first to last", {{0, 2}}, "b:1:0=b1 c:2:1=c1 a:0:2=a1 b2c2a2"},
      {"last to first", {{2, 0}}, "c:2:0=c1 a:0:1=a1 b:1:2=b1 c2a2b2"},
      {"neighbours swapped", {{1, 2}}, "a:0:0=a1 c:2:1=c1 b:1:2=b1 a2c2b2"},
      {"to its own place", {{1, 1}}, "a:0:0=a1 b:1:1=b1 c:2:2=c1 a2b2c2"},
      {"moved and back", {{0, 2}, {2, 0}}, "a:0:0=a1 b:1:1=b1 c:2:2=c1 a2b2c2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeColumns t;
    // Each pair counts positions in the order the previous move left, so {0, 2} followed by {2, 0}
    // restores the start.
    for (auto [from, to] : c.moves) t.query.MoveField(from, to);
    EXPECT_EQ(FieldOrder(t.query), c.expected);
  }
}

TEST(DataSetFields, MoveFieldOutsideTheFieldsIsAnError) {
  const struct {
    const char* name;
    int from, to;
  } bad[] = {
      {"from before the first", -1, 0},
      {"to past the last", 0, 3},
      {"from past the last", 3, 1},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    ThreeColumns t;
    // Valid positions are 0 to 2. A bad one is a programming error, hence std::out_of_range and
    // not EDatabaseError, and the order must be unchanged afterwards.
    EXPECT_THROW(t.query.MoveField(c.from, c.to), std::out_of_range);
    EXPECT_EQ(FieldOrder(t.query), "a:0:0=a1 b:1:1=b1 c:2:2=c1 a2b2c2");
  }
}

// A query whose count is known before its records are fetched, as a background count
// makes it.
class CountedQuery : public TQuery {
 public:
  // The lambda takes `this` before `count` is initialised. That works because it only binds a
  // reference to `count`; the value is read when a count is asked for.
  CountedQuery()
      : TQuery(u"Query1", testing::WrappingFactory([this](std::unique_ptr<QueryEngine> engine) {
                 return std::make_unique<CountedEngine>(std::move(engine), count);
               }),
               QuerySettings::FromEnvironment()) {}
  std::int64_t count = -1;

 private:
  class CountedEngine : public testing::ForwardingEngine {
   public:
    CountedEngine(std::unique_ptr<QueryEngine> engine, const std::int64_t& count)
        : ForwardingEngine(std::move(engine)), count_(count) {}
    // Replaces only the count; records still come from the wrapped engine.
    std::int64_t RecordCount() override { return count_; }

   private:
    // A reference, so that a test can change the answer after Open: -1 stands for "not known yet".
    const std::int64_t& count_;
  };
};

TEST(DataSetCount, KnownWhenAllAreFetchedOrTheSubclassCounted) {
  NumberedQuery q(30, 5);
  const std::int64_t before = q.query.RecordCount();
  // The background count may or may not have finished by now, so either answer is right.
  EXPECT_TRUE(before == -1 || before == 30) << before;
  q.query.Last();
  EXPECT_EQ(q.query.RecordCount(), 30);
  q.query.Close();
  // A closed data set answers 0, not the -1 of an unknown count.
  EXPECT_EQ(q.query.RecordCount(), 0);

  CountedQuery counted;
  // Borrows the folders of `q`, so `q` must outlive this query.
  counted.SetAliasSettings(testing::AliasTo(q.config, "DATA", q.data.path()));
  counted.SetDatabaseName(u"DATA");
  counted.SQL().Add(u"select * from t.db");
  counted.Open();
  EXPECT_EQ(counted.RecordCount(), -1);
  counted.count = 30;
  EXPECT_EQ(counted.RecordCount(), 30);
  EXPECT_EQ(counted.KnownRecordCount(), 1);  // nothing more was fetched to count
}

// Counts what a data set or data source tells.
struct CountingObserver : DataSetObserver {
  int layout = 0;
  int record = 0;
  int data = 0;  // kDataChanged, which Counts leaves out
  // Raises exactly one of the three counters: whatever is neither a layout nor a data change
  // counts as a record event.
  void DataSetChanged(DataEvent event) noexcept override {
    (event == DataEvent::kLayoutChanged ? layout
     : event == DataEvent::kDataChanged ? data
                                        : record) += 1;
  }
  std::string Counts() const {
    return "layout " + std::to_string(layout) + " record " + std::to_string(record);
  }
};

// Changes made while disabled are merged into one event on the last enable. A layout change
// outweighs record moves, and an enable with nothing changed still gives a record event.
TEST(DataSetObservers, DisabledControlsNotifyOnceOnTheLastEnable) {
  using Steps = std::function<void(TDataSet&)>;
  const struct {
    const char* name;
    Steps steps;
    const char* expected;
  } cases[] = {
      {"a move while enabled", [](TDataSet& d) { d.Next(); }, "layout 0 record 1"},
      {"moves while disabled",
       [](TDataSet& d) {
         d.DisableControls();
         d.Next();
         d.Last();
         d.SetRecNo(3);
         d.EnableControls();
       },
       "layout 0 record 1"},
      {"nested disables",
       [](TDataSet& d) {
         d.DisableControls();
         d.DisableControls();
         d.Next();
         // Only lowers the nesting depth from 2 to 1, so nothing is told yet and the following
         // Next stays silent too.
         d.EnableControls();
         d.Next();
         d.EnableControls();
       },
       "layout 0 record 1"},
      {"nothing moved while disabled",
       [](TDataSet& d) {
         d.DisableControls();
         d.EnableControls();
       },
       "layout 0 record 1"},
      {"reopened while disabled",
       [](TDataSet& d) {
         d.DisableControls();
         d.Close();
         d.Open();
         d.Next();
         d.EnableControls();
       },
       "layout 1 record 0"},
      {"close while enabled", [](TDataSet& d) { d.Close(); }, "layout 1 record 0"},
      {"window size", [](TDataSet& d) { d.SetWindowSize(9); }, "layout 0 record 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingObserver observer;  // declared first: the data set tells it of its end
    NumberedQuery q(30, 5);
    q.query.AddObserver(&observer);
    c.steps(q.query);
    EXPECT_EQ(observer.Counts(), c.expected);
    EXPECT_FALSE(q.query.ControlsDisabled());
  }
}

// An unmatched enable must neither notify nor upset the nesting. The later Next shows that a
// removed observer hears nothing.
TEST(DataSetObservers, EnableWithoutDisableDoesNothing) {
  NumberedQuery q(30, 5);
  CountingObserver observer;
  q.query.AddObserver(&observer);
  q.query.EnableControls();
  q.query.RemoveObserver(&observer);
  q.query.Next();
  EXPECT_EQ(observer.Counts(), "layout 0 record 0");
}

TEST(DataSource, ForwardsItsDataSetsEvents) {
  NumberedQuery q(30, 5);
  CountingObserver observer;  // outlives the source, which tells it when it goes
  TDataSource source;
  source.AddObserver(&observer);
  source.SetDataSet(&q.query);
  EXPECT_EQ(source.DataSet(), &q.query);
  EXPECT_EQ(observer.Counts(), "layout 1 record 0");
  q.query.Next();
  q.query.Close();
  EXPECT_EQ(observer.Counts(), "layout 2 record 1");
  // Detaching is itself a layout change, the third one. The Open that follows is not heard,
  // because the source no longer listens.
  source.SetDataSet(nullptr);
  q.query.Open();
  EXPECT_EQ(observer.Counts(), "layout 3 record 1");
}

TEST(DataSource, ForgetsADataSetDestroyedBeforeIt) {
  TDataSource source;  // declared first, so it outlives the data set
  CountingObserver observer;
  source.AddObserver(&observer);
  {
    NumberedQuery q(3, 5);
    source.SetDataSet(&q.query);
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(observer.Counts(), "layout 2 record 0");
  // The observer was declared after the source and is destroyed first. It has to be taken off
  // here, as a source notifies its observers when it goes.
  source.RemoveObserver(&observer);
}  // the source's destructor must not reach the destroyed data set

// An observer that links to a data source through a ScopedObservation and counts.
struct LinkedObserver : CountingObserver {
  // Declared in the derived struct, so it is destroyed, and the observer unlinked, before the
  // counters in the base go.
  ScopedObservation<TDataSource> link{*this};
};

// The link ends with whichever of the two goes first, and when it is pointed elsewhere;
// a source that goes first leaves the observer a layout change and no source.
TEST(ScopedObservation, EndsWithWhicheverGoesFirst) {
  NumberedQuery q(30, 5);
  {
    auto source = std::make_unique<TDataSource>();
    // Done before the observer is linked, so the one layout event counted below comes from the
    // source going away.
    source->SetDataSet(&q.query);
    LinkedObserver observer;
    observer.link.Observe(source.get());
    q.query.Next();
    source.reset();
    EXPECT_EQ(observer.link.Get(), nullptr);
    EXPECT_EQ(observer.Counts(), "layout 1 record 1");
    q.query.Next();  // the data set tells no one
    EXPECT_EQ(observer.Counts(), "layout 1 record 1");
  }
  {
    TDataSource source;
    source.SetDataSet(&q.query);
    {
      LinkedObserver observer;
      observer.link.Observe(&source);
    }
    // There is no counter left to check: the test passes if this call does not reach the dead
    // observer.
    q.query.Next();  // the observer is gone: telling it would touch freed memory
  }
  {
    TDataSource first;
    TDataSource second;
    first.SetDataSet(&q.query);
    LinkedObserver observer;
    // Only `first` has a data set. Had the link to it survived the second Observe, the Next below
    // would have counted as a record event.
    observer.link.Observe(&first);
    observer.link.Observe(&second);
    q.query.Next();
    EXPECT_EQ(observer.link.Get(), &second);
    EXPECT_EQ(observer.Counts(), "layout 0 record 0");
  }
}

// Observers that remove themselves, or one after them, while they are told: the removed
// ones hear nothing more, the others each hear the event once.
TEST(DataSetObservers, RemovedWhileToldAreToldNoMore) {
  struct Remover : CountingObserver {
    TDataSet* data_set = nullptr;
    DataSetObserver* remove = nullptr;
    void DataSetChanged(DataEvent event) noexcept override {
      CountingObserver::DataSetChanged(event);
      // The exchange clears `remove` before the call, so each observer removes its target once, on
      // the first event only.
      if (remove != nullptr) data_set->RemoveObserver(std::exchange(remove, nullptr));
    }
  };
  NumberedQuery q(30, 5);
  Remover a, b, c;
  a.data_set = b.data_set = &q.query;
  a.remove = &b;  // a removes b before b's turn
  b.remove = &c;
  for (Remover* r : {&a, &b, &c}) q.query.AddObserver(r);
  // The first Next removes b in the middle of the round. As b never runs, it never removes c, and
  // c must still be told even though the list changed ahead of it.
  q.query.Next();
  q.query.Next();
  EXPECT_EQ(a.Counts(), "layout 0 record 2");
  EXPECT_EQ(b.Counts(), "layout 0 record 0");
  EXPECT_EQ(c.Counts(), "layout 0 record 2");
  // Both observers are destroyed before the query, so they must be taken off while they still
  // exist.
  q.query.RemoveObserver(&a);
  q.query.RemoveObserver(&c);
}

TEST(ClosedDataSet, ReadsAndMovesFailWithTheClosedMessage) {
  using Steps = std::function<void(TDataSet&)>;
  const struct {
    const char* name;
    Steps steps;
  } bad[] = {
      {"RecNo read", [](TDataSet& d) { d.RecNo(); }},
      {"RecNo assignment", [](TDataSet& d) { d.SetRecNo(1); }},
      {"Next", [](TDataSet& d) { d.Next(); }},
      {"Prior", [](TDataSet& d) { d.Prior(); }},
      {"MoveBy", [](TDataSet& d) { d.MoveBy(2); }},
      {"First", [](TDataSet& d) { d.First(); }},
      {"Last", [](TDataSet& d) { d.Last(); }},
      {"field text",
       [](TDataSet& d) {
         std::string out;
         d.AppendRecordFieldText(1, 0, out);
       }},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    NumberedQuery q(30, 5);
    q.query.Close();
    const std::u16string error = DatabaseErrorOf([&] { c.steps(q.query); });
    EXPECT_EQ(error, u"Query1: データセットは閉じているため, この操作は実行できません");
  }
}

TEST(ClosedDataSet, HasNoFieldsAndBothFlags) {
  // Never opened at all, a different state from closed after use. The flags and counts answer
  // without an error, while a record number does not exist and fails.
  TQuery never_opened{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  EXPECT_FALSE(never_opened.Active());
  EXPECT_EQ(never_opened.FieldCount(), 0);
  EXPECT_TRUE(never_opened.Eof());
  EXPECT_TRUE(never_opened.Bof());
  EXPECT_EQ(never_opened.WindowRecordCount(), 0);
  EXPECT_THROW(never_opened.RecNo(), EDatabaseError);
}

// The data set belongs to the thread that made it: a debug build stops at a call from
// another one (a release build runs it unchecked).
TEST(DataSetThreadDeathTest, ACallFromAnotherThreadStopsADebugBuild) {
  // This style runs the test program again for the dying child instead of only forking, which is
  // the sound choice when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  EXPECT_TRUE(query.Eof());
  // The join belongs inside the statement: destroying a std::thread that is still joinable ends
  // the program, which would be a death for the wrong reason.
  EXPECT_DEBUG_DEATH(std::thread([&] { static_cast<void>(query.Eof()); }).join(), "off the thread");
}

TEST(ClosedDataSet, FailedOpenLeavesItClosed) {
  TempDir config;
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  // The alias names a folder that was never created, so the failure comes from Open and not from
  // setting the alias.
  query.SetAliasSettings(testing::AliasTo(config, "DATA", config.path() / "missing"));
  query.SetDatabaseName(u"DATA");
  query.SQL().Add(u"select * from customer.db");
  EXPECT_THROW(query.Open(), EDatabaseError);
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.FieldCount(), 0);
  const std::u16string error = DatabaseErrorOf([&] { query.RecNo(); });
  EXPECT_EQ(error, u"Query1: データセットは閉じているため, この操作は実行できません");
}

TEST(DataSetReads, AReadAfterAnotherProgramsChangeKeepsTheRecordNumber) {
  using Steps = std::function<void(TDataSet&)>;
  const struct {
    const char* name;
    Steps steps;
    const char* change;  // committed by another connection between two reads
    const char* expected;
    const char* current;  // name of the current record after the change
  } cases[] = {
      {"rows added", [](TDataSet& d) { d.SetRecNo(12); },
       "INSERT INTO t VALUES (31, 'r31'), (32, 'r32')", "rec 12 bof 0 eof 0 window 8", "r12"},
      {"rows added after Last", [](TDataSet& d) { d.Last(); }, "INSERT INTO t VALUES (31, 'r31')",
       "rec 30 bof 0 eof 0 window 26", "r30"},
      {"row changed", [](TDataSet& d) { d.SetRecNo(12); }, "UPDATE t SET name = 'x' WHERE id = 12",
       "rec 12 bof 0 eof 0 window 8", "x"},
      {"fewer rows than the record number: the last", [](TDataSet& d) { d.SetRecNo(12); },
       "DELETE FROM t WHERE id > 10", "rec 10 bof 0 eof 1 window 6", "r10"},
      {"first record stays first", [](TDataSet&) {}, "DELETE FROM t WHERE id = 1",
       "rec 1 bof 1 eof 0 window 1", "r2"},
      {"all rows gone", [](TDataSet& d) { d.SetRecNo(3); }, "DELETE FROM t",
       "rec 0 bof 1 eof 1 window 1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NumberedQuery q(30, 5);
    c.steps(q.query);
    // Ends the read left open by the moves; otherwise its lock would keep the other connection
    // from committing.
    q.query.EndRead();
    ASSERT_TRUE(OtherProgramWrites(q.data.path() / "t.db", 5000, c.change));
    CountingObserver observer;
    q.query.AddObserver(&observer);
    // The change is noticed by this read, so the state is looked at after it. With 10 rows left,
    // record 12 becomes 10 with EOF and the window 10 - 5 + 1 = 6; with rows added after Last, EOF
    // is cleared.
    const std::string name = q.query.Fields(1).AsString();  // the next read
    EXPECT_EQ(State(q.query), c.expected);
    EXPECT_EQ(name, c.current);
    EXPECT_EQ(observer.data, 1);
    q.query.RemoveObserver(&observer);
  }
}

TEST(DataSetReads, AWalkWithControlsDisabledIsOneRead) {
  NumberedQuery q(30, 5);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(tableclip::Utf8FromPath(q.data.path() / "t.db").c_str(), &writer),
            SQLITE_OK);
  // No busy timeout is set yet, so a held lock makes this fail at once. Setting name to itself
  // changes no value but still needs the write lock.
  const auto other_program_writes = [writer] {
    return sqlite3_exec(writer, "UPDATE t SET name = name", nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  q.query.DisableControls();
  q.query.EndRead();  // does nothing: the walk goes on
  EXPECT_FALSE(other_program_writes());
  q.query.EnableControls();
  q.query.EndRead();
  // The background count may hold its own short read just now: an ordinary writer waits
  // that out.
  sqlite3_busy_timeout(writer, 5000);
  EXPECT_TRUE(other_program_writes());
  sqlite3_close(writer);
}

// The end-reads requests made since the test last looked.
int end_requests = 0;
void CountEndRequest() noexcept { ++end_requests; }

TEST(DataSetReads, AReadLeftRunningAsksTheEventLoopToEndIt) {
  SetEndReadsRequest(&CountEndRequest);
  // Takes the callback off however the test ends. Declared before the query, it is destroyed after
  // it, so the callback stays in place while the query is torn down.
  struct Unset {
    ~Unset() { SetEndReadsRequest(nullptr); }
  } unset;
  // Returns the count and sets it back to 0, so each check sees only the requests since the one
  // before.
  const auto asked = [] { return std::exchange(end_requests, 0); };
  end_requests = 0;
  NumberedQuery q(30, 5);
  EXPECT_EQ(asked(), 1);  // the read Open began
  q.query.Next();
  EXPECT_EQ(asked(), 0);  // the same read
  q.query.EndRead();
  q.query.Next();
  EXPECT_EQ(asked(), 1);  // a new one
  q.query.DisableControls();
  q.query.EndRead();  // does nothing: the walk goes on
  q.query.Next();
  EXPECT_EQ(asked(), 0);
  // The EndRead during the walk was ignored, so enabling has to ask again; otherwise the read
  // would stay open and block writers.
  q.query.EnableControls();
  EXPECT_EQ(asked(), 1);  // an end asked for meanwhile did nothing
  q.query.EndRead();
  q.query.DisableControls();  // begins a read
  EXPECT_EQ(asked(), 1);
  // Asks again although the walk read nothing, since the read begun by DisableControls is still
  // open.
  q.query.EnableControls();
  EXPECT_EQ(asked(), 1);
  q.query.EndRead();
  EXPECT_EQ(asked(), 0);
}

}  // namespace
}  // namespace tableclip
