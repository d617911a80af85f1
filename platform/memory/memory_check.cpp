/*
 * Weighs a growing text and single large records against the room the allowance reports. Allow
 * keeps one reading and charges each growth to it until the text reaches next_reading_, while
 * Holds takes its own reading and shares only the atomic size_ with Allow. Both leave the sums to
 * Fits, and a shortage found by Allow ends in Refuse, which throws.
 */
#include "platform/memory/memory_check.h"

#include <string>

#include "platform/base/errors.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// Whether `a + b + c` bytes fit in `room`, without overflowing.
bool Fits(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t room) {
  if (room == MemoryRoom::kUnbounded) return true;
  return a <= room && b <= room - a && c <= room - a - b;
}

}  // namespace

std::size_t MemoryCheck::Allow(const Growth& growth) {
  if (!read_ || growth.new_size >= next_reading_) {
    room_ = allowance_.Room();
    read_ = true;
    // The baseline is the text before this growth, so the growth being asked for is charged too:
    // going from 0 to 10 MiB counts 10 MiB, and the next reading comes at 26 MiB.
    read_size_ = growth.size;
    read_capacity_ = growth.capacity;
    next_reading_ = growth.new_size + kCheckStep;
  }
  const std::uint64_t copy = growth.new_size;
  const bool fits =
      Fits(growth.new_capacity - read_capacity_, copy, kCheckStep, room_.address_space) &&
      Fits(growth.new_size - read_size_, copy, kCheckStep, room_.memory);
  if (!fits) Refuse(row_());
  size_.store(growth.new_size, std::memory_order_relaxed);
  return next_reading_;
}

bool MemoryCheck::Holds(std::size_t record_bytes) const noexcept {
  if (record_bytes < kCheckStep) return true;
  const MemoryRoom room = allowance_.Room();
  const std::uint64_t record = record_bytes;
  // Saturates instead of wrapping round: kUnbounded exceeds every bounded room, so an overflowing
  // product is refused.
  const std::uint64_t copies = record <= MemoryRoom::kUnbounded / kRecordCopies
                                   ? record * kRecordCopies
                                   : MemoryRoom::kUnbounded;
  const std::uint64_t size = size_.load(std::memory_order_relaxed);
  const std::uint64_t copy =
      record <= MemoryRoom::kUnbounded - size ? size + record : MemoryRoom::kUnbounded;
  return Fits(copies, copy, kCheckStep, room.address_space) &&
         Fits(copies, copy, kCheckStep, room.memory);
}

void MemoryCheck::Refuse(std::int64_t rec_no) const {
  std::u16string message =
      u"メモリが足りないため, コピーできません (" + Utf8ToUtf16(std::to_string(rec_no)) + u" 行目)";
  if (refusing_) refusing_();
  throw EOutOfMemory(std::move(message));
}

}  // namespace tableclip
