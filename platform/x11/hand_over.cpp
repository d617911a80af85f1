/*
 * Turns the hand-over head into bytes and back, and computes the checksum it carries. The first
 * four bytes select the head's length, and decoding reads the remaining fields by that length.
 * Encoding and decoding only carry the checksum: comparing it with Crc32 over the text is left to
 * the caller.
 */
#include "platform/x11/hand_over.h"

#include <cstring>

namespace tableclip {
namespace {

constexpr char kMagic[4] = {'T', 'C', 'K', '2'};
constexpr char kShortMagic[4] = {'T', 'C', 'K', '1'};
constexpr std::uint32_t kOfferToManager = 1;

// Eight tables, so that eight bytes are folded in per step (about 2 GB/s): the text is
// checked twice at each hand-over, and it may be hundreds of megabytes.
struct Crc32Tables {
  std::uint32_t t[8][256];
  constexpr Crc32Tables() : t{} {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int n = 1; n < 8; ++n) {
      // t[n][i] is the effect of byte i followed by n zero bytes, so each table derives from the
      // one before.
      for (int i = 0; i < 256; ++i) t[n][i] = (t[n - 1][i] >> 8) ^ t[0][t[n - 1][i] & 0xff];
    }
  }
};
constexpr Crc32Tables kTables;

// Shifts rather than copies memory, so the host's byte order doesn't matter: 0x1234 in 4 bytes
// becomes 34 12 00 00.
void Put(char* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t Get(const char* at, int bytes) {
  std::uint64_t value = 0;
  // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the higher
  // bits.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(at[i]);
  return value;
}

}  // namespace

std::array<char, kHandOverHeadBytes> EncodeHandOverHead(const HandOverHead& head) {
  std::array<char, kHandOverHeadBytes> bytes{};
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  Put(bytes.data() + 4, head.owner, 4);
  Put(bytes.data() + 8, head.size, 8);
  Put(bytes.data() + 16, head.crc32, 4);
  Put(bytes.data() + 20, head.owned_since, 4);
  Put(bytes.data() + 24, head.offer_to_manager ? kOfferToManager : 0, 4);
  return bytes;
}

std::size_t HandOverHeadBytes(const char* magic) {
  if (std::memcmp(magic, kMagic, sizeof kMagic) == 0) return kHandOverHeadBytes;
  if (std::memcmp(magic, kShortMagic, sizeof kShortMagic) == 0) return kShortHandOverHeadBytes;
  return 0;
}

std::optional<HandOverHead> DecodeHandOverHead(const char* bytes) {
  const std::size_t size = HandOverHeadBytes(bytes);
  if (size == 0) return std::nullopt;
  HandOverHead head{static_cast<std::uint32_t>(Get(bytes + 4, 4)), Get(bytes + 8, 8),
                    static_cast<std::uint32_t>(Get(bytes + 16, 4))};
  // A short head ends at byte 20, so the two later fields keep their defaults, 0 and false.
  if (size == kHandOverHeadBytes) {
    head.owned_since = static_cast<std::uint32_t>(Get(bytes + 20, 4));
    head.offer_to_manager = (Get(bytes + 24, 4) & kOfferToManager) != 0;
  }
  return head;
}

std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  // Undoes the inversion that ended the previous call, which lets calls chain; a first crc of 0
  // becomes 0xFFFFFFFF.
  crc = ~crc;
  const auto& t = kTables.t;
  while (size >= 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    // The first byte has seven more after it in this step, hence t[7]; the last has none, hence
    // t[0].
    crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8, size -= 8;
  }
  while (size-- > 0) crc = t[0][(crc ^ *p++) & 0xff] ^ (crc >> 8);
  return ~crc;
}

}  // namespace tableclip
