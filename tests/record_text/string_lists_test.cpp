/*
 * Checks how fields are joined into one delimited line and how lines are gathered into CR LF text.
 * The Line helper sends the same entries through FieldList, LineList and DelimitedLine and expects
 * one result, so a table case run through it tests three writers at once. FieldList holds its
 * entries unquoted and adds quotes when asked for the text, while DelimitedLine receives each
 * field from a callback that appends it. Fixed tables pin the quoting rule; random fields then
 * hold DelimitedLine to the FieldList result.
 */
#include "record_text/string_lists.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tableclip {
namespace {

using namespace std::string_literals;

// The delimited line, checked to be what a line list gets written straight into it, and
// what a DelimitedLine builds with the fields' texts written into it.
std::string Line(const std::vector<std::string>& entries, char delimiter) {
  FieldList list;
  list.SetDelimiter(delimiter);
  for (const auto& entry : entries) list.Add(entry);
  LineList lines;
  lines.AddDelimited(list);
  const std::string line = list.DelimitedText();
  // A failed EXPECT reports and carries on, so the caller still gets a line to compare; ASSERT
  // cannot be used in a function that returns a value.
  EXPECT_EQ(lines.Text(), line + "\r\n");
  DelimitedLine built;
  built.SetDelimiter(delimiter);
  for (const auto& entry : entries) built.AddField([&entry](std::string& out) { out += entry; });
  EXPECT_EQ(built.Line(), line);
  return line;
}

// Control characters, spaces, quotes and the delimiter in use call for quotes, so 1,5 is quoted in
// a comma line and bare in a tab line. A lone empty entry is written as two quotes, since a bare
// one would look the same as no entries; two empty entries are told apart by the delimiter and
// stay bare. U+3000 and U+00A0 do not count as spaces.
TEST(FieldListTest, DelimitedTextQuotesExactlyTheTriggerSet) {
  const struct {
    const char* name;
    std::vector<std::string> entries;
    std::string tab;
    std::string comma;
  } cases[] = {
      {"plain", {"a", "b", "c"}, "a\tb\tc", "a,b,c"},
      {"no entries", {}, "", ""},
      {"one empty entry", {""}, "\"\"", "\"\""},
      {"two empty entries", {"", ""}, "\t", ","},
      {"empty between two", {"a", "", "c"}, "a\t\tc", "a,,c"},
      {"space", {"a b"}, "\"a b\"", "\"a b\""},
      {"leading and trailing space", {" a", "b "}, "\" a\"\t\"b \"", "\" a\",\"b \""},
      {"quote doubled", {"x\"y", "\""}, "\"x\"\"y\"\t\"\"\"\"", "\"x\"\"y\",\"\"\"\""},
      {"comma", {"1,5", "z"}, "1,5\tz", "\"1,5\",z"},
      {"tab", {"a\tb"}, "\"a\tb\"", "\"a\tb\""},
      {"CR LF inside", {"one\r\ntwo", "x"}, "\"one\r\ntwo\"\tx", "\"one\r\ntwo\",x"},
      {"control character", {"a\x1F"}, "\"a\x1F\"", "\"a\x1F\""},
      {"Japanese and ideographic space",
       {"東京都　千代田区", "株式会社"},
       "東京都　千代田区\t株式会社",
       "東京都　千代田区,株式会社"},
      {"full-width comma and no-break space",
       {"a，b", "c\u00A0d"},
       "a，b\tc\u00A0d",
       "a，b,c\u00A0d"},
      {"NUL triggers and is kept", {"a\0 b"s, "c"}, "\"a\0 b\"\tc"s, "\"a\0 b\",c"s},
      {"NUL without a space", {"a\0b"s}, "\"a\0b\""s, "\"a\0b\""s},
      {"other printable Latin-1", {"!#~\u00FF"}, "!#~\u00FF", "!#~\u00FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Line(c.entries, '\t'), c.tab);
    EXPECT_EQ(Line(c.entries, ','), c.comma);
  }
}

TEST(FieldListTest, TriggerIsFoundAtEveryPositionOfALongEntry) {
  // Long entries are scanned several bytes at a time; a trigger must count wherever
  // it stands, and a unit just outside the set must not.
  for (const char trigger : {'\0', '\t', ' ', '"', ','}) {
    // Sliding the trigger over all 40 positions tries it at the start, in the middle and in the
    // tail of the scan, whatever number of bytes is read at a time.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string entry(40, 'x');
      entry[at] = trigger;
      std::string quoted = "\"" + entry + "\"";
      // The opening quote moves the entry up by one byte, so the entry's own quote stands at at +
      // 1 and its double is inserted there. For at = 0 the result starts with three quotes.
      if (trigger == '"') quoted.insert(at + 1, 1, '"');
      SCOPED_TRACE(testing::Message() << "unit " << int(trigger) << " at " << at);
      EXPECT_EQ(Line({entry}, ','), quoted);
    }
  }
  // Characters whose UTF-8 bytes are a trigger's with the high bit set.
  for (const char* near_miss : {"!", "\u0120", "\u00A0", "\u00AC", "\u2022", "\uFF02", "\u8000"}) {
    // U+00AC, for example, is C2 AC in UTF-8, and AC is a comma (2C) plus the high bit; U+00A0
    // ends in A0, a space plus that bit. A scan that ignored the high bit would quote these
    // entries.
    const std::string entry = std::string(20, 'x') + near_miss + "yyyy";
    EXPECT_EQ(Line({entry}, ','), entry) << near_miss;
  }
}

TEST(FieldListTest, ClearAndAddEntryReuseTheList) {
  FieldList list;
  list.SetDelimiter('\t');
  list.Add("first row value");
  list.Add("x");
  EXPECT_EQ(list.DelimitedText(), "\"first row value\"\tx");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // The delimiter survives Clear, and AddEntry must hand out an empty string even where an old
  // entry is reused, or this one would still begin with the first row's text.
  list.AddEntry() += "b";
  std::string& second = list.AddEntry();
  second += "c d";
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "b");
  EXPECT_EQ(list.DelimitedText(), "b\t\"c d\"");
  // The argument is an entry of the same list, so Add must not lose it if storing one more entry
  // moves the others.
  list.Add(list[1]);
  EXPECT_EQ(list.DelimitedText(), "b\t\"c d\"\t\"c d\"");
}

