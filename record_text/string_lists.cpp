#include "record_text/string_lists.h"

// The quoting rule stands in string_lists.h; a list of exactly one empty entry gives ""
// so that the line is not mistaken for no entry at all.

#include <cassert>
#include <string>
#include <utility>

#include "record_text/byte_scan.h"

namespace tableclip {
namespace {

constexpr char kQuote = FieldList::kQuoteChar;
constexpr std::string_view kLineBreak = "\r\n";

bool NeedsQuotes(const std::string& entry, char delimiter) {
  return byte_scan::HasQuoteTrigger(reinterpret_cast<const unsigned char*>(entry.data()),
                                    entry.size(), static_cast<unsigned char>(delimiter));
}

// The line is written either into a plain string or straight into a line list's text.
void Put(std::string& out, char byte) { out += byte; }
void Put(std::string& out, std::string_view bytes) { out += bytes; }
void Put(TextBuffer& out, char byte) { out.Append(byte); }
void Put(TextBuffer& out, std::string_view bytes) { out.Append(bytes); }

template <typename Out>
void AppendQuoted(std::string_view entry, Out& out) {
  Put(out, kQuote);
  for (std::size_t at = entry.find(kQuote); at != std::string_view::npos;
       at = entry.find(kQuote)) {
    Put(out, entry.substr(0, at + 1));
    Put(out, kQuote);
    entry.remove_prefix(at + 1);
  }
  Put(out, entry);
  Put(out, kQuote);
}

template <typename Out>
void AppendLine(const std::string* entries, int count, char delimiter, Out& out) {
  if (count == 1 && entries[0].empty()) {
    Put(out, kQuote);
    Put(out, kQuote);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (i > 0) Put(out, delimiter);
    const std::string& entry = entries[i];
    if (NeedsQuotes(entry, delimiter)) {
      AppendQuoted(entry, out);
    } else {
      Put(out, entry);
    }
  }
}

}  // namespace

void AppendDelimitedLine(const std::string* entries, int count, char delimiter,
                         std::string& out) {
  AppendLine(entries, count, delimiter, out);
}

void FieldList::SetDelimiter(char delimiter) {
  assert(static_cast<unsigned char>(delimiter) < 0x80);
  delimiter_ = delimiter;
}

void FieldList::Add(std::string_view text) {
  if (count_ == static_cast<int>(entries_.size())) {
    // Copied before the vector grows, in case `text` is one of the entries.
    entries_.emplace_back(text);
    ++count_;
    return;
  }
  entries_[count_++].assign(text);
}

std::string& FieldList::AddEntry() {
  if (count_ == static_cast<int>(entries_.size())) entries_.emplace_back();
  std::string& entry = entries_[count_++];
  entry.clear();
  return entry;
}

const std::string& FieldList::DelimitedText() {
  // Entries handed out by AddEntry may change behind the list's back, so the line is
  // rebuilt on every call; its buffer is reused.
  line_.clear();
  AppendDelimitedLine(entries_.data(), count_, delimiter_, line_);
  return line_;
}

void LineList::Add(std::string_view line) {
  char* at = text_.Extend(line.size() + kLineBreak.size());
  std::char_traits<char>::copy(at, line.data(), line.size());
  std::char_traits<char>::copy(at + line.size(), kLineBreak.data(), kLineBreak.size());
  ++count_;
}

void LineList::AddDelimited(const FieldList& fields) {
  AppendLine(fields.Entries(), fields.Count(), fields.Delimiter(), text_);
  text_.Append(kLineBreak);
  ++count_;
}

TextBuffer LineList::TakeText() {
  text_.ShrinkToFit();
  count_ = 0;
  return std::move(text_);
}

}  // namespace tableclip
