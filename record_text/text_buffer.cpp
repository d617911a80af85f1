/*
 * A buffer takes its storage from the current maker on its first growth, then asks that storage
 * for larger blocks and keeps the address it gets back. Resizing may move the block, so data_ is
 * replaced after each Grow or Shrink. Release and the moves leave their source with null data and
 * zero sizes, ready to be filled again.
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

std::unique_ptr<TextStorage> MakeMallocStorage() { return std::make_unique<MallocStorage>(); }

TextStorageMaker make_storage = &MakeMallocStorage;

}  // namespace

void SetTextStorageMaker(TextStorageMaker make) noexcept { make_storage = make; }

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : storage_(std::move(other.storage_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

TextBuffer::~TextBuffer() = default;

void TextBuffer::Grow(std::size_t min_capacity) {
  // Doubling keeps many small appends cheap, while a large request wins outright: at size 250 and
  // capacity 256, extending by 10 asks for 260 and gets 512, extending by 1000 gets 1250.
  const std::size_t capacity = std::max({min_capacity, capacity_ * 2, kFirstCapacity});
  if (!storage_) storage_ = make_storage();
  data_ = storage_->Grow(capacity);
  // Set only after the storage has returned, so a throw leaves the members describing the old
  // block.
  capacity_ = capacity;
}

void TextBuffer::ShrinkToFit() {
  if (size_ == capacity_) return;
  // Shrink needs a size above zero, so an empty buffer drops its storage instead.
  if (size_ == 0) {
    storage_.reset();
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  data_ = storage_->Shrink(size_);
  capacity_ = size_;
}

TextBuffer::Taken TextBuffer::Release() noexcept {
  Taken taken{std::move(storage_), size_};
  data_ = nullptr;
  size_ = capacity_ = 0;
  return taken;
}

}  // namespace tableclip
