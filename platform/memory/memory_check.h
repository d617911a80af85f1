#pragma once

// A copy's text held to the memory the process may still get: watching the line list's
// text (TextBuffer::WatchGrowth), it asks the allowance for the room when the text first
// grows and again after every kCheckStep of growth, and refuses, before the block grows,
// a text that would not fit:
//   address space: the block's growth since the reading, plus a whole copy of the text
//                  for the hand-over, plus one step;
//   memory:        the text's growth since the reading, plus the same copy and step.
// The copy is counted because the clipboard may need one while it serves the text (a
// converted paste, the hand-over to a keeper) even though it takes the text itself
// without one. The step lets everything else the walk allocates between two readings
// (cached rows, field texts) grow by as much again.
//
// A refusal throws EOutOfMemory "メモリが足りないため, コピーできません (N 行目)", N
// being the record the copy was adding.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/memory/memory_allowance.h"
#include "record_text/text_buffer.h"

namespace tableclip {

class MemoryCheck final : public TextGrowthCheck {
 public:
  static constexpr std::size_t kCheckStep = std::size_t{16} << 20;

  // `row()` gives the number of the record being added, asked only for a refusal.
  MemoryCheck(MemoryAllowance& allowance, std::function<std::int64_t()> row)
      : allowance_(allowance), row_(std::move(row)) {}

  std::size_t Allow(const Growth& growth) override;

 private:
  MemoryAllowance& allowance_;
  std::function<std::int64_t()> row_;
  bool read_ = false;
  MemoryRoom room_;
  std::size_t read_size_ = 0;      // the text's size at the reading
  std::size_t read_capacity_ = 0;  // its block's size then
  std::size_t next_reading_ = 0;   // the size from which the room is read again
};

}  // namespace tableclip
