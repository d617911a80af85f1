#pragma once

// An owned, contiguous UTF-16 text that grows in place.
//
// Its storage comes from malloc and grows with realloc, which for large blocks moves the
// pages rather than their contents: a text of hundreds of megabytes is built without
// ever being held twice, and pages past its end are never touched. It is what the line
// list builds and what the clipboard takes over, so the text is written once.

#include <cstddef>
#include <string>
#include <string_view>

namespace tableclip {

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::u16string_view text) { Append(text); }
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  // The first unit; null while the buffer has never held any storage.
  const char16_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::u16string_view view() const { return {data_, size_}; }

  // Appends `units`, which must not lie inside this text (growing may move it). Throws
  // std::bad_alloc as Extend does.
  void Append(std::u16string_view units) {
    std::char_traits<char16_t>::copy(Extend(units.size()), units.data(), units.size());
  }
  void Append(char16_t unit) { *Extend(1) = unit; }

  // Adds `n` units, left for the caller to write, and returns the first. Throws
  // std::bad_alloc when the memory cannot be had; the text is then unchanged.
  char16_t* Extend(std::size_t n) {
    if (capacity_ - size_ < n) Grow(size_ + n);
    char16_t* at = data_ + size_;
    size_ += n;
    return at;
  }
  // Gives back the capacity beyond the text's end; when the system will not shrink the
  // block, the text keeps it. An empty text gives back all of its storage.
  void ShrinkToFit();

 private:
  void Grow(std::size_t min_capacity);

  char16_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tableclip
