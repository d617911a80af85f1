// The head tableclip writes to its keeper, read back as the keeper reads it: every field,
// the time the window owns the clipboard from and the manager's flag among them, and the
// shorter head without them.
#include "platform/x11/hand_over.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace tableclip {
namespace {

TEST(HandOverHead, ReadsBackWhatIsWritten) {
  const struct {
    const char* name;
    HandOverHead head;
  } kCases[] = {
      {"every field", {0x0040'0006, 0x1'2345'6789, 0xCBF4'3926, 0x8000'0001, true}},
      {"no time, no manager", {7, 0, 0, 0, false}},
      {"largest numbers", {0xFFFF'FFFF, ~std::uint64_t{0}, 0xFFFF'FFFF, 0xFFFF'FFFF, false}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::array<char, kHandOverHeadBytes> bytes = EncodeHandOverHead(c.head);
    EXPECT_EQ(std::string(bytes.data(), 4), "TCK2");
    EXPECT_EQ(HandOverHeadBytes(bytes.data()), kHandOverHeadBytes);
    const std::optional<HandOverHead> read = DecodeHandOverHead(bytes.data());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->owner, c.head.owner);
    EXPECT_EQ(read->size, c.head.size);
    EXPECT_EQ(read->crc32, c.head.crc32);
    EXPECT_EQ(read->owned_since, c.head.owned_since);
    EXPECT_EQ(read->offer_to_manager, c.head.offer_to_manager);
  }
}

TEST(HandOverHead, ReadsTheShortHeadWithoutTimeOrManager) {
  std::array<char, kHandOverHeadBytes> bytes =
      EncodeHandOverHead({0x0040'0006, 36, 0xCBF4'3926, 0x1234, true});
  std::memcpy(bytes.data(), "TCK1", 4);
  // What follows the short head is the text, never read as a head.
  EXPECT_EQ(HandOverHeadBytes(bytes.data()), kShortHandOverHeadBytes);
  const std::optional<HandOverHead> read = DecodeHandOverHead(bytes.data());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->owner, 0x0040'0006u);
  EXPECT_EQ(read->size, 36u);
  EXPECT_EQ(read->crc32, 0xCBF4'3926u);
  EXPECT_EQ(read->owned_since, 0u);
  EXPECT_FALSE(read->offer_to_manager);
}

TEST(HandOverHead, RefusesOtherBytes) {
  for (const char* magic : {"TCK3", "tck2", "\0CK2", "XXXX"}) {
    SCOPED_TRACE(magic);
    std::array<char, kHandOverHeadBytes> bytes = EncodeHandOverHead({1, 2, 3, 4, true});
    std::memcpy(bytes.data(), magic, 4);
    EXPECT_EQ(HandOverHeadBytes(bytes.data()), 0u);
    EXPECT_FALSE(DecodeHandOverHead(bytes.data()));
  }
}

}  // namespace
}  // namespace tableclip
