#include "record_text/string_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tableclip {
namespace {

using namespace std::string_literals;

// The delimited line, checked to be what a line list gets written straight into it.
std::u16string Line(const std::vector<std::u16string>& entries, char16_t delimiter) {
  FieldList list;
  list.SetDelimiter(delimiter);
  for (const auto& entry : entries) list.Add(entry);
  LineList lines;
  lines.AddDelimited(list);
  const std::u16string line = list.DelimitedText();
  EXPECT_EQ(lines.Text(), line + u"\r\n");
  return line;
}

TEST(FieldListTest, DelimitedTextQuotesExactlyTheTriggerSet) {
  const struct {
    const char* name;
    std::vector<std::u16string> entries;
    std::u16string tab;
    std::u16string comma;
  } cases[] = {
      {"plain", {u"a", u"b", u"c"}, u"a\tb\tc", u"a,b,c"},
      {"no entries", {}, u"", u""},
      {"one empty entry", {u""}, u"\"\"", u"\"\""},
      {"two empty entries", {u"", u""}, u"\t", u","},
      {"empty between two", {u"a", u"", u"c"}, u"a\t\tc", u"a,,c"},
      {"space", {u"a b"}, u"\"a b\"", u"\"a b\""},
      {"leading and trailing space", {u" a", u"b "}, u"\" a\"\t\"b \"", u"\" a\",\"b \""},
      {"quote doubled", {u"x\"y", u"\""}, u"\"x\"\"y\"\t\"\"\"\"", u"\"x\"\"y\",\"\"\"\""},
      {"comma", {u"1,5", u"z"}, u"1,5\tz", u"\"1,5\",z"},
      {"tab", {u"a\tb"}, u"\"a\tb\"", u"\"a\tb\""},
      {"CR LF inside", {u"one\r\ntwo", u"x"}, u"\"one\r\ntwo\"\tx", u"\"one\r\ntwo\",x"},
      {"control character", {u"a\x1F"}, u"\"a\x1F\"", u"\"a\x1F\""},
      {"Japanese and ideographic space",
       {u"東京都　千代田区", u"株式会社"},
       u"東京都　千代田区\t株式会社",
       u"東京都　千代田区,株式会社"},
      {"full-width comma and no-break space",
       {u"a，b", u"c\u00A0d"},
       u"a，b\tc\u00A0d",
       u"a，b,c\u00A0d"},
      {"NUL triggers and is kept", {u"a\0 b"s, u"c"}, u"\"a\0 b\"\tc"s, u"\"a\0 b\",c"s},
      {"NUL without a space", {u"a\0b"s}, u"\"a\0b\""s, u"\"a\0b\""s},
      {"other printable Latin-1", {u"!#~\u00FF"}, u"!#~\u00FF", u"!#~\u00FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Line(c.entries, u'\t'), c.tab);
    EXPECT_EQ(Line(c.entries, u','), c.comma);
  }
}

TEST(FieldListTest, TriggerIsFoundAtEveryPositionOfALongEntry) {
  // Long entries are scanned several code units at a time; a trigger must count wherever
  // it stands, and a unit just outside the set must not.
  for (const char16_t trigger : {u'\0', u'\t', u' ', u'"', u','}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::u16string entry(40, u'x');
      entry[at] = trigger;
      std::u16string quoted = u"\"" + entry + u"\"";
      if (trigger == u'"') quoted.insert(at + 1, 1, u'"');
      SCOPED_TRACE(testing::Message() << "unit " << int(trigger) << " at " << at);
      EXPECT_EQ(Line({entry}, u','), quoted);
    }
  }
  for (const char16_t near_miss : {u'!', u'\u0120', u'\u2022', u'\uFF02', u'\u8000'}) {
    const std::u16string entry = std::u16string(20, u'x') + near_miss + u"yyyy";
    EXPECT_EQ(Line({entry}, u','), entry) << int(near_miss);
  }
}

TEST(FieldListTest, ClearAndAddEntryReuseTheList) {
  FieldList list;
  list.SetDelimiter(u'\t');
  list.Add(u"first row value");
  list.Add(u"x");
  EXPECT_EQ(list.DelimitedText(), u"\"first row value\"\tx");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.AddEntry() += u"b";
  std::u16string& second = list.AddEntry();
  second += u"c d";
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], u"b");
  EXPECT_EQ(list.DelimitedText(), u"b\t\"c d\"");
  list.Add(list[1]);
  EXPECT_EQ(list.DelimitedText(), u"b\t\"c d\"\t\"c d\"");
}

TEST(AppendDelimitedLineTest, AppendsToWhatIsThere) {
  const std::u16string entries[] = {u"a", u"b c"};
  std::u16string out = u"prefix:";
  AppendDelimitedLine(entries, 2, u',', out);
  EXPECT_EQ(out, u"prefix:a,\"b c\"");
}

TEST(LineListTest, TextEndsEveryLineWithCrLf) {
  const struct {
    const char* name;
    std::vector<std::u16string> lines;
    std::u16string expected;
  } cases[] = {
      {"no lines", {}, u""},
      {"one empty line", {u""}, u"\r\n"},
      {"one line", {u"a\tb"}, u"a\tb\r\n"},
      {"three lines", {u"1", u"", u"\"x y\",z"}, u"1\r\n\r\n\"x y\",z\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineList list;
    for (const auto& line : c.lines) list.Add(line);
    EXPECT_EQ(list.Count(), static_cast<int>(c.lines.size()));
    EXPECT_EQ(list.Text(), c.expected);
    EXPECT_EQ(list.TakeText().view(), c.expected);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), u"");
  }
}

TEST(LineListTest, LargeListGrowsAndTakeTextMatchesText) {
  // Lines of varied length over many growths of the buffer, and one line longer than
  // the buffer's first sizes on its own.
  LineList list;
  std::u16string expected;
  for (int i = 0; i < 200000; ++i) {
    std::u16string line(static_cast<std::size_t>(i % 97), static_cast<char16_t>(u'a' + i % 26));
    if (i == 1000) line.assign(50000, u'長');
    list.Add(line);
    expected += line;
    expected += u"\r\n";
  }
  ASSERT_GT(expected.size(), std::size_t{1} << 23);  // past a dozen doublings
  EXPECT_EQ(list.Text(), expected);
  EXPECT_EQ(list.TakeText().view(), expected);
  EXPECT_EQ(list.Count(), 0);
  list.Add(u"again");
  EXPECT_EQ(list.Text(), u"again\r\n");
}

}  // namespace
}  // namespace tableclip
