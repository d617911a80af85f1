#include "record_text/utf.h"

#include <cstdint>
#include <cstring>

namespace tableclip {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Length of the sequence starting at `s` (Unicode table 3-7). A well-formed sequence sets
// `cp`; otherwise the length is that of the maximal ill-formed subsequence and `cp` is 0.
std::size_t SequenceLength(const unsigned char* s, std::size_t left, char32_t& cp) {
  const unsigned char b0 = s[0];
  cp = 0;
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && s[i] >= lo && s[i] <= hi;
  };
  std::size_t need;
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
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    f(cp);
  }
}

}  // namespace

void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  const std::size_t start = out.size();
  // UTF-16 never needs more code units than UTF-8 has bytes.
  out.resize(start + n);
  char16_t* d = out.data() + start;
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs dominate table text; take eight bytes at a time while they last.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) d[k] = s[i + k];
      d += 8;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = s[i];
    if (b < 0x80) {
      *d++ = b;
      ++i;
      continue;
    }
    char32_t cp;
    i += SequenceLength(s + i, n - i, cp);
    if (cp == 0) {
      *d++ = kReplacement;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      *d++ = char16_t(0xD800 + (cp >> 10));
      *d++ = char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      *d++ = char16_t(cp);
    }
  }
  out.resize(d - out.data());
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  AppendUtf8AsUtf16(utf8, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  // Sized exactly first: the text may be a whole copied table, too big to over-allocate.
  std::size_t size = 0;
  ForEachCodePoint(utf16, [&](char32_t cp) {
    size += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  });
  std::string out(size, '\0');
  char* d = out.data();
  ForEachCodePoint(utf16, [&](char32_t cp) {
    if (cp < 0x80) {
      *d++ = char(cp);
    } else if (cp < 0x800) {
      *d++ = char(0xC0 | (cp >> 6));
      *d++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *d++ = char(0xE0 | (cp >> 12));
      *d++ = char(0x80 | ((cp >> 6) & 0x3F));
      *d++ = char(0x80 | (cp & 0x3F));
    } else {
      *d++ = char(0xF0 | (cp >> 18));
      *d++ = char(0x80 | ((cp >> 12) & 0x3F));
      *d++ = char(0x80 | ((cp >> 6) & 0x3F));
      *d++ = char(0x80 | (cp & 0x3F));
    }
  });
  return out;
}

}  // namespace tableclip
