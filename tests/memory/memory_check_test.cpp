#include "platform/memory/memory_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/errors.h"

namespace tableclip {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kStep = MemoryCheck::kCheckStep;

// Gives the rooms it was set up with, one per reading (the last one for ever after).
class FakeAllowance : public MemoryAllowance {
 public:
  explicit FakeAllowance(std::vector<MemoryRoom> rooms) : rooms_(std::move(rooms)) {}
  MemoryRoom Room() noexcept override {
    const MemoryRoom room = rooms_[std::min(readings, rooms_.size() - 1)];
    ++readings;
    return room;
  }
  std::size_t readings = 0;

 private:
  std::vector<MemoryRoom> rooms_;
};

using Growth = TextGrowthCheck::Growth;

// What the check makes of `growths`, one after another: the size each allowed up to, or
// the refusal's message, and the readings it took.
std::string Outcome(FakeAllowance& allowance, const std::vector<Growth>& growths) {
  std::int64_t row = 41;
  MemoryCheck check(allowance, [&row] { return ++row; });
  std::string text;
  for (const Growth& growth : growths) {
    try {
      text += std::to_string(check.Allow(growth) / kMiB) + " ";
    } catch (const EOutOfMemory& e) {
      text += e.what();
      break;
    }
  }
  return text + " / " + std::to_string(allowance.readings) + " readings";
}

TEST(MemoryCheckTest, RefusesATextThatWouldNotFitWithItsCopy) {
  constexpr std::uint64_t kNone = MemoryRoom::kUnbounded;
  const struct {
    const char* name;
    std::vector<MemoryRoom> rooms;
    std::vector<Growth> growths;
    std::string outcome;
  } cases[] = {
      {"unbounded",
       {{kNone, kNone}},
       {{0, 1, 0, 256}, {100 * kMiB, 101 * kMiB, 128 * kMiB, 256 * kMiB}},
       "16 117  / 2 readings"},
      {"text, its copy and a step fit the memory",
       {{kNone, 16 * kMiB + 20 * kMiB}},
       {{0, 10 * kMiB, 0, 10 * kMiB}},
       "26  / 1 readings"},
      {"one byte more does not",
       {{kNone, 16 * kMiB + 20 * kMiB}},
       {{0, 10 * kMiB + 1, 0, 10 * kMiB + 1}},
       "メモリが足りないため, コピーできません (42 行目) / 1 readings"},
      {"address space counts the whole block, memory only the text",
       {{16 * kMiB + 20 * kMiB, kNone}},
       {{0, 1 * kMiB, 0, 30 * kMiB}},
       "メモリが足りないため, コピーできません (42 行目) / 1 readings"},
      {"growth counts from the reading",
       {{kNone, kNone}, {kNone, 16 * kMiB + 21 * kMiB}},
       {{0, 1, 0, 256}, {16 * kMiB, 16 * kMiB + 1 * kMiB, 32 * kMiB, 32 * kMiB}},
       "16 33  / 2 readings"},
      {"no new reading within a step",
       {{kNone, kNone}, {0, 0}},
       {{0, 1, 0, 256}, {8 * kMiB, 9 * kMiB, 8 * kMiB, 16 * kMiB}},
       "16 16  / 1 readings"},
      {"the room read after a step has shrunk",
       {{kNone, kNone}, {kNone, 1 * kMiB}},
       {{0, 1, 0, 256}, {16 * kMiB, 16 * kMiB + 1, 32 * kMiB, 32 * kMiB}},
       "16 メモリが足りないため, コピーできません (42 行目) / 2 readings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAllowance allowance(c.rooms);
    EXPECT_EQ(Outcome(allowance, c.growths), c.outcome);
  }
  static_assert(kStep == 16 * kMiB, "the cases above are written for a 16 MiB step");
}

}  // namespace
}  // namespace tableclip
