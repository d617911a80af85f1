#pragma once

// A copy's records as lines of text: the one place that knows how a record becomes a line.
// Each field's text is written straight into the line and quoted there by the field
// list's rule (string_lists.h), the fields are joined by the format's delimiter (TAB or
// ','), and the line ends with CR LF. Whoever reads the records (the walk over a data
// set, an engine's readers on threads of their own) hands each record's fields to a
// RecordLineWriter of its own, field by field, and ends the record there: every path gives
// the same text, byte for byte. A writer is cheap and belongs to one thread.
//
//   RecordLineWriter line(LineFormat::kTabs);
//   line.AddValue(FieldKind::kInteger, StoredValue::Integer(1), settings);
//   line.AddText("a b");
//   line.EndRecord(out);  // out += "1\t\"a b\"\r\n"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "record_text/field_kind.h"
#include "record_text/field_text.h"
#include "record_text/stored_value.h"
#include "record_text/string_lists.h"
#include "record_text/text_settings.h"

namespace tableclip {

// How the fields of a line are joined.
enum class LineFormat { kTabs, kCommas };

// Takes the next lines of a copy: their text, each line already ended, and the records
// they hold. False stops the copy.
using LineTaker = std::function<bool(std::string_view lines, std::int64_t records)>;

class RecordLineWriter {
 public:
  explicit RecordLineWriter(LineFormat format);

  // Appends the next field: `write(std::string& out)` appends the field's text, UTF-8, to
  // `out` (the line itself, which it must not change otherwise).
  template <typename Write>
  void AddField(Write&& write) {
    line_.AddField(std::forward<Write>(write));
  }
  // The next field, a text as it stands (UTF-8).
  void AddText(std::string_view text) {
    line_.AddField([text](std::string& out) { out += text; });
  }
  // The next field, a stored value read as a field of `kind` (field_text.h).
  void AddValue(FieldKind kind, const StoredValue& value, const TextSettings& settings) {
    line_.AddField(
        [&](std::string& out) { tableclip::AppendFieldText(kind, value, settings, out); });
  }

  // Ends the record: its line and the line end are appended to `out` (or added to
  // `lines`), and the writer is ready for the next record.
  void EndRecord(std::string& out) {
    out += line_.Line();
    out += kLineEnd;
    line_.Clear();
  }
  void EndRecord(LineList& lines) {
    lines.Add(line_.Line());
    line_.Clear();
  }

 private:
  DelimitedLine line_;
};

}  // namespace tableclip
