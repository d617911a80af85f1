#pragma once

// An owned, contiguous UTF-8 text that grows in place.
//
// Its storage comes from malloc and grows with realloc, which for large blocks moves the
// pages rather than their contents: a text of hundreds of megabytes is built without
// ever being held twice, and pages past its end are never touched. It is what the line
// list builds and what the clipboard takes over, so the text is written once.
//
// The block starts with kHeaderRoom bytes that the buffer never uses, and keeps one byte
// free after the text: a container that owns malloc blocks with its own header in front
// of the contents and a terminator behind them (the clipboard's byte array) can take the
// block over as it is, through Release.

#include <cstddef>
#include <string>
#include <string_view>

namespace tableclip {

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::string_view text) { Append(text); }
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  static constexpr std::size_t kHeaderRoom = 16;

  // The first byte; null while the buffer has never held any storage.
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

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

  // The storage, handed over: `block` came from malloc (null when the buffer never held
  // any), the text lies at block + kHeaderRoom, `size` bytes of it, and a byte behind it
  // is free. The caller frees the block. The buffer is empty afterwards.
  struct Block {
    void* block;
    std::size_t size;
  };
  Block Release() noexcept;

 private:
  void Grow(std::size_t min_capacity);
  // The block's start: kHeaderRoom bytes before the text.
  void* Start() const;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tableclip
