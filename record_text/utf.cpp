/*
 * Converts between UTF-8 and UTF-16 and replaces ill-formed UTF-8, appending to the caller's
 * string. Both readers of UTF-8 rely on SequenceLength, whose result is at least 1 even for bad
 * input, so their loops advance, and which marks bad input with code point 0. In the other
 * direction ForEachCodePoint decodes and PutCodePoint encodes.
 */
#include "record_text/utf.h"

#include "record_text/byte_scan.h"

namespace tableclip {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Length of the sequence starting at `s` (Unicode table 3-7). A well-formed sequence sets
// `cp`; otherwise the length is that of the maximal ill-formed subsequence and `cp` is 0.
std::size_t SequenceLength(const unsigned char* s, std::size_t left, char32_t& cp) {
  // Needs at least one byte left and a non-ASCII first byte: an ASCII byte would end in the last
  // branch and look ill-formed, so callers handle those first.
  const unsigned char b0 = s[0];
  cp = 0;
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && s[i] >= lo && s[i] <= hi;
  };
  std::size_t need;
  // These bounds apply to the second byte only. Narrowing them rejects overlong forms after E0 and
  // F0, surrogates after ED and values above U+10FFFF after F4.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (!cont(1, lo, hi)) return 1;
  value = (value << 6) | (s[1] & 0x3F);
  for (std::size_t i = 2; i < need; ++i) {
    // The bytes before i count as one ill-formed part, and the byte at i is read afresh: F0 9F 98
    // 41 returns 3, leaving 41 as a letter.
    if (!cont(i)) return i;
    value = (value << 6) | (s[i] & 0x3F);
  }
  cp = value;
  return need;
}

// Calls `f` with each code point of `utf16`, an unpaired surrogate read as U+FFFD.
template <typename F>
void ForEachCodePoint(std::u16string_view utf16, F f) {
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    f(cp);
  }
}

// Appends the UTF-8 form of the code point `cp`.
void PutCodePoint(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    const char bytes[] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                          char(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                          char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

void AppendValidUtf8(std::string_view bytes, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Well-formed stretches are appended whole; only an ill-formed part breaks one.
  std::size_t run = 0;
  std::size_t i = byte_scan::AsciiPrefix(s, n);
  while (i < n) {
    if (s[i] < 0x80) {
      i += byte_scan::AsciiPrefix(s + i, n - i);
      continue;
    }
    char32_t cp;
    const std::size_t length = SequenceLength(s + i, n - i, cp);
    if (cp == 0) {
      // Flushes the good bytes since run, then moves run past the bad part. For 61 62 FF 63, two
      // bytes and the replacement go out at i = 2, and run becomes 3.
      out.append(bytes.data() + run, i - run);
      out += kReplacementUtf8;
      run = i + length;
    }
    i += length;
  }
  // With nothing ill-formed, run is still 0 and this copies the whole input at once.
  out.append(bytes.data() + run, n - run);
}

void AppendUtf16AsUtf8(std::u16string_view utf16, std::string& out) {
  ForEachCodePoint(utf16, [&](char32_t cp) { PutCodePoint(cp, out); });
}

void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    char32_t cp = s[i];
    if (cp < 0x80) {
      ++i;
    } else {
      i += SequenceLength(s + i, n - i, cp);
      // A real NUL took the ASCII branch, so 0 here can only mean ill-formed input.
      if (cp == 0) cp = kReplacement;
    }
    if (cp >= 0x10000) {
      // The 20 bits left are split in halves: U+1F600 leaves F600, giving D83D and DE00.
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  AppendUtf8AsUtf16(utf8, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  AppendUtf16AsUtf8(utf16, out);
  return out;
}

}  // namespace tableclip
