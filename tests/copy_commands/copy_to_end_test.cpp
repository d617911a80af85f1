#include <gtest/gtest.h>

#include <string>

#include "copy_commands/copy_commands.h"
#include "platform/memory/memory_check.h"
#include "record_text/utf.h"
#include "tests/copy_commands/command_fixture.h"
#include "tests/support/c_settings.h"

namespace tableclip::testing {
namespace {

// The lines of records `from` to `to` of a table made from NumberedTable.
std::string NumberedLines(int from, int to) {
  // Both ends are included, so 12 to 13 gives two lines, the first being 12, a tab, Co12 and a
  // CRLF; `from` above `to` gives empty text.
  std::string text;
  for (int i = from; i <= to; ++i) {
    std::string line = std::to_string(i) + "\tCo" + std::to_string(i) + "\r\n";
    text += std::string(line.begin(), line.end());
  }
  return text;
}

// The window's first record, the current record and the grid row are compared together, because
// the same record can be current while the window around it has shifted.
struct View {
  std::int64_t first;
  std::int64_t rec_no;
  int row;
  bool operator==(const View&) const = default;
};

View ViewOf(TDataSet& data_set, GridView& grid) {
  return {data_set.WindowFirst(), data_set.RecNo(), grid.Row()};
}

// Lets a failed EXPECT_EQ on two views print their numbers; it has to stay in the namespace of
// View, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const View& v) {
  return os << "{first " << v.first << ", rec " << v.rec_no << ", row " << v.row << "}";
}

TEST(CopyToEndTest, CopiesFromTheCurrentRecordAndPutsTheViewBack) {
  // Each case moves the cursor like a user would before clicking.
  struct Case {
    const char* name;
    int visible;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*move)(TDataSet&);
    int first_copied;
  } cases[] = {
      {"right after open, v=5", 5, [](TDataSet&) {}, 1},
      {"right after open, v=7", 7, [](TDataSet&) {}, 1},
      {"fifth record current", 5, [](TDataSet& d) { d.MoveBy(4); }, 5},
      {"scrolled window, current in the last row", 7, [](TDataSet& d) { d.MoveBy(11); }, 12},
      {"scrolled, then back up into the middle of the window", 5,
       [](TDataSet& d) {
         // From record 1, 14 down is record 15 and 2 back is 13, which leaves the cursor away from
         // the window's edge.
         d.MoveBy(14);
         d.MoveBy(-2);
       },
       13},
      {"window scrolled up from below, current in row 1", 10,
       [](TDataSet& d) {
         // Record 26 comes first, then 20 back gives record 6, above the window of 10, which has
         // to scroll up to show it.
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
  // The walk, and the pieces made on four threads, seven records each.
  for (const int threads : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      // Thirty records do not divide by seven, so a copy from record 1 cannot consist of full
      // pieces alone.
      OpenTable table(NumberedTable(30), c.visible, threads, /*piece_rows=*/7);
      CountingQuery& query = table.query;
      TestGrid& grid = *table.grid;
      RecordingClipboard& clipboard = table.clipboard;
      c.move(query);
      const View before = ViewOf(query, grid);
      // Cleared after the move, since moving the cursor may itself read records and notify the
      // grid; what is counted below then belongs to the click.
      query.reads.clear();
      query.notifications = 0;

      SpeedButton2Click(grid, clipboard);

      EXPECT_EQ(clipboard.text, NumberedLines(c.first_copied, 30));
      EXPECT_EQ(clipboard.writes, 1);
      EXPECT_EQ(ViewOf(query, grid), before);
      EXPECT_FALSE(query.ControlsDisabled());
      EXPECT_EQ(query.notifications, 1) << "the grid hears of the click once, at its end";
      // The walk reads each record through the data set; the pieces read them elsewhere.
      for (int i = c.first_copied; threads == 1 && i <= 30; ++i) {
        EXPECT_EQ(query.reads[i], 1) << "record " << i << " is read once";
      }
      EXPECT_EQ(grid.focus_count, 1);
    }
  }
}

// A stopped copy writes nothing and leaves the grid as a finished one does.
TEST(CopyToEndTest, StoppedCopyKeepsTheClipboardAndPutsTheViewBack) {
  struct Case {
    const char* name;
    void (*move)(TDataSet&);
  } cases[] = {
      {"right after open", [](TDataSet&) {}},
      {"scrolled, then back up into the middle of the window",
       [](TDataSet& d) {
         d.MoveBy(40);
         d.MoveBy(-3);
       }},
      {"after a jump to the end and back",
       [](TDataSet& d) {
         d.Last();
         d.SetRecNo(500);
       }},
  };
  for (const int threads : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      OpenTable table(NumberedTable(3000), 7, threads, /*piece_rows=*/100);
      CountingQuery& query = table.query;
      c.move(query);
      const View before = ViewOf(query, *table.grid);
      query.notifications = 0;
      // Refuses the first step. Every case leaves more than 1024 records below the cursor, so that
      // step is reached: the move to record 38, for example, leaves 2963.
      ScriptedProgress progress(/*stop_at=*/1);

      const CopyOutcome outcome = SpeedButton2Click(*table.grid, table.clipboard, progress);

      EXPECT_TRUE(outcome.cancelled);
      // The count is that of the first progress step, even though pieces of 100 records do not end
      // at 1024.
      EXPECT_EQ(outcome.records, 1024);
      EXPECT_EQ(table.clipboard.text, "former content");
      EXPECT_EQ(table.clipboard.writes, 0);
      EXPECT_EQ(ViewOf(query, *table.grid), before);
      EXPECT_FALSE(query.ControlsDisabled());
      EXPECT_EQ(query.notifications, 1);
      EXPECT_EQ(table.grid->focus_count, 1);
    }
  }
}

TEST(CopyToEndTest, ProgressCountsFromTheCurrentRecord) {
  // Pieces of 1024 records end where a step falls: the step waits for the next piece.
  for (const int threads : {1, 4}) {
    for (const int piece_rows : {100, 1024}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece_rows));
      OpenTable table(NumberedTable(3000), 7, threads, piece_rows);
      table.query.Last();  // from now on the data set knows how many records it holds
      table.query.SetRecNo(900);
      ScriptedProgress progress;

      const CopyOutcome outcome = SpeedButton2Click(*table.grid, table.clipboard, progress);

      EXPECT_FALSE(outcome.cancelled);
      // Records 900 to 3000 with both ends included: 3000 - 900 + 1 = 2101.
      EXPECT_EQ(outcome.records, 2101);
      // Steps come every 1024 records and carry the total from the current record, not the table's
      // 3000. A third would fall at 3072, beyond 2101, so two are heard.
      EXPECT_EQ(progress.heard, (std::vector<ScriptedProgress::Heard>{{1024, 2101}, {2048, 2101}}));
      EXPECT_EQ(table.clipboard.text, NumberedLines(900, 3000));
    }
  }
}

