#pragma once

// An owned, contiguous UTF-8 text that grows in place.
//
// Its storage grows by resizing one block (realloc, or a container's own growth that
// reallocs), which for large blocks moves the pages rather than their contents: a text of
// hundreds of megabytes is built without ever being held twice, and pages past its end
// are never touched. It is what the line list builds and what the clipboard takes over,
// so the text is written once.
//
// Where the block lives is a TextStorage. The default one is a malloc block; a container
// that can only own blocks it allocated itself (the clipboard's byte array) provides a
// storage of its own through SetTextStorageMaker, so that the text is written straight
// into it and handed over, through Release, without a copy.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tableclip {

// One resizable block of bytes.
class TextStorage {
 public:
  virtual ~TextStorage() = default;

  // Makes the block at least `capacity` bytes long, keeping its contents, and returns
  // its first byte (the block may move). Throws std::bad_alloc when
  // the memory cannot be had; the block is then as it was.
  virtual char* Grow(std::size_t capacity) = 0;
  // Gives back the block beyond its first `size` bytes (more than none), and returns its
  // first byte; when the system will not shrink the block, it stays as it was.
  virtual char* Shrink(std::size_t size) noexcept = 0;
};

// Makes an empty storage; throws std::bad_alloc when it cannot.
using TextStorageMaker = std::unique_ptr<TextStorage> (*)();
// The storage that every buffer takes when it first needs one, from now on; until set, a
// malloc block. Set before any buffer is built, by the part that will take the texts over.
void SetTextStorageMaker(TextStorageMaker make) noexcept;

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::string_view text) { Append(text); }
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  // The first byte; null while the buffer has never held any storage.
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  // What holds the text; null while the buffer has never held any storage.
  const TextStorage* storage() const { return storage_.get(); }

  // Appends `bytes`, which must not lie inside this text (growing may move it). Throws
  // std::bad_alloc as Extend does.
  void Append(std::string_view bytes) {
    std::char_traits<char>::copy(Extend(bytes.size()), bytes.data(), bytes.size());
  }
  void Append(char byte) { *Extend(1) = byte; }

  // Adds `n` bytes, left for the caller to write, and returns the first. Throws
  // std::bad_alloc when the memory cannot be had; the text is then unchanged.
  char* Extend(std::size_t n) {
    if (capacity_ - size_ < n) Grow(size_ + n);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  // Gives back the capacity beyond the text's end; when the system will not shrink the
  // block, the text keeps it. An empty text gives back all of its storage.
  void ShrinkToFit();

  // The storage, handed over: the text is its first `size` bytes (`storage` is null when
  // the buffer never held any). The buffer is empty afterwards.
  struct Taken {
    std::unique_ptr<TextStorage> storage;
    std::size_t size;
  };
  Taken Release() noexcept;

 private:
  void Grow(std::size_t min_capacity);

  std::unique_ptr<TextStorage> storage_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tableclip
