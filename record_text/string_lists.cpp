#include "record_text/string_lists.h"

// Delimited line. The quote trigger set is {U+0000..U+0020, '"', delimiter}, and it only
// holds code units up to U+00FF: a delimiter above U+00FF is not part of it. An entry
// meeting any of these is written as '"' + entry with every '"' doubled + '"'. U+0000 is
// a trigger like the other control characters and is kept in the text. A list of exactly
// one empty entry gives "" so that the line is not mistaken for no entry at all.
//
// Line list. Lines are stored with their CR LF in blocks of code units, not one string
// each: a million short strings would cost their headers and the heap's overhead on top
// of the text. Blocks double from 4096 units up to 16M units (32 MiB) and come straight
// from mmap, so that releasing one returns its memory to the system at once and pages
// past a block's used part are never touched. Text() and TakeText() reserve the whole
// text first and copy block after block; TakeText() unmaps each block as soon as it is
// copied, so the list and its text are never both complete in memory.

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <new>

namespace tableclip {
namespace {

constexpr char16_t kQuote = FieldList::kQuoteChar;
constexpr std::u16string_view kLineBreak = u"\r\n";
constexpr std::size_t kFirstBlockUnits = 4096;
constexpr std::size_t kMaxBlockUnits = std::size_t{16} << 20;

bool NeedsQuotes(const std::u16string& entry, char16_t delimiter) {
  for (const char16_t c : entry) {
    if (c <= u' ' || c == kQuote || c == delimiter) return true;
  }
  return false;
}

void AppendQuoted(const std::u16string& entry, std::u16string& out) {
  out += kQuote;
  std::size_t from = 0;
  for (std::size_t at = entry.find(kQuote); at != std::u16string::npos;
       at = entry.find(kQuote, from)) {
    out.append(entry, from, at + 1 - from);
    out += kQuote;
    from = at + 1;
  }
  out.append(entry, from);
  out += kQuote;
}

}  // namespace

void AppendDelimitedLine(const std::u16string* entries, int count, char16_t delimiter,
                         std::u16string& out) {
  if (count == 1 && entries[0].empty()) {
    out += kQuote;
    out += kQuote;
    return;
  }
  // A delimiter beyond U+00FF is outside the trigger set; U+0000 stands in for it since
  // it triggers anyway.
  const char16_t trigger = delimiter <= 0xFF ? delimiter : u'\0';
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += delimiter;
    const std::u16string& entry = entries[i];
    if (NeedsQuotes(entry, trigger)) {
      AppendQuoted(entry, out);
    } else {
      out += entry;
    }
  }
}

void FieldList::Add(std::u16string_view text) {
  if (count_ == static_cast<int>(entries_.size())) {
    // Copied before the vector grows, in case `text` is one of the entries.
    entries_.emplace_back(text);
    ++count_;
    return;
  }
  entries_[count_++].assign(text);
}

std::u16string& FieldList::AddEntry() {
  if (count_ == static_cast<int>(entries_.size())) entries_.emplace_back();
  std::u16string& entry = entries_[count_++];
  entry.clear();
  return entry;
}

const std::u16string& FieldList::DelimitedText() {
  // Entries handed out by AddEntry may change behind the list's back, so the line is
  // rebuilt on every call; its buffer is reused.
  line_.clear();
  AppendDelimitedLine(entries_.data(), count_, delimiter_, line_);
  return line_;
}

struct LineList::Block {
  explicit Block(std::size_t units) : capacity(units) {
    void* p = mmap(nullptr, units * sizeof(char16_t), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<char16_t*>(p);
  }
  ~Block() { munmap(data, capacity * sizeof(char16_t)); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  char16_t* data;
  std::size_t capacity;
  std::size_t used = 0;
};

LineList::LineList() = default;
LineList::~LineList() = default;

void LineList::Add(std::u16string_view line) {
  Append(line);
  Append(kLineBreak);
  ++count_;
}

void LineList::Append(std::u16string_view units) {
  while (!units.empty()) {
    if (blocks_.empty() || blocks_.back()->used == blocks_.back()->capacity) {
      const std::size_t units_next = blocks_.empty()
                                         ? kFirstBlockUnits
                                         : std::min(blocks_.back()->capacity * 2, kMaxBlockUnits);
      blocks_.push_back(std::make_unique<Block>(units_next));
    }
    Block& block = *blocks_.back();
    const std::size_t n = std::min(units.size(), block.capacity - block.used);
    std::copy_n(units.data(), n, block.data + block.used);
    block.used += n;
    size_ += n;
    units.remove_prefix(n);
  }
}

std::u16string LineList::Text() const {
  std::u16string text;
  text.reserve(size_);
  for (const auto& block : blocks_) text.append(block->data, block->used);
  assert(text.size() == size_);
  return text;
}

std::u16string LineList::TakeText() {
  std::u16string text;
  // reserve, unlike resize, leaves the pages untouched until they are written.
  text.reserve(size_);
  for (auto& block : blocks_) {
    text.append(block->data, block->used);
    block.reset();
  }
  Release();
  return text;
}

void LineList::Release() {
  blocks_.clear();
  count_ = 0;
  size_ = 0;
}

}  // namespace tableclip
