#pragma once

// The hand-over of the copied text from tableclip to tableclip-keeper, over one socket
// (the keeper's standard input and output).
//
// tableclip writes a head of 28 bytes, then the text:
//   bytes 0-3    "TCK2"
//   bytes 4-7    the X window that owns CLIPBOARD for tableclip (the one the keeper may
//                take it from), 32 bits
//   bytes 8-15   the text's length in bytes, 64 bits
//   bytes 16-19  the text's CRC-32 (the one of zlib, gzip and PNG), 32 bits
//   bytes 20-23  the X server time the window owns CLIPBOARD from (0: not known), 32 bits
//   bytes 24-27  flags: bit 0, offer the text to the running clipboard manager
// all numbers little-endian; then exactly that many bytes of UTF-8. A head of 20 bytes
// that starts with "TCK1" is the first five fields alone (no time, no flags). The keeper
// takes CLIPBOARD with the window's time, so that a copy whose event came later, in
// whatever program, still wins over the text it keeps. The keeper answers
// with one byte (HandOverAnswer) once it has decided; an end of file without one means it
// failed before it could tell. A text that arrives short, or whose CRC-32 differs, is
// never served: the keeper ends and leaves the clipboard as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tableclip {

struct HandOverHead {
  std::uint32_t owner = 0;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t owned_since = 0;  // X server time; 0: the keeper takes CLIPBOARD at its own
  bool offer_to_manager = false;
};

// The head tableclip writes, and the shorter one a keeper still reads.
inline constexpr std::size_t kHandOverHeadBytes = 28;
inline constexpr std::size_t kShortHandOverHeadBytes = 20;

enum class HandOverAnswer : char {
  kTaken = 'K',    // the keeper owns the clipboard now, with the whole text
  kMoved = 'N',    // the clipboard was no longer the window's: left alone, as it should be
  kBadText = 'C',  // the text arrived whole but its CRC-32 differs
  kRefused = 'R',  // the X server did not give the keeper the clipboard
};

std::array<char, kHandOverHeadBytes> EncodeHandOverHead(const HandOverHead& head);

// How many bytes the head whose first four are at `magic` has: kHandOverHeadBytes for
// "TCK2", kShortHandOverHeadBytes for "TCK1", 0 for anything else.
std::size_t HandOverHeadBytes(const char* magic);

// The head in `bytes` (HandOverHeadBytes(bytes) of them, at least 4); nullopt when they do
// not start with "TCK2" or "TCK1".
std::optional<HandOverHead> DecodeHandOverHead(const char* bytes);

// The CRC-32 of `size` bytes at `data` continued from `crc` (0 for the first bytes):
// Crc32(Crc32(0, a), b) == Crc32(0, a + b). Crc32(0, "123456789") == 0xCBF43926.
std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size);

}  // namespace tableclip
