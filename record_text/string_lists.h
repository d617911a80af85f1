#pragma once

// The two string lists a copy uses.
//
// Field list: entries joined into one delimited line. An entry is quoted when its scan
// meets a code unit of the trigger set {U+0000..U+0020, '"', delimiter}; code units above
// U+00FF never trigger. A quoted entry gets '"' before and after and every inner '"'
// doubled. U+0000 is kept and triggers quoting like the other control characters.
// A list holding exactly one empty entry gives "" (two quote characters); an empty
// list gives an empty line.
//   {a, b, c} TAB      -> a<TAB>b<TAB>c
//   {a b, x"y} comma   -> "a b","x""y"
//
// Line list: every line followed by CR LF, the last one included.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tableclip {

class FieldList {
 public:
  static constexpr char16_t kQuoteChar = u'"';

  void SetDelimiter(char16_t delimiter) { delimiter_ = delimiter; }
  char16_t Delimiter() const { return delimiter_; }
  char16_t QuoteChar() const { return kQuoteChar; }
  bool StrictDelimiter() const { return false; }

  int Count() const { return count_; }
  const std::u16string& operator[](int index) const { return entries_[index]; }

  // Empties the list; the entries' storage is kept for reuse.
  void Clear() { count_ = 0; }
  void Add(std::u16string_view text);
  // Appends an empty entry and returns it for the caller to fill; valid until the next
  // Add or AddEntry.
  std::u16string& AddEntry();

  // The delimited line of the entries; the reference is valid until the list changes.
  const std::u16string& DelimitedText();

 private:
  char16_t delimiter_ = u',';
  int count_ = 0;
  std::vector<std::u16string> entries_;
  std::u16string line_;
};

// Appends the delimited line of `entries` to `out` (the rule above).
void AppendDelimitedLine(const std::u16string* entries, int count, char16_t delimiter,
                         std::u16string& out);

class LineList {
 public:
  LineList();
  ~LineList();
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;

  int Count() const { return count_; }
  void Add(std::u16string_view line);

  // The joined text: sized first, then filled in one allocation.
  std::u16string Text() const;
  // The same text; the list's own storage is released block by block while it is
  // copied, so a large list never exists twice in memory. The list is empty afterwards.
  std::u16string TakeText();

 private:
  struct Block;
  void Append(std::u16string_view units);
  void Release();

  int count_ = 0;
  std::size_t size_ = 0;  // code units held, line breaks included
  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace tableclip
