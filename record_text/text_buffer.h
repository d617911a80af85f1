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
// storage of its own, given to the buffer when it is made, so that the text is written
// straight into it and handed over, through Release, without a copy.
//
// A buffer may be watched (WatchGrowth): its check is asked before the block grows and
// whenever the text passes the size the check last allowed, so that a text too large for
// the memory left is refused before the system fails it. The appends themselves cost the
// same as unwatched: the allowed size folds into the one comparison Extend makes anyway.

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

// Asked how far a watched text may grow.
class TextGrowthCheck {
 public:
  virtual ~TextGrowthCheck() = default;

  struct Growth {
    std::size_t size;          // the text's bytes now
    std::size_t new_size;      // its bytes after the append that asks
    std::size_t capacity;      // the block's bytes now
    std::size_t new_capacity;  // the block's bytes after it, the same when it does not grow
  };
  // Returns the size the text may reach before the check is asked again (more than
  // growth.new_size). Throws to refuse the growth; the text is then unchanged.
  virtual std::size_t Allow(const Growth& growth) = 0;
};

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::string_view text) { Append(text); }
  // An empty text that grows in `storage`, which is empty (null: a malloc block, made when
  // the text first needs one).
  explicit TextBuffer(std::unique_ptr<TextStorage> storage) noexcept
      : storage_(std::move(storage)) {}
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
  // std::bad_alloc when the memory cannot be had, or what the growth check throws; the
  // text is then unchanged.
  char* Extend(std::size_t n) {
    if (room_end_ - size_ < n) Grow(size_ + n);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  // Gives back the capacity beyond the text's end; when the system will not shrink the
  // block, the text keeps it. An empty text gives back all of its storage (and grows in a
  // malloc block after).
  void ShrinkToFit();

  // From now on `check` (null: none) is asked before the text grows, as the file's opening
  // says; it must outlive the buffer or be replaced first. A moved buffer takes the check
  // along; Release drops it.
  void WatchGrowth(TextGrowthCheck* check) noexcept {
    check_ = check;
    allowed_ = size_;
    room_end_ = check_ ? size_ : capacity_;
  }

  // The storage, handed over: the text is its first `size` bytes (`storage` is null when
  // the buffer never held any). The buffer is empty afterwards.
  struct Taken {
    std::unique_ptr<TextStorage> storage;
    std::size_t size;
  };
  Taken Release() noexcept;

 private:
  // Makes room for a text of `min_size` bytes: asks the check, grows the block.
  void Grow(std::size_t min_size);

  std::unique_ptr<TextStorage> storage_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  TextGrowthCheck* check_ = nullptr;
  std::size_t allowed_ = 0;  // what the check last allowed
  // Where Extend must stop and grow: the capacity, or the allowed size when it is less.
  std::size_t room_end_ = 0;
};

}  // namespace tableclip
