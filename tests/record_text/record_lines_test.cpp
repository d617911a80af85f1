#include "record_text/record_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace tableclip {
namespace {

// Records one after another through one writer, in both formats, into a string and into
// a line list: values read by their kinds, plain texts, and the one-empty-field record.
TEST(RecordLineWriter, RecordsAsDelimitedQuotedLines) {
  const auto c_settings = TextSettings::ForLocales("C", "C", "C");
  const TextSettings& settings = *c_settings;
  const auto write = [&settings](RecordLineWriter& line, auto& out) {
    line.AddValue(FieldKind::kInteger, StoredValue::Integer(-7), settings);
    line.AddValue(FieldKind::kString, StoredValue::Text("a b"), settings);
    line.AddValue(FieldKind::kBoolean, StoredValue::Null(), settings);
    line.EndRecord(out);
    line.AddText("x\"y");
    line.AddText("1,2");
    line.EndRecord(out);
    line.AddText("");
    line.EndRecord(out);
    line.EndRecord(out);
  };
  const struct {
    const char* name;
    LineFormat format;
    std::string text;
  } cases[] = {
      {"tabs", LineFormat::kTabs, "-7\t\"a b\"\t\r\n\"x\"\"y\"\t1,2\r\n\"\"\r\n\r\n"},
      {"commas", LineFormat::kCommas, "-7,\"a b\",\r\n\"x\"\"y\",\"1,2\"\r\n\"\"\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordLineWriter line(c.format);
    std::string out = "before\r\n";
    write(line, out);
    EXPECT_EQ(out, "before\r\n" + c.text);
    LineList lines;
    write(line, lines);
    EXPECT_EQ(lines.Text(), c.text);
    EXPECT_EQ(lines.Count(), 4);
  }
}

}  // namespace
}  // namespace tableclip
