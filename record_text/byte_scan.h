#pragma once

// Scans of UTF-8 text for the bytes that matter to it, one byte at a time and, where the
// build has SSE2, sixteen at a time. Both forms are always compiled: the plain one is
// the reference that the fast one is tested against, and the one used without SSE2.

#include <cstddef>

namespace tableclip::byte_scan {

// The number of bytes before the first byte >= 0x80 of the `n` at `s` (n when none is).
std::size_t AsciiPrefixPlain(const unsigned char* s, std::size_t n);
std::size_t AsciiPrefixSse2(const unsigned char* s, std::size_t n);

// Whether any of the `n` bytes at `s` quotes a field: a byte 0x00-0x20, '"' or
// `delimiter` (ASCII). Bytes >= 0x80 never do.
bool HasQuoteTriggerPlain(const unsigned char* s, std::size_t n, unsigned char delimiter);
bool HasQuoteTriggerSse2(const unsigned char* s, std::size_t n, unsigned char delimiter);

// What of the quoting rule the `n` bytes at `s` hold: kTrigger when any byte quotes the
// field (as HasQuoteTrigger), and kQuote as well when one of them is '"'.
enum QuoteScan : unsigned { kNoTrigger = 0, kTrigger = 1, kQuote = 2 };
unsigned ScanQuotingPlain(const unsigned char* s, std::size_t n, unsigned char delimiter);
// Reads whole blocks of sixteen from `s`: the 15 bytes after the text must be readable
// too (they do not count). For a text that lives in a buffer kept with room behind it.
unsigned ScanQuotingPaddedSse2(const unsigned char* s, std::size_t n, unsigned char delimiter);
constexpr std::size_t kScanPadding = 15;

// The form the build uses.
inline std::size_t AsciiPrefix(const unsigned char* s, std::size_t n) {
#ifdef __SSE2__
  return AsciiPrefixSse2(s, n);
#else
  return AsciiPrefixPlain(s, n);
#endif
}
inline bool HasQuoteTrigger(const unsigned char* s, std::size_t n, unsigned char delimiter) {
#ifdef __SSE2__
  return HasQuoteTriggerSse2(s, n, delimiter);
#else
  return HasQuoteTriggerPlain(s, n, delimiter);
#endif
}

inline unsigned ScanQuotingPadded(const unsigned char* s, std::size_t n, unsigned char delimiter) {
#ifdef __SSE2__
  return ScanQuotingPaddedSse2(s, n, delimiter);
#else
  return ScanQuotingPlain(s, n, delimiter);
#endif
}

}  // namespace tableclip::byte_scan
