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
    read_size_ = growth.size;
    read_capacity_ = growth.capacity;
    next_reading_ = growth.new_size + kCheckStep;
  }
  const std::uint64_t copy = growth.new_size;
  const bool fits =
      Fits(growth.new_capacity - read_capacity_, copy, kCheckStep, room_.address_space) &&
      Fits(growth.new_size - read_size_, copy, kCheckStep, room_.memory);
  if (!fits) {
    throw EOutOfMemory(u"メモリが足りないため, コピーできません (" +
                       Utf8ToUtf16(std::to_string(row_())) + u" 行目)");
  }
  return next_reading_;
}

}  // namespace tableclip
