// The delimited line and the line list on any entries: the line equals the one a plain
// reading of the quoting rule builds, character by character, and every way of building
// it (AppendDelimitedLine, FieldList, DelimitedLine, LineList, reused storage, an entry
// added from the list itself) gives the same text.
//
// Input: byte 0 is the delimiter (an ASCII character); the rest is the entries, separated
// by 0xFF bytes. An entry 0xFE k adds a copy of the list's entry k. The rule is one of
// bytes, so the entries are taken as they are, valid UTF-8 or not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "record_text/string_lists.h"

namespace tableclip {
namespace {

using fuzz::Check;

// The rule as written: an entry holding a control character, a space, a quote or the
// delimiter is quoted, its quotes doubled; one empty entry alone is "".
std::string PlainLine(const std::vector<std::string>& entries, char delimiter) {
  if (entries.size() == 1 && entries[0].empty()) return "\"\"";
  std::string line;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) line += delimiter;
    bool quoted = false;
    for (const char c : entries[i]) {
      if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == delimiter) quoted = true;
    }
    if (!quoted) {
      line += entries[i];
      continue;
    }
    line += '"';
    for (const char c : entries[i]) {
      line += c;
      if (c == '"') line += '"';
    }
    line += '"';
  }
  return line;
}

std::string Show(const std::vector<std::string>& entries, char delimiter) {
  std::string text = "delimiter " + std::to_string(delimiter) + ", entries:";
  for (const auto& entry : entries) text += "\n[" + entry + "]";
  return text;
}

}  // namespace
}  // namespace tableclip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tableclip;
  if (size == 0) return 0;
  const char delimiter = static_cast<char>(data[0] & 0x7F);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  FieldList fields;
  fields.SetDelimiter(delimiter);
  std::vector<std::string> entries;
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('\xFF', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view entry = rest.substr(start, end - start);
    if (entry.size() == 2 && entry[0] == '\xFE' && !entries.empty()) {
      const int k = static_cast<unsigned char>(entry[1]) % fields.Count();
      fields.Add(fields[k]);
      entries.push_back(entries[k]);
    } else {
      entries.emplace_back(entry);
      fields.Add(entries.back());
    }
    start = end + 1;
  }

  const std::string expected = PlainLine(entries, delimiter);
  const std::string detail = Show(entries, delimiter);
  std::string appended = "kept";
  AppendDelimitedLine(entries.data(), static_cast<int>(entries.size()), delimiter, appended);
  Check(appended == "kept" + expected,
        "AppendDelimitedLine writes the plain line after what was there",
        detail + "\ngot:  " + appended + "\nwant: " + expected);
  Check(fields.DelimitedText() == expected, "the field list's line is the plain line", detail);

  DelimitedLine built;
  built.SetDelimiter(delimiter);
  built.AddField([](std::string& out) { out += "stale"; });
  built.Clear();
  for (const auto& entry : entries) built.AddField([&entry](std::string& out) { out += entry; });
  Check(built.Line() == expected, "the line built field by field is the plain line",
        detail + "\ngot:  " + std::string(built.Line()) + "\nwant: " + expected);

  LineList lines;
  lines.AddDelimited(fields);
  lines.Add(fields.DelimitedText());
  Check(lines.Text() == expected + "\r\n" + expected + "\r\n",
        "both ways into the line list give the line and CR LF", detail);

  // The storage of a cleared list is reused: shorter and longer entries than before.
  fields.Clear();
  std::vector<std::string> reversed(entries.rbegin(), entries.rend());
  for (const auto& entry : reversed) fields.AddEntry() = entry;
  Check(fields.DelimitedText() == PlainLine(reversed, delimiter),
        "a reused list gives the line of its new entries", detail);
  const TextBuffer taken = lines.TakeText();
  Check(taken.view() == expected + "\r\n" + expected + "\r\n" && lines.Count() == 0 &&
            lines.Text().empty(),
        "the taken text is the lines' text and leaves the list empty", detail);
  return 0;
}
