#pragma once

// The hand-over of the copied text from tableclip to tableclip-keeper, over one socket
// (the keeper's standard input and output).
//
// tableclip writes a head of 20 bytes, then the text:
//   bytes 0-3    "TCK1"
//   bytes 4-7    the X window that owns CLIPBOARD for tableclip (the one the keeper may
//                take it from), 32 bits
//   bytes 8-15   the text's length in bytes, 64 bits
//   bytes 16-19  the text's CRC-32 (the one of zlib, gzip and PNG), 32 bits
// all numbers little-endian; then exactly that many bytes of UTF-8. The keeper answers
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
};

inline constexpr std::size_t kHandOverHeadBytes = 20;

enum class HandOverAnswer : char {
  kTaken = 'K',    // the keeper owns the clipboard now, with the whole text
  kMoved = 'N',    // the clipboard was no longer the window's: left alone, as it should be
  kBadText = 'C',  // the text arrived whole but its CRC-32 differs
  kRefused = 'R',  // the X server did not give the keeper the clipboard
};

std::array<char, kHandOverHeadBytes> EncodeHandOverHead(const HandOverHead& head);

// The head in `bytes` (kHandOverHeadBytes of them); nullopt when they do not start with
// "TCK1".
std::optional<HandOverHead> DecodeHandOverHead(const char* bytes);

// The CRC-32 of `size` bytes at `data` continued from `crc` (0 for the first bytes):
// Crc32(Crc32(0, a), b) == Crc32(0, a + b). Crc32(0, "123456789") == 0xCBF43926.
std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size);

}  // namespace tableclip
