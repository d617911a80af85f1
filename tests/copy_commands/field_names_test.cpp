/*
 * Checks the optional title line of field names in front of the copied records, for the three copy
 * clicks. Each case copies once with TitleLine::kFieldNames and once with kNone on the same table,
 * and the second text must equal the first without its title.
 */
#include <gtest/gtest.h>

#include "copy_commands/copy_commands.h"
#include "tests/copy_commands/command_fixture.h"

namespace tableclip::testing {
namespace {

// The first line holds the field names under the records' own quoting: a name with a
// space or a quotation mark is quoted, a comma only in the comma-separated text.
TEST(FieldNamesTest, FirstLineNamesTheFieldsUnderTheRecordsRules) {
  const char kSql[] =
      "CREATE TABLE customer (\"Cust No\" INTEGER, \"a,b\" VARCHAR(20), \"say \"\"x\"\"\" TEXT);"
      "INSERT INTO customer VALUES (1, 'One', NULL);"
      "INSERT INTO customer VALUES (2, 'Two words', 'z');";
  struct Case {
    const char* name;
    // One signature for the three clicks; the copy to the end also needs a progress object, which
    // its lambda supplies.
    CopyOutcome (*copy)(GridView&, Clipboard&, TitleLine);
    std::string text;
  } cases[] = {
      {"tab, current record",
       [](GridView& g, Clipboard& c, TitleLine t) { return SpeedButton1Click(g, c, t); },
       "\"Cust No\"\ta,b\t\"say \"\"x\"\"\"\r\n2\t\"Two words\"\tz\r\n"},
      {"comma, current record",
       [](GridView& g, Clipboard& c, TitleLine t) { return SpeedButton3Click(g, c, t); },
       "\"Cust No\",\"a,b\",\"say \"\"x\"\"\"\r\n2,\"Two words\",z\r\n"},
      {"tab, to the end",
       [](GridView& g, Clipboard& c, TitleLine t) {
         NeverStop progress;
         return SpeedButton2Click(g, c, progress, t);
       },
       "\"Cust No\"\ta,b\t\"say \"\"x\"\"\"\r\n2\t\"Two words\"\tz\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTable table(kSql);
    // Record 2 is the last, so the copy to the end also yields a single record and the cases can
    // share their checks.
    table.query.Next();

    const CopyOutcome outcome = c.copy(*table.grid, table.clipboard, TitleLine::kFieldNames);

    EXPECT_EQ(table.clipboard.text, c.text);
    // The title line is not counted as a record.
    EXPECT_EQ(outcome.records, 1);
    EXPECT_EQ(table.query.RecNo(), 2);
    EXPECT_EQ(table.grid->focus_count, 1);

    c.copy(*table.grid, table.clipboard, TitleLine::kNone);
    // No field name holds a line break, so the first CRLF ends the title and the records start two
    // characters later.
    EXPECT_EQ(table.clipboard.text, c.text.substr(c.text.find("\r\n") + 2))
        << "without the title line the text is the records' alone";
  }
}

TEST(FieldNamesTest, EmptyDataSetCopiesTheNamesAlone) {
  OpenTable table("CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20));");
  NeverStop progress;

  const CopyOutcome outcome =
      SpeedButton2Click(*table.grid, table.clipboard, progress, TitleLine::kFieldNames);

  EXPECT_EQ(table.clipboard.text, "CustNo\tCompany\r\n");
  // The title is still written when there is no record to follow it.
  EXPECT_EQ(outcome.records, 0);
}

}  // namespace
}  // namespace tableclip::testing
