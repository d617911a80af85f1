// The sixteen-at-a-time scans against the plain ones and against the rule itself, on
// random texts of every length around the block size, with the byte that decides at
// every position.

#include "record_text/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tableclip::byte_scan {
namespace {

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// `text` followed by the room the padded scan reads, filled with bytes that would count
// if they were the text's: a quote, a space, a comma or a NUL, by `kind`.
std::string Padded(const std::string& text, int kind) {
  static constexpr char kFill[] = {'"', ' ', ',', '\0'};
  return text + std::string(kScanPadding, kFill[kind % 4]);
}

// Bytes that sit next to the edges of what the scans look for.
constexpr unsigned char kEdges[] = {0x00, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x21, 0x22,
                                    0x23, 0x2B, 0x2C, 0x2D, 0x7E, 0x7F, 0x80, 0x81,
                                    0xA0, 0xC2, 0xE3, 0xEF, 0xFE, 0xFF, 'a',  'Z'};

TEST(ByteScanTest, FastFormsAgreeWithPlainOnesOnRandomText) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> edge(0, std::size(kEdges) - 1), any(0, 255), safe('a', 'z'),
      coin(0, 3);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = static_cast<std::size_t>(round % 70);
    std::string text;
    // Mostly harmless bytes, so that a hit is often far into the text.
    for (std::size_t i = 0; i < length; ++i) {
      const int kind = coin(random);
      text += static_cast<char>(kind == 0                     ? kEdges[edge(random)]
                                : kind == 1 && round % 5 == 0 ? any(random)
                                                              : safe(random));
    }
    std::size_t prefix = 0;
    while (prefix < length && Bytes(text)[prefix] < 0x80) ++prefix;
    SCOPED_TRACE(::testing::Message() << "round " << round << " length " << length);
    EXPECT_EQ(AsciiPrefixPlain(Bytes(text), length), prefix);
    EXPECT_EQ(AsciiPrefixSse2(Bytes(text), length), prefix);
    for (const unsigned char delimiter : {'\t', ','}) {
      bool quote = false, quote_char = false;
      for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        quote = quote || b <= 0x20 || b == '"' || b == delimiter;
        quote_char = quote_char || b == '"';
      }
      EXPECT_EQ(HasQuoteTriggerPlain(Bytes(text), length, delimiter), quote);
      EXPECT_EQ(HasQuoteTriggerSse2(Bytes(text), length, delimiter), quote);
      const unsigned scan = (quote ? kTrigger : kNoTrigger) | (quote_char ? kQuote : 0u);
      EXPECT_EQ(ScanQuotingPlain(Bytes(text), length, delimiter), scan);
      EXPECT_EQ(ScanQuotingPaddedSse2(Bytes(Padded(text, coin(random))), length, delimiter), scan);
    }
  }
}

TEST(ByteScanTest, DecidingByteAtEveryPosition) {
  for (std::size_t length = 1; length <= 48; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const unsigned char b : kEdges) {
        std::string text(length, 'x');
        text[at] = static_cast<char>(b);
        SCOPED_TRACE(::testing::Message() << "byte " << int(b) << " at " << at << " of " << length);
        const std::size_t prefix = b >= 0x80 ? at : length;
        EXPECT_EQ(AsciiPrefixSse2(Bytes(text), length), prefix);
        EXPECT_EQ(AsciiPrefixPlain(Bytes(text), length), prefix);
        const bool quote = b <= 0x20 || b == '"' || b == ',';
        EXPECT_EQ(HasQuoteTriggerSse2(Bytes(text), length, ','), quote);
        EXPECT_EQ(HasQuoteTriggerPlain(Bytes(text), length, ','), quote);
        const unsigned scan = (quote ? kTrigger : kNoTrigger) | (b == '"' ? kQuote : 0u);
        EXPECT_EQ(ScanQuotingPlain(Bytes(text), length, ','), scan);
        for (const int padding : {0, 1, 2, 3}) {
          EXPECT_EQ(ScanQuotingPaddedSse2(Bytes(Padded(text, padding)), length, ','), scan)
              << "padding " << padding;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tableclip::byte_scan
