#include "record_text/string_lists.h"

// The quoting rule stands in string_lists.h. The trigger set only holds code units up to
// U+00FF, so a delimiter above U+00FF triggers nothing; a list of exactly one empty entry
// gives "" so that the line is not mistaken for no entry at all.

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string>
#include <utility>

namespace tableclip {
namespace {

constexpr char16_t kQuote = FieldList::kQuoteChar;
constexpr std::u16string_view kLineBreak = u"\r\n";

bool NeedsQuotes(const std::u16string& entry, char16_t delimiter) {
  const char16_t* c = entry.data();
  const char16_t* const end = c + entry.size();
#ifdef __SSE2__
  // Eight code units at a time: a unit below U+0021 (compared signed, after moving the
  // range's origin), the quote or the delimiter.
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i below = _mm_set1_epi16(static_cast<short>(0x8000 + u'!'));
  const __m128i quote = _mm_set1_epi16(kQuote);
  const __m128i delim = _mm_set1_epi16(static_cast<short>(delimiter));
  for (; end - c >= 8; c += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    const __m128i hit = _mm_or_si128(
        _mm_cmplt_epi16(_mm_xor_si128(units, bias), below),
        _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, delim)));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; c != end; ++c) {
    if (*c <= u' ' || *c == kQuote || *c == delimiter) return true;
  }
  return false;
}

// The line is written either into a plain string or straight into a line list's text.
void Put(std::u16string& out, char16_t unit) { out += unit; }
void Put(std::u16string& out, std::u16string_view units) { out += units; }
void Put(TextBuffer& out, char16_t unit) { out.Append(unit); }
void Put(TextBuffer& out, std::u16string_view units) { out.Append(units); }

template <typename Out>
void AppendQuoted(std::u16string_view entry, Out& out) {
  Put(out, kQuote);
  for (std::size_t at = entry.find(kQuote); at != std::u16string_view::npos;
       at = entry.find(kQuote)) {
    Put(out, entry.substr(0, at + 1));
    Put(out, kQuote);
    entry.remove_prefix(at + 1);
  }
  Put(out, entry);
  Put(out, kQuote);
}

template <typename Out>
void AppendLine(const std::u16string* entries, int count, char16_t delimiter, Out& out) {
  if (count == 1 && entries[0].empty()) {
    Put(out, kQuote);
    Put(out, kQuote);
    return;
  }
  // A delimiter beyond U+00FF is outside the trigger set; U+0000 stands in for it since
  // it triggers anyway.
  const char16_t trigger = delimiter <= 0xFF ? delimiter : u'\0';
  for (int i = 0; i < count; ++i) {
    if (i > 0) Put(out, delimiter);
    const std::u16string& entry = entries[i];
    if (NeedsQuotes(entry, trigger)) {
      AppendQuoted(entry, out);
    } else {
      Put(out, entry);
    }
  }
}

}  // namespace

void AppendDelimitedLine(const std::u16string* entries, int count, char16_t delimiter,
                         std::u16string& out) {
  AppendLine(entries, count, delimiter, out);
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

void LineList::Add(std::u16string_view line) {
  char16_t* at = text_.Extend(line.size() + kLineBreak.size());
  std::char_traits<char16_t>::copy(at, line.data(), line.size());
  std::char_traits<char16_t>::copy(at + line.size(), kLineBreak.data(), kLineBreak.size());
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
