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
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

TextBuffer::~TextBuffer() { std::free(data_); }

void TextBuffer::Grow(std::size_t min_capacity) {
  const std::size_t capacity = std::max({min_capacity, capacity_ * 2, kFirstCapacity});
  void* grown = std::realloc(data_, capacity * sizeof(char16_t));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char16_t*>(grown);
  capacity_ = capacity;
}

void TextBuffer::ShrinkToFit() {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  if (void* shrunk = std::realloc(data_, size_ * sizeof(char16_t))) {
    data_ = static_cast<char16_t*>(shrunk);
    capacity_ = size_;
  }
}

}  // namespace tableclip
