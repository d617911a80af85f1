#include "record_text/text_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace tableclip {
namespace {

constexpr std::size_t kFirstCapacity = 256;

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    std::free(Start());
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

TextBuffer::~TextBuffer() { std::free(Start()); }

void* TextBuffer::Start() const { return data_ == nullptr ? nullptr : data_ - kHeaderRoom; }

void TextBuffer::Grow(std::size_t min_capacity) {
  const std::size_t capacity = std::max({min_capacity, capacity_ * 2, kFirstCapacity});
  void* grown = std::realloc(Start(), kHeaderRoom + capacity + 1);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown) + kHeaderRoom;
  capacity_ = capacity;
}

void TextBuffer::ShrinkToFit() {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    std::free(Start());
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  if (void* shrunk = std::realloc(Start(), kHeaderRoom + size_ + 1)) {
    data_ = static_cast<char*>(shrunk) + kHeaderRoom;
    capacity_ = size_;
  }
}

TextBuffer::Block TextBuffer::Release() noexcept {
  const Block block{Start(), size_};
  data_ = nullptr;
  size_ = capacity_ = 0;
  return block;
}

}  // namespace tableclip