TEST(CopyToEndTest, QuotesEachRecordAndKeepsLineBreaksInsideTheirField) {
  OpenTable table(
      "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), Notes TEXT);"
      "INSERT INTO customer VALUES (1, 'North Wind', 'plain');"
      "INSERT INTO customer VALUES (2, 'Say \"Hi\"', 'line one' || char(13,10) || 'line two');"
      "INSERT INTO customer VALUES (3, '東京商事', NULL);");

  SpeedButton2Click(*table.grid, table.clipboard);

  EXPECT_EQ(table.clipboard.text, InCodePage("1\t\"North Wind\"\tplain\r\n"
                                             "2\t\"Say \"\"Hi\"\"\"\t\"line one\r\nline two\"\r\n"
                                             "3\t東京商事\t\r\n"));
}

TEST(CopyToEndTest, EmptyDataSetGivesEmptyText) {
  OpenTable table("CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20));");

  SpeedButton2Click(*table.grid, table.clipboard);

  EXPECT_EQ(table.clipboard.text, "");
  // Having no records is a success, not a failure: the empty text replaces the former content in
  // one write.
  EXPECT_EQ(table.clipboard.writes, 1);
  EXPECT_FALSE(table.query.ControlsDisabled());
}

TEST(CopyToEndTest, ClosedDataSetFailsAndKeepsTheClipboard) {
  ClosedTable table;
  TQuery& query = table.query;
  TestGrid& grid = *table.grid;
  RecordingClipboard& clipboard = table.clipboard;
  query.DisableControls();  // an outer disable must survive the failed click

  try {
    SpeedButton2Click(grid, clipboard);
    FAIL() << "no failure";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Query1: データセットは閉じているため, この操作は実行できません");
  }
  EXPECT_EQ(clipboard.text, "former content");
  EXPECT_TRUE(query.ControlsDisabled());
  // Disabling nests, so one enable is enough here only if the failed click has undone its own
  // disable.
  query.EnableControls();
  EXPECT_FALSE(query.ControlsDisabled());
  EXPECT_EQ(grid.focus_count, 0);
}

TEST(CopyToEndTest, ClipboardFailureEnablesControlsAgain) {
  OpenTable table(NumberedTable(10));
  table.query.MoveBy(3);
  // Set after the table is open, so the refusal comes at the write, when the text has already been
  // made.
  table.clipboard.fail = true;

  EXPECT_THROW(SpeedButton2Click(*table.grid, table.clipboard), EClipboardException);

  EXPECT_FALSE(table.query.ControlsDisabled());
  EXPECT_EQ(table.clipboard.text, "former content");
  EXPECT_EQ(table.grid->focus_count, 0);
}

// The room a fake system leaves, the same at every reading.
class FixedAllowance : public MemoryAllowance {
 public:
  explicit FixedAllowance(std::uint64_t memory) : memory_(memory) {}
  MemoryRoom Room() noexcept override { return {.memory = memory_}; }

 private:
  std::uint64_t memory_;
};

