#include "record_text/utf.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

#ifdef __SSE2__
// Widens the 16 bytes at `s` into `d`; returns a mask of the bytes that are not ASCII.
inline unsigned Widen16(const unsigned char* s, char16_t* d) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(bytes, zero));
  return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

// As Widen16 for 8 bytes.
inline unsigned Widen8(const unsigned char* s, char16_t* d) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(bytes)) & 0xFF;
}
#endif

// Widens the ASCII bytes at the start of `s`, up to a non-ASCII byte or the end, into
// `d`, which has room for `n` units; units past the ASCII ones may be overwritten too.
// Returns how many bytes were ASCII.
inline std::size_t WidenAsciiPrefix(const unsigned char* s, std::size_t n, char16_t* d) {
  std::size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    if (const unsigned high = Widen16(s + i, d + i)) return i + __builtin_ctz(high);
  }
  if (i == n) return n;
  // The last 16 (or 8) bytes again, overlapping what is done: bytes and units are in step
  // here, so the overlap rewrites the same units.
  if (n >= 16) {
    if (const unsigned high = Widen16(s + n - 16, d + n - 16)) return n - 16 + __builtin_ctz(high);
    return n;
  }
  if (n >= 8) {
    if (const unsigned high = Widen8(s, d)) return __builtin_ctz(high);
    if (const unsigned high = Widen8(s + n - 8, d + n - 8)) return n - 8 + __builtin_ctz(high);
    return n;
  }
#else
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ull) break;
    for (int k = 0; k < 8; ++k) d[i + k] = s[i + k];
  }
#endif
  for (; i < n && s[i] < 0x80; ++i) d[i] = s[i];
  return i;
}

}  // namespace

void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  const std::size_t start = out.size();
  // UTF-16 never needs more code units than UTF-8 has bytes: one resize, and a second
  // one only to give back what multi-byte sequences did not use.
  out.resize(start + n);
  char16_t* const base = out.data() + start;
  // Bytes and units stay in step while the text is ASCII, the common case.
  std::size_t i = WidenAsciiPrefix(s, n, base);
  if (i == n) return;
  char16_t* d = base + i;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      const std::size_t ascii = WidenAsciiPrefix(s + i, n - i, d);
      i += ascii;
      d += ascii;
      continue;
    }
    // Three-byte sequences other than the E0 and ED leads, whose second byte has a
    // narrower range: all of the BMP's CJK text.
    if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
        (s[i + 2] & 0xC0) == 0x80) {
      *d++ = static_cast<char16_t>((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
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
  out.resize(static_cast<std::size_t>(d - out.data()));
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
