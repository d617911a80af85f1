#include <gtest/gtest.h>

#include "copy_commands/copy_commands.h"
#include "tests/copy_commands/command_fixture.h"

namespace tableclip::testing {
namespace {

using CopyToEndTest = CommandTest;

// The lines of records `from` to `to` of a table made by OpenNumbered.
std::u16string NumberedLines(int from, int to) {
  std::u16string text;
  for (int i = from; i <= to; ++i) {
    std::string line = std::to_string(i) + "\tCo" + std::to_string(i) + "\r\n";
    text += std::u16string(line.begin(), line.end());
  }
  return text;
}

struct View {
  std::int64_t first;
  std::int64_t rec_no;
  int row;
  bool operator==(const View&) const = default;
};

View ViewOf(TDataSet& data_set, GridView& grid) {
  return {data_set.WindowFirst(), data_set.RecNo(), grid.Row()};
}

std::ostream& operator<<(std::ostream& os, const View& v) {
  return os << "{first " << v.first << ", rec " << v.rec_no << ", row " << v.row << "}";
}

TEST_F(CopyToEndTest, CopiesFromTheCurrentRecordAndPutsTheViewBack) {
  // Each case moves the cursor like a user would before clicking.
  struct Case {
    const char* name;
    int visible;
    void (*move)(TDataSet&);
    int first_copied;
  } cases[] = {
      {"right after open, v=5", 5, [](TDataSet&) {}, 1},
      {"right after open, v=7", 7, [](TDataSet&) {}, 1},
      {"fifth record current", 5, [](TDataSet& d) { d.MoveBy(4); }, 5},
      {"scrolled window, current in the last row", 7, [](TDataSet& d) { d.MoveBy(11); }, 12},
      {"scrolled, then back up into the middle of the window", 5,
       [](TDataSet& d) {
         d.MoveBy(14);
         d.MoveBy(-2);
       },
       13},
      {"window scrolled up from below, current in row 1", 10,
       [](TDataSet& d) {
         d.MoveBy(25);
         d.MoveBy(-20);
       },
       6},
      {"near the end, fewer than v records after the top", 10,
       [](TDataSet& d) {
         d.Last();
         d.MoveBy(-3);
       },
       27},
      {"last record current", 7, [](TDataSet& d) { d.Last(); }, 30},
      {"after a Next past the end", 5,
       [](TDataSet& d) {
         d.Last();
         d.Next();
       },
       30},
      {"record number assigned", 5, [](TDataSet& d) { d.SetRecNo(20); }, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingQuery query;
    TDataSource source;
    TempDir data, config;
    std::string sql = "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20));";
    for (int i = 1; i <= 30; ++i) {
      sql += "INSERT INTO customer VALUES (" + std::to_string(i) + ", 'Co" + std::to_string(i) +
             "');";
    }
    MakeDatabase(data.path() / "customer.db", sql);
    query.SetAliasSettings(AliasTo(config, "DBDEMOS", data.path()));
    query.SetDatabaseName(u"DBDEMOS");
    query.SQL().Add(u"select * from customer.db");
    query.Open();
    source.SetDataSet(&query);
    TestGrid grid(source, c.visible);
    RecordingClipboard clipboard;
    c.move(query);
    const View before = ViewOf(query, grid);
    query.reads.clear();
    query.notifications = 0;

    SpeedButton2Click(grid, clipboard);

    EXPECT_EQ(clipboard.text, NumberedLines(c.first_copied, 30));
    EXPECT_EQ(clipboard.writes, 1);
    EXPECT_EQ(ViewOf(query, grid), before);
    EXPECT_FALSE(query.ControlsDisabled());
    EXPECT_EQ(query.notifications, 1) << "the grid hears of the click once, at its end";
    for (int i = c.first_copied; i <= 30; ++i) {
      EXPECT_EQ(query.reads[i], 1) << "record " << i << " is read once";
    }
    EXPECT_EQ(grid.focus_count, 1);
  }
}

TEST_F(CopyToEndTest, QuotesEachRecordAndKeepsLineBreaksInsideTheirField) {
  OpenTable(
      "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), Notes TEXT);"
      "INSERT INTO customer VALUES (1, 'North Wind', 'plain');"
      "INSERT INTO customer VALUES (2, 'Say \"Hi\"', 'line one' || char(13,10) || 'line two');"
      "INSERT INTO customer VALUES (3, '東京商事', NULL);");

  SpeedButton2Click(*grid_, clipboard_);

  EXPECT_EQ(clipboard_.text,
            u"1\t\"North Wind\"\tplain\r\n"
            u"2\t\"Say \"\"Hi\"\"\"\t\"line one\r\nline two\"\r\n"
            u"3\t東京商事\t\r\n");
}

TEST_F(CopyToEndTest, EmptyDataSetGivesEmptyText) {
  OpenTable("CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20));");

  SpeedButton2Click(*grid_, clipboard_);

  EXPECT_EQ(clipboard_.text, u"");
  EXPECT_EQ(clipboard_.writes, 1);
  EXPECT_FALSE(query_.ControlsDisabled());
}

TEST_F(CopyToEndTest, ClosedDataSetFailsAndKeepsTheClipboard) {
  TDataSource source;
  TQuery query;
  source.SetDataSet(&query);
  TestGrid grid(source, 5);
  query.DisableControls();  // an outer disable must survive the failed click

  try {
    SpeedButton2Click(grid, clipboard_);
    FAIL() << "no failure";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Query1: データセットは閉じているため, この操作は実行できません");
  }
  EXPECT_EQ(clipboard_.text, u"former content");
  EXPECT_TRUE(query.ControlsDisabled());
  query.EnableControls();
  EXPECT_FALSE(query.ControlsDisabled());
  EXPECT_EQ(grid.focus_count, 0);
}

TEST_F(CopyToEndTest, ClipboardFailureEnablesControlsAgain) {
  OpenNumbered(10, 5);
  query_.MoveBy(3);
  clipboard_.fail = true;

  EXPECT_THROW(SpeedButton2Click(*grid_, clipboard_), EClipboardException);

  EXPECT_FALSE(query_.ControlsDisabled());
  EXPECT_EQ(clipboard_.text, u"former content");
  EXPECT_EQ(grid_->focus_count, 0);
}

}  // namespace
}  // namespace tableclip::testing