TEST(CopyToEndTest, TextTooLargeForTheMemoryLeftFailsNamingTheRecordReached) {
  constexpr int kRecords = 60000;  // about 830 KiB of text
  OpenTable table(NumberedTable(kRecords));
  // The copy starts at record 2, which is why the search below starts there too.
  table.query.MoveBy(1);
  // Room for the check's step and 1 MiB more: the text, with the copy the clipboard may
  // need, outgrows it when its block grows from 512 KiB to 1 MiB.
  FixedAllowance allowance(MemoryCheck::kCheckStep + (1 << 20));
  // Finds the record whose line takes the text past 512 KiB. A line is twice the number's digits
  // plus five bytes, so records 2 to 9999 give 127766 bytes and five-digit ones 15 each; record
  // 36434 brings the sum to 524291, over 524288.
  int row_reached = 2;
  for (std::size_t size = 0; size <= 512 * 1024; ++row_reached) {
    size += NumberedLines(row_reached, row_reached).size();
  }
  // The loop steps once more after the line that crossed the limit, so 36435 goes back to 36434.
  // This is the record's number in the table, not the number of records copied.
  --row_reached;
  NeverStop progress;

  try {
    SpeedButton2Click(*table.grid, table.clipboard, progress, TitleLine::kNone, allowance);
    FAIL() << "no failure";
  } catch (const EOutOfMemory& e) {
    EXPECT_EQ(e.Message(), u"メモリが足りないため, コピーできません (" +
                               Utf8ToUtf16(std::to_string(row_reached)) + u" 行目)");
  }
  EXPECT_EQ(table.clipboard.text, "former content");
  EXPECT_EQ(table.clipboard.writes, 0);
  EXPECT_FALSE(table.query.ControlsDisabled());
  EXPECT_EQ(table.grid->focus_count, 0);

  // Twice the room: the whole text and its copy fit.
  FixedAllowance roomy(MemoryCheck::kCheckStep + (2 << 20));
  // The whole table is expected this time, so the cursor must be on record 1 before the click.
  table.query.First();
  SpeedButton2Click(*table.grid, table.clipboard, progress, TitleLine::kNone, roomy);
  // The text is 877788 bytes, so it fits a 1 MiB block, and a copy of it fits the second MiB.
  EXPECT_EQ(table.clipboard.text, NumberedLines(1, kRecords));
}

// A record of 20 MiB: before it is taken, the room must hold it as its reader and the copy
// hold it, several times over, and not only the text with its copy; the walk and the
// pieces alike. A refusal leaves the clipboard and the view as they were.
TEST(CopyToEndTest, HugeRecordNeedsRoomForItsCopiesBeforeItIsTaken) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kHuge = 20 * kMiB;
  const std::string sql =
      "CREATE TABLE customer (CustNo INTEGER, Notes TEXT);"
      "INSERT INTO customer VALUES (1, 'a'), (2, hex(zeroblob(" +
      std::to_string(kHuge / 2) + "))), (3, 'b');";
  NeverStop progress;
  const struct {
    const char* name;
    int threads;  // 1: the walk; more: the pieces, one record each
    std::uint64_t room;
    bool copies;
  } cases[] = {
      // Room for the text, its copy and a step, but not for the record's copies.
      {"walk: the text and its copy fit, the record's copies do not", 1,
       3 * kHuge + MemoryCheck::kCheckStep, false},
      {"walk: the record's copies fit", 1,
       (MemoryCheck::kRecordCopies + 1) * kHuge + MemoryCheck::kCheckStep + kMiB, true},
      {"pieces: the text and its copy fit, the record's copies do not", 4,
       3 * kHuge + MemoryCheck::kCheckStep, false},
      {"pieces: the record's copies fit", 4,
       (MemoryCheck::kRecordCopies + 1) * kHuge + MemoryCheck::kCheckStep + kMiB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTable table(sql, /*visible_rows=*/2, c.threads, /*piece_rows=*/1);
    const View before = ViewOf(table.query, *table.grid);
    FixedAllowance allowance(c.room);
    if (c.copies) {
      SpeedButton2Click(*table.grid, table.clipboard, progress, TitleLine::kNone, allowance);
      EXPECT_EQ(table.clipboard.text, "1\ta\r\n2\t" + std::string(kHuge, '0') + "\r\n3\tb\r\n");
      // The walk reads the record through the data set; the pieces on their own readers.
      EXPECT_EQ(table.query.reads[2], c.threads == 1 ? 1 : 0);
      continue;
    }
    try {
      SpeedButton2Click(*table.grid, table.clipboard, progress, TitleLine::kNone, allowance);
      ADD_FAILURE() << "no failure";
    } catch (const EOutOfMemory& e) {
      EXPECT_EQ(e.Message(), u"メモリが足りないため, コピーできません (2 行目)");
    }
    EXPECT_EQ(table.clipboard.text, "former content");
    EXPECT_FALSE(table.query.ControlsDisabled());
    EXPECT_EQ(ViewOf(table.query, *table.grid), before);
  }
}

}  // namespace
}  // namespace tableclip::testing
