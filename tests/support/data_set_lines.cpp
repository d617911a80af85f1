/*
 * Makes the tab-separated text of a data set's remaining records in two ways, for a test to
 * compare. One steps the cursor and builds each line field by field; the other has the data set
 * hand over finished pieces of text.
 */
#include "tests/support/data_set_lines.h"

#include <cstdint>
#include <string_view>

#include "record_text/record_lines.h"
#include "record_text/string_lists.h"

namespace tableclip::testing {

std::string WalkLines(TDataSet& d) {
  std::string text;
  DelimitedLine line;
  line.SetDelimiter('\t');
  // The comma expression moves first and then asks for Eof, so the last record is written once and
  // an empty set gives no line.
  for (bool more = !d.IsEmpty(); more; more = (d.Next(), !d.Eof())) {
    line.Clear();
    for (int i = 0; i < d.FieldCount(); ++i) {
      line.AddField([&](std::string& out) { d.Fields(i).AppendAsString(out); });
    }
    text += line.Line();
    text += "\r\n";
  }
  return text;
}

std::optional<std::string> LinesToEnd(TDataSet& d) {
  std::string text;
  const bool made =
      d.AppendLinesToEnd(LineFormat::kTabs, [&](std::string_view piece, std::int64_t) {
        text += piece;
        return true;
      });
  if (!made) return std::nullopt;
  return text;
}

}  // namespace tableclip::testing
