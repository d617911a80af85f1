/*
 * Scans bytes for the first non-ASCII one and for those that make a field need quotes, in a plain
 * and an SSE2 form with equal results. The unpadded SSE2 scans take whole blocks of sixteen and
 * leave the remainder to the plain form. The padded one reads its last block beyond the text
 * instead and masks off the excess.
 */
#include "record_text/byte_scan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tableclip::byte_scan {

std::size_t AsciiPrefixPlain(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

bool HasQuoteTriggerPlain(const unsigned char* s, std::size_t n, unsigned char delimiter) {
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] <= ' ' || s[i] == '"' || s[i] == delimiter) return true;
  }
  return false;
}

unsigned ScanQuotingPlain(const unsigned char* s, std::size_t n, unsigned char delimiter) {
  unsigned found = kNoTrigger;
  for (std::size_t i = 0; i < n; ++i) {
    // A quote settles both flags, so the scan can stop; after another trigger it must go on, as a
    // quote may still follow.
    if (s[i] == '"') return kTrigger | kQuote;
    if (s[i] <= ' ' || s[i] == delimiter) found = kTrigger;
  }
  return found;
}

#ifdef __SSE2__

std::size_t AsciiPrefixSse2(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // The mask collects each byte's top bit, set exactly for bytes >= 0x80, and its lowest set bit
    // is the first such byte: i = 16 and high = 0b1000 give 19.
    if (const int high = _mm_movemask_epi8(bytes)) return i + __builtin_ctz(high);
  }
  return i + AsciiPrefixPlain(s + i, n - i);
}

bool HasQuoteTriggerSse2(const unsigned char* s, std::size_t n, unsigned char delimiter) {
  // A byte <= 0x20 is one that the unsigned minimum with 0x20 leaves unchanged.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // The minimum is unsigned; a signed comparison would take bytes >= 0x80 for negative and so
    // for triggers.
    const __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, delim)));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
  return HasQuoteTriggerPlain(s + i, n - i, delimiter);
}

unsigned ScanQuotingPaddedSse2(const unsigned char* s, std::size_t n, unsigned char delimiter) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter));
  unsigned triggers = 0, quotes = 0;
  // With n = 20 the second block starts at 16 and counts four bytes: (1u << 4) - 1 = 0xF. With n =
  // 0 nothing is read.
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // The bytes past the text are read but masked off.
    const unsigned counted = n - i >= 16 ? 0xFFFFu : (1u << (n - i)) - 1;
    const unsigned q = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    const unsigned t = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes), _mm_cmpeq_epi8(bytes, delim))));
    quotes |= q & counted;
    triggers |= t & counted;
    // Tested per block, so quotes can stay out of the trigger mask: finding one returns both flags
    // at once.
    if (quotes != 0) return kTrigger | kQuote;
  }
  return triggers != 0 ? kTrigger : kNoTrigger;
}

#else

// Without SSE2 the fast forms are the plain ones, so that the tests still compare.
std::size_t AsciiPrefixSse2(const unsigned char* s, std::size_t n) {
  return AsciiPrefixPlain(s, n);
}
bool HasQuoteTriggerSse2(const unsigned char* s, std::size_t n, unsigned char delimiter) {
  return HasQuoteTriggerPlain(s, n, delimiter);
}
unsigned ScanQuotingPaddedSse2(const unsigned char* s, std::size_t n, unsigned char delimiter) {
  // The plain form stops at n and leaves the padding unread.
  return ScanQuotingPlain(s, n, delimiter);
}

#endif

}  // namespace tableclip::byte_scan
