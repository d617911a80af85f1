/*
 * Clicks the two buttons that copy the current record, one with tabs and one with commas between
 * fields, and compares the clipboard text with literal strings. An open table comes from a real
 * SQLite file built by the fixture, so the text passes through the query and the grid before the
 * recording clipboard gets it. Successful clicks must write once and focus the grid; failed ones
 * must leave both the old text and the focus count alone.
 */
#include <gtest/gtest.h>

#include "copy_commands/copy_commands.h"
#include "tests/copy_commands/command_fixture.h"

namespace tableclip::testing {
namespace {

// An empty field among others stays bare, as in "17,Acme,", but a record whose single field is
// empty gives a quoted pair, so its line is not blank. A space forces quotes under both
// delimiters.
TEST(CurrentRecordTest, CopiesTheCurrentRecordWithEachDelimiter) {
  struct Case {
    const char* name;
    const char* sql;
    std::string tab;
    std::string comma;
  } cases[] = {
      {"empty last field",
       "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20), Notes TEXT);"
       "INSERT INTO customer VALUES (17, 'Acme', '');",
       "17\tAcme\t\r\n", "17,Acme,\r\n"},
      {"spaces, quotes, commas and a line break",
       "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), Notes TEXT);"
       "INSERT INTO customer VALUES (3, 'Blue \"Sky\" Trading', 'one, two' || char(13,10) || "
       "'three');",
       "3\t\"Blue \"\"Sky\"\" Trading\"\t\"one, two\r\nthree\"\r\n",
       "3,\"Blue \"\"Sky\"\" Trading\",\"one, two\r\nthree\"\r\n"},
      {"single empty field",
       "CREATE TABLE customer (Company VARCHAR(20)); INSERT INTO customer VALUES ('');", "\"\"\r\n",
       "\"\"\r\n"},
      {"NULLs copy as empty fields",
       "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20), Credit MONEY);"
       "INSERT INTO customer VALUES (NULL, NULL, NULL);",
       "\t\t\r\n", ",,\r\n"},
      {"empty data set: the delimiters alone",
       "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20), Notes TEXT);", "\t\t\r\n",
       ",,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTable table(c.sql);
    TestGrid& grid = *table.grid;
    RecordingClipboard& clipboard = table.clipboard;

    SpeedButton1Click(grid, clipboard);
    EXPECT_EQ(clipboard.text, c.tab);
    SpeedButton3Click(grid, clipboard);
    EXPECT_EQ(clipboard.text, c.comma);
    // Both clicks share one clipboard, whose text is replaced each time, so the counts are totals
    // for the pair.
    EXPECT_EQ(clipboard.writes, 2);
    EXPECT_EQ(grid.focus_count, 2);
  }
}

TEST(CurrentRecordTest, ReadsTheCurrentRecordWithoutMovingIt) {
  OpenTable table(NumberedTable(30));
  // Moves from record 1 to 12, past the five visible rows, so the window has scrolled and a reset
  // to the top would show.
  table.query.MoveBy(11);
  const auto first = table.query.WindowFirst();
  // Taken after the move, so that notifications from opening and moving don't count against the
  // click.
  const int notifications = table.query.notifications;

  SpeedButton1Click(*table.grid, table.clipboard);

  EXPECT_EQ(table.clipboard.text, "12\tCo12\r\n");
  EXPECT_EQ(table.query.RecNo(), 12);
  EXPECT_EQ(table.query.WindowFirst(), first);
  EXPECT_EQ(table.query.notifications, notifications);
}

TEST(CurrentRecordTest, ClosedDataSetFailsAndKeepsTheClipboard) {
  struct Case {
    const char* name;
    // Default arguments don't apply through a function pointer, so each case supplies its title
    // setting.
    CopyOutcome (*click)(GridView&, Clipboard&, TitleLine);
    TitleLine titles;
  } cases[] = {
      {"tab", SpeedButton1Click, TitleLine::kNone},
      {"comma", SpeedButton3Click, TitleLine::kNone},
      {"tab with field names", SpeedButton1Click, TitleLine::kFieldNames},
      {"comma with field names", SpeedButton3Click, TitleLine::kFieldNames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClosedTable table;
    try {
      c.click(*table.grid, table.clipboard, c.titles);
      // Unlike FAIL, this doesn't return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no failure";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), u"Query1: データセットは閉じているため, この操作は実行できません");
    }
    EXPECT_EQ(table.clipboard.text, "former content");
    EXPECT_EQ(table.clipboard.writes, 0);
    EXPECT_EQ(table.grid->focus_count, 0);
  }
}

TEST(CurrentRecordTest, ClipboardFailureReachesTheCallerWithoutFocusChange) {
  OpenTable table(NumberedTable(3));
  // The recording clipboard throws before storing anything, so its former text survives both
  // clicks.
  table.clipboard.fail = true;

  EXPECT_THROW(SpeedButton1Click(*table.grid, table.clipboard), EClipboardException);
  EXPECT_THROW(SpeedButton3Click(*table.grid, table.clipboard), EClipboardException);
  EXPECT_EQ(table.clipboard.text, "former content");
  EXPECT_EQ(table.grid->focus_count, 0);
}

}  // namespace
}  // namespace tableclip::testing
