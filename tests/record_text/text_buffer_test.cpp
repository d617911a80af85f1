#include "record_text/text_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tableclip {
namespace {

// Records what it is asked, allows `step` bytes beyond each new size, and refuses a text
// past `refuse_from` bytes.
class RecordingCheck : public TextGrowthCheck {
 public:
  RecordingCheck(std::size_t step, std::size_t refuse_from) : step_(step), refuse_(refuse_from) {}
  std::size_t Allow(const Growth& growth) override {
    asked.push_back(growth);
    if (growth.new_size > refuse_) throw std::runtime_error("refused");
    return growth.new_size + step_;
  }
  std::vector<Growth> asked;

 private:
  std::size_t step_;
  std::size_t refuse_;
};

std::string Asked(const std::vector<TextGrowthCheck::Growth>& asked) {
  std::string text;
  for (const auto& g : asked) {
    text += std::to_string(g.size) + "->" + std::to_string(g.new_size) + " in " +
            std::to_string(g.capacity) + "->" + std::to_string(g.new_capacity) + "; ";
  }
  return text;
}

TEST(TextBufferTest, CheckIsAskedBeforeEachGrowthAndAtEachAllowedSize) {
  RecordingCheck check(/*step=*/100, /*refuse_from=*/1000);
  TextBuffer text;
  text.WatchGrowth(&check);
  for (int i = 0; i < 60; ++i) text.Append("0123456789");  // 600 bytes, 10 at a time

  // Asked at the first byte, whenever the text passed what was allowed (100 beyond the
  // size asked about), and whenever the block grew.
  EXPECT_EQ(Asked(check.asked),
            "0->10 in 0->256; 110->120 in 256->256; 220->230 in 256->256; "
            "250->260 in 256->512; 360->370 in 512->512; 470->480 in 512->512; "
            "510->520 in 512->1024; ");
  EXPECT_EQ(text.size(), 600u);
}

TEST(TextBufferTest, RefusedGrowthLeavesTheTextAsItWas) {
  RecordingCheck check(/*step=*/1, /*refuse_from=*/300);
  TextBuffer text("abc");
  text.WatchGrowth(&check);
  const std::string big(400, 'x');

  EXPECT_THROW(text.Append(big), std::runtime_error);

  EXPECT_EQ(text.view(), "abc");
  text.Append("d");  // a growth the check allows still works
  EXPECT_EQ(text.view(), "abcd");
}

TEST(TextBufferTest, ReleaseAndUnwatchStopTheAsking) {
  RecordingCheck check(/*step=*/1, /*refuse_from=*/0);
  TextBuffer text;
  text.WatchGrowth(&check);
  text.WatchGrowth(nullptr);
  text.Append("not refused");
  TextBuffer moved(std::move(text));
  moved.WatchGrowth(&check);
  moved.Release();
  moved.Append("nor this");

  EXPECT_EQ(moved.view(), "nor this");
  EXPECT_TRUE(check.asked.empty());
}

}  // namespace
}  // namespace tableclip
