#pragma once

// The two string lists a copy uses.
//
// Field list: entries joined into one delimited line. An entry is quoted when it holds a
// character of the trigger set {U+0000..U+0020, '"', delimiter}; no other character
// triggers (not U+00A0, not U+3000). A quoted entry gets '"' before and after and every
// inner '"' doubled. U+0000 is kept and triggers quoting like the other control characters.
// Text is UTF-8 and the trigger set is ASCII, so the scan is one of bytes: a byte >= 0x80
// is part of a character outside the set and never triggers.
// A list holding exactly one empty entry gives "" (two quote characters); an empty
// list gives an empty line.
//   {a, b, c} TAB      -> a<TAB>b<TAB>c
//   {a b, x"y} comma   -> "a b","x""y"
//
// Line list: every line followed by CR LF, the last one included. The lines are stored
// joined, in one buffer that grows in place, so that the text is the list's own storage
// and a million lines are neither a million strings nor copied once more at the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record_text/text_buffer.h"

namespace tableclip {

// What ends every line of a copy's text.
inline constexpr std::string_view kLineEnd = "\r\n";

class FieldList {
 public:
  // The quote character never changes, and delimiting is never strict: a space, like
  // every other character of the trigger set, quotes its entry.
  static constexpr char kQuoteChar = '"';

  // The delimiter, an ASCII character, ',' until set; TAB and ',' are the ones the copies
  // use.
  void SetDelimiter(char delimiter);
  char Delimiter() const { return delimiter_; }

  int Count() const { return count_; }
  // Entry `index`, 0 to Count() - 1, in the order of their adding.
  const std::string& operator[](int index) const { return entries_[index]; }
  // The Count() entries, one after another; valid until the next Add or AddEntry.
  const std::string* Entries() const { return entries_.data(); }

  // Empties the list; the entries' storage is kept for reuse.
  void Clear() { count_ = 0; }
  // Appends a copy of `text`, which may be one of the list's own entries.
  void Add(std::string_view text);
  // Appends an empty entry and returns it for the caller to fill; valid until the next
  // Add or AddEntry.
  std::string& AddEntry();

  // The delimited line of the entries; the reference is valid until the list changes.
  const std::string& DelimitedText();

 private:
  char delimiter_ = ',';
  int count_ = 0;
  std::vector<std::string> entries_;
  std::string line_;
};

// Appends the delimited line of `entries` to `out` (the rule above).
void AppendDelimitedLine(const std::string* entries, int count, char delimiter, std::string& out);

// One delimited line built field by field, each field's text written straight into the
// line and quoted there when it needs it: the line a FieldList of the same entries gives,
// without an entry of its own for every field. For the copies' hot loop.
//   line.Clear(); line.AddField([&](std::string& out) { out += "a b"; });
//   line.AddField(...) -> "a b" then TAB and the next field, quoted by the same rule
class DelimitedLine {
 public:
  // The delimiter, an ASCII character, ',' until set.
  void SetDelimiter(char delimiter);

  // Empties the line; its storage is kept for reuse.
  void Clear() {
    line_.clear();
    fields_ = 0;
  }
  // Appends the next field: `write(std::string& out)` appends the field's text to `out`
  // (the line itself, which must not be changed otherwise), and the text is then quoted
  // in place when it holds a trigger.
  template <typename Write>
  void AddField(Write&& write) {
    if (fields_++ > 0) line_ += delimiter_;
    const std::size_t start = line_.size();
    write(line_);
    QuoteFrom(start);
  }
  // The line of the fields added since Clear; valid until the line changes.
  std::string_view Line();

 private:
  // Quotes the field at line_[start..] when it needs it.
  void QuoteFrom(std::size_t start);
  void QuoteWithInnerQuotes(std::size_t start);
  // Gives the line's storage the room behind its text that the padded scan reads.
  void PadRoom();

  char delimiter_ = ',';
  int fields_ = 0;
  std::string line_;
  // The capacity whose every byte PadRoom wrote: storage grown since then is padded again.
  std::size_t padded_capacity_ = 0;
  std::string scratch_;  // a field whose quotes are doubled, on its way back into the line
};

class LineList {
 public:
  LineList() = default;
  // A list whose text grows in `storage` (TextBuffer's; null: a malloc block).
  explicit LineList(std::unique_ptr<TextStorage> storage) noexcept : text_(std::move(storage)) {}

  std::int64_t Count() const { return count_; }
  // Appends `line` followed by CR LF.
  void Add(std::string_view line);
  // Appends `lines`: `count` lines, each already followed by CR LF (a piece of a copy
  // made elsewhere). The one place where a copy's text grows by more than a line.
  void AddLines(std::string_view lines, std::int64_t count);
  // Adds the delimited line of `fields`, written straight into the list's text: the
  // same as Add(fields.DelimitedText()) without building the line on its own first.
  void AddDelimited(const FieldList& fields);

  // The joined text, a copy: "" for no lines, "a\r\nb\r\n" for the lines a and b.
  std::string Text() const { return std::string(text_.view()); }
  // The same text, handed over without a copy and no longer watched; the list is empty
  // afterwards.
  TextBuffer TakeText();
  // The list's text is watched by `check` from now on (TextBuffer::WatchGrowth).
  void WatchGrowth(TextGrowthCheck* check) noexcept { text_.WatchGrowth(check); }

 private:
  std::int64_t count_ = 0;
  // The lines are kept already joined: the list's storage is its text.
  TextBuffer text_;
};

}  // namespace tableclip