TEST(DelimitedLineTest, RandomFieldsGiveTheFieldListsLine) {
  // Fields quoted in place: quotes doubled anywhere, triggers first and last, fields long
  // enough for the wide scan, a line reused with longer and shorter fields than before.
  const std::string pieces[] = {"a",  "xyz", "\"",     "\"\"", " ",
                                "\t", ",",   "\r\n",   "\0"s,  "\x1F",
                                "!",  "東",  "\u00A0", "\xFF", std::string(23, 'q')};
  // The fixed seed repeats the same fields on each run with the same standard library, so a
  // failing line can be found again.
  std::mt19937 random(1221);
  std::uniform_int_distribution<int> field_count(0, 6), piece_count(0, 5),
      piece(0, std::size(pieces) - 1);
  // With 'a' an ordinary letter becomes a trigger, and with '"' the delimiter is also the quoting
  // character, so neither class may count on the delimiter being punctuation.
  for (const char delimiter : {'\t', ',', '"', 'a'}) {
    DelimitedLine built;
    built.SetDelimiter(delimiter);
    FieldList list;
    list.SetDelimiter(delimiter);
    for (int line = 0; line < 4000; ++line) {
      built.Clear();
      list.Clear();
      // The count is drawn once, as the loop starts, giving 0 to 6 fields; a field of zero pieces
      // is empty. This brings up the lone empty field, whose quotes depend on whether another
      // field follows.
      for (int f = field_count(random); f > 0; --f) {
        std::string entry;
        for (int p = piece_count(random); p > 0; --p) entry += pieces[piece(random)];
        list.Add(entry);
        built.AddField([&entry](std::string& out) { out += entry; });
      }
      const std::string expected = list.DelimitedText();
      ASSERT_EQ(built.Line(), expected) << "delimiter " << int(delimiter) << ", line " << line;
    }
  }
}

TEST(AppendDelimitedLineTest, AppendsToWhatIsThere) {
  const std::string entries[] = {"a", "b c"};
  std::string out = "prefix:";
  // The line starts where the existing text ends: no delimiter follows the prefix, and the opening
  // quote goes before the b, not at the start of out.
  AppendDelimitedLine(entries, 2, ',', out);
  EXPECT_EQ(out, "prefix:a,\"b c\"");
}

// The last line is closed like the others, so one empty line gives two bytes and no lines give
// none. Lines go in as they are, without another round of quoting.
TEST(LineListTest, TextEndsEveryLineWithCrLf) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string expected;
  } cases[] = {
      {"no lines", {}, ""},
      {"one empty line", {""}, "\r\n"},
      {"one line", {"a\tb"}, "a\tb\r\n"},
      {"three lines", {"1", "", "\"x y\",z"}, "1\r\n\r\n\"x y\",z\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineList list;
    for (const auto& line : c.lines) list.Add(line);
    EXPECT_EQ(list.Count(), static_cast<int>(c.lines.size()));
    EXPECT_EQ(list.Text(), c.expected);
    // Text leaves the list as it was and TakeText empties it, so this check has to come after the
    // one on Text.
    EXPECT_EQ(list.TakeText().view(), c.expected);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
  }
}

TEST(LineListTest, LargeListGrowsAndTakeTextMatchesText) {
  // Lines of varied length over many growths of the buffer, and one line longer than
  // the buffer's first sizes on its own.
  LineList list;
  std::string expected;
  for (int i = 0; i < 200000; ++i) {
    // Lengths run from 0 to 96, 48 on average, plus two for CR LF: 200000 lines come to about 10
    // million bytes, past the 8388608 asserted below.
    std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    if (i == 1000) {
      line.clear();
      // The character takes three bytes in UTF-8, so this line is 150000 bytes long and arrives
      // when the list holds roughly 50000; doubling the buffer once may not make enough room.
      for (int k = 0; k < 50000; ++k) line += "長";
    }
    list.Add(line);
    expected += line;
    expected += "\r\n";
  }
  ASSERT_GT(expected.size(), std::size_t{1} << 23);  // past a dozen doublings
  EXPECT_EQ(list.Text(), expected);
  EXPECT_EQ(list.TakeText().view(), expected);
  EXPECT_EQ(list.Count(), 0);
  // The list has to work from empty again after its text has been taken.
  list.Add("again");
  EXPECT_EQ(list.Text(), "again\r\n");
}

}  // namespace
}  // namespace tableclip
