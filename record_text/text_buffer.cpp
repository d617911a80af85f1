/*
 * Handles the rarer steps of a growing text, while the inline Extend serves appends that fit below
 * room_end_. Grow asks the check, enlarges the block through its TextStorage and then sets
 * room_end_ anew. Moves and Release hand the storage on and zero the source's pointer and sizes,
 * so that it can start again in a new block.
 */
#include "record_text/text_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace tableclip {
namespace {

constexpr std::size_t kFirstCapacity = 256;

class MallocStorage final : public TextStorage {
 public:
  MallocStorage() = default;
  MallocStorage(const MallocStorage&) = delete;
  MallocStorage& operator=(const MallocStorage&) = delete;
  ~MallocStorage() override { std::free(block_); }

  char* Grow(std::size_t capacity) override {
    void* grown = std::realloc(block_, capacity);
    // A failed realloc leaves the old block allocated, so block_ must keep pointing to it.
    if (grown == nullptr) throw std::bad_alloc();
    block_ = static_cast<char*>(grown);
    return block_;
  }
  char* Shrink(std::size_t size) noexcept override {
    if (void* shrunk = std::realloc(block_, size)) block_ = static_cast<char*>(shrunk);
    return block_;
  }

 private:
  char* block_ = nullptr;
};

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : storage_(std::move(other.storage_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      check_(std::exchange(other.check_, nullptr)),
      allowed_(std::exchange(other.allowed_, 0)),
      room_end_(std::exchange(other.room_end_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    check_ = std::exchange(other.check_, nullptr);
    allowed_ = std::exchange(other.allowed_, 0);
    room_end_ = std::exchange(other.room_end_, 0);
  }
  return *this;
}

TextBuffer::~TextBuffer() = default;

void TextBuffer::Grow(std::size_t min_size) {
  // Doubling keeps repeated small appends cheap: from 256 bytes, a need of 300 gives 512 and a
  // need of 1000 gives 1000. A text that still fits keeps its capacity, and only the check is
  // asked.
  const std::size_t capacity =
      min_size <= capacity_ ? capacity_ : std::max({min_size, capacity_ * 2, kFirstCapacity});
  std::size_t allowed = allowed_;
  // Asked before any member changes, so a throw leaves the text intact. The result is raised to
  // min_size because Extend does not compare again after Grow.
  if (check_) allowed = std::max(check_->Allow({size_, min_size, capacity_, capacity}), min_size);
  if (capacity != capacity_) {
    if (!storage_) storage_ = std::make_unique<MallocStorage>();
    data_ = storage_->Grow(capacity);
    capacity_ = capacity;
  }
  allowed_ = allowed;
  room_end_ = check_ ? std::min(capacity_, allowed_) : capacity_;
}

void TextBuffer::ShrinkToFit() {
  if (size_ == capacity_) return;
  // Shrink needs a size above zero, so an empty text drops its storage instead.
  if (size_ == 0) {
    storage_.reset();
    data_ = nullptr;
    capacity_ = room_end_ = 0;
    return;
  }
  data_ = storage_->Shrink(size_);
  capacity_ = size_;
  // A watched text may have a limit below the new capacity, which must stay.
  room_end_ = std::min(room_end_, capacity_);
}

TextBuffer::Taken TextBuffer::Release() noexcept {
  Taken taken{std::move(storage_), size_};
  data_ = nullptr;
  size_ = capacity_ = allowed_ = room_end_ = 0;
  check_ = nullptr;
  return taken;
}

}  // namespace tableclip
