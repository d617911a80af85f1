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

// Before a record is taken: a huge one reads the room afresh and needs itself
// kRecordCopies times over, the text's copy with it and a step; a small one is left to
// the step.
TEST(MemoryCheckTest, HugeRecordNeedsRoomForItsCopiesBeforeItIsTaken) {
  constexpr std::uint64_t kNone = MemoryRoom::kUnbounded;
  constexpr std::size_t kCopies = MemoryCheck::kRecordCopies;
  const struct {
    const char* name;
    MemoryRoom room;
    std::size_t text;  // the text's size before the record
    std::size_t record;
    std::string outcome;
  } cases[] = {
      {"a small record reads nothing", {0, 0}, 0, kStep - 1, " / 0 readings"},
      {"a huge one fits its copies, the text's copy and a step",
       {kNone, kCopies * kStep + (kStep + 4 * kMiB) + kStep},
       4 * kMiB,
       kStep,
       " / 1 readings"},
      {"one byte less memory does not",
       {kNone, kCopies * kStep + (kStep + 4 * kMiB) + kStep - 1},
       4 * kMiB,
       kStep,
       "メモリが足りないため, コピーできません (42 行目) / 1 readings"},
      {"nor one byte less address space",
       {kCopies * 100 * kMiB + 100 * kMiB + kStep - 1, kNone},
       0,
       100 * kMiB,
       "メモリが足りないため, コピーできません (42 行目) / 1 readings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text's growth is allowed under no bound; the record's reading gets c.room.
    FakeAllowance allowance(c.text > 0 ? std::vector<MemoryRoom>{{kNone, kNone}, c.room}
                                       : std::vector<MemoryRoom>{c.room});
    MemoryCheck check(allowance, [] { return std::int64_t{42}; });
    if (c.text > 0) check.Allow({0, c.text, 0, c.text});
    const std::size_t before = allowance.readings;
    std::string outcome;
    try {
      check.BeforeRecord(c.record);
    } catch (const EOutOfMemory& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome + " / " + std::to_string(allowance.readings - before) + " readings",
              c.outcome);
  }
}

}  // namespace
}  // namespace tableclip
