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
// A record is more than its line: while it is taken, its reader holds its values (a row
// cache, a result, a piece's buffers), and taking it makes its line, its part of the text
// and, on the copy in pieces, its piece. So before a record of kCheckStep bytes or more is
// taken (Holds, BeforeRecord), the room is read afresh, what the reader already holds
// being counted in it, and the record must fit kRecordCopies times over besides the
// text's copy, the record included, and a step. Holds may be asked on any thread.
//
// A refusal throws EOutOfMemory "メモリが足りないため, コピーできません (N 行目)", N
// being the record the copy was adding.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/memory/memory_allowance.h"
#include "record_text/record_lines.h"
#include "record_text/text_buffer.h"

namespace tableclip {

class MemoryCheck final : public TextGrowthCheck, public RecordRoom {
 public:
  static constexpr std::size_t kCheckStep = std::size_t{16} << 20;
  // What taking a huge record allocates beyond what its reader holds of it, in record
  // sizes: its line, the text's growth, and a piece or a field text; the peak was measured
  // at 2.9 times the record past what the reader held, on a table file and a server alike.
  static constexpr std::size_t kRecordCopies = 3;

  // `row()` gives the number of the record being added, asked only for a refusal;
  // `refusing()`, when given, is called just before a refusal is thrown, on the copy's
  // thread, and must not throw.
  MemoryCheck(MemoryAllowance& allowance, std::function<std::int64_t()> row,
              std::function<void()> refusing = {})
      : allowance_(allowance), row_(std::move(row)), refusing_(std::move(refusing)) {}

  std::size_t Allow(const Growth& growth) override;
  bool Holds(std::size_t record_bytes) const noexcept override;
  // The record being added (row()) is refused.
  [[noreturn]] void Refuse(std::int64_t rec_no) const override;
  // Before the walk takes the current record, whose values the reader holds in
  // `record_bytes`: refuses it, naming row(), when the room does not hold it.
  void BeforeRecord(std::size_t record_bytes) {
    if (!Holds(record_bytes)) Refuse(row_());
  }

 private:
  MemoryAllowance& allowance_;
  std::function<std::int64_t()> row_;
  std::function<void()> refusing_;
  bool read_ = false;
  MemoryRoom room_;
  std::size_t read_size_ = 0;      // the text's size at the reading
  std::size_t read_capacity_ = 0;  // its block's size then
  std::size_t next_reading_ = 0;   // the size from which the room is read again
  // The text's size as the last growth allowed made it, for Holds on any thread.
  std::atomic<std::size_t> size_{0};
};

}  // namespace tableclip
