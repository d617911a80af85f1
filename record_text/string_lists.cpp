#include "record_text/string_lists.h"

// The quoting rule stands in string_lists.h; a list of exactly one empty entry gives ""
// so that the line is not mistaken for no entry at all.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "record_text/byte_scan.h"

namespace tableclip {
namespace {

constexpr char kQuote = FieldList::kQuoteChar;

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
  for (std::size_t at = entry.find(kQuote); at != std::string_view::npos; at = entry.find(kQuote)) {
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

// Moves the `n` bytes at `s` to s + 1. Field texts are mostly a few dozen bytes: loads of
// both ends before the stores move them without a call to memmove.
void ShiftUpByOne(char* s, std::size_t n) {
  if (n > 32) {
    std::memmove(s + 1, s, n);
  } else if (n >= 16) {
    char a[16], b[16];
    std::memcpy(a, s, 16);
    std::memcpy(b, s + n - 16, 16);
    std::memcpy(s + 1, a, 16);
    std::memcpy(s + 1 + n - 16, b, 16);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(s + 1, &a, 8);
    std::memcpy(s + 1 + n - 8, &b, 8);
  } else {
    for (std::size_t i = n; i > 0; --i) s[i] = s[i - 1];
  }
}

}  // namespace

void AppendDelimitedLine(const std::string* entries, int count, char delimiter, std::string& out) {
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

void DelimitedLine::SetDelimiter(char delimiter) {
  assert(static_cast<unsigned char>(delimiter) < 0x80);
  delimiter_ = delimiter;
}

void DelimitedLine::QuoteFrom(std::size_t start) {
  if (line_.capacity() != padded_capacity_ ||
      line_.capacity() - line_.size() < byte_scan::kScanPadding) {
    PadRoom();
  }
  const std::size_t n = line_.size() - start;
  const unsigned found =
      byte_scan::ScanQuotingPadded(reinterpret_cast<const unsigned char*>(line_.data() + start), n,
                                   static_cast<unsigned char>(delimiter_));
  if (found == byte_scan::kNoTrigger) return;
  if (found & byte_scan::kQuote) {
    QuoteWithInnerQuotes(start);
    return;
  }
  // The common case, a field with a space or a control character but no quote: the text
  // moves up by one, between the two quotes.
  line_.push_back(kQuote);
  line_.push_back(kQuote);
  char* const field = line_.data() + start;
  ShiftUpByOne(field, n);
  field[0] = kQuote;
}

void DelimitedLine::PadRoom() {
  const std::size_t size = line_.size();
  line_.reserve(size + byte_scan::kScanPadding + 256);
  // Every byte of the storage written once, so that the scan never reads one that was not.
  line_.resize(line_.capacity());
  line_.resize(size);
  padded_capacity_ = line_.capacity();
}

void DelimitedLine::QuoteWithInnerQuotes(std::size_t start) {
  scratch_.assign(line_, start);
  line_.resize(start);
  AppendQuoted(scratch_, line_);
}

std::string_view DelimitedLine::Line() {
  if (fields_ == 1 && line_.empty()) line_.assign(2, kQuote);
  return line_;
}

void LineList::Add(std::string_view line) {
  char* at = text_.Extend(line.size() + kLineEnd.size());
  std::char_traits<char>::copy(at, line.data(), line.size());
  std::char_traits<char>::copy(at + line.size(), kLineEnd.data(), kLineEnd.size());
  ++count_;
}

void LineList::AddLines(std::string_view lines, std::int64_t count) {
  text_.Append(lines);
  count_ += count;
}

void LineList::AddDelimited(const FieldList& fields) {
  AppendLine(fields.Entries(), fields.Count(), fields.Delimiter(), text_);
  text_.Append(kLineEnd);
  ++count_;
}

TextBuffer LineList::TakeText() {
  text_.WatchGrowth(nullptr);
  text_.ShrinkToFit();
  count_ = 0;
  return std::move(text_);
}

}  // namespace tableclip
