#include "platform/ui/qt_clipboard.h"

// The text reaches the clipboard as a QByteArray that Qt allocated: the copy's text
// grows inside such an array from the start (ByteArrayStorage, the clipboard's storage),
// so the line list writes the text straight into it, and taking it over costs nothing. A paste then
// hands out shares of that one array, so the X11 transfer of another program's paste keeps the text
// alive even when the clipboard is replaced while the transfer runs (a view that did not own the
// bytes would be freed under it).

#include <QByteArray>
#include <limits>
#include <memory>
#include <new>

#include "platform/base/errors.h"

namespace tableclip {
namespace {

// A text buffer's block as the bytes of a QByteArray, which grows with realloc as the
// buffer's own blocks do. The array's size is the buffer's capacity.
class ByteArrayStorage final : public TextStorage {
 public:
  char* Grow(std::size_t capacity) override {
    if (capacity >= static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) {
      throw std::bad_alloc();
    }
    const auto size = static_cast<qsizetype>(capacity);
    bytes_.reserve(size);  // exactly this much: the buffer has its own growth rule
    bytes_.resize(size);
    return bytes_.data();
  }

  char* Shrink(std::size_t size) noexcept override {
    bytes_.truncate(static_cast<qsizetype>(size));
    try {
      bytes_.squeeze();
    } catch (const std::bad_alloc&) {
      // The block stays as large as it was; the text in it is whole.
    }
    return bytes_.data();
  }

  // The array, holding the text's first `size` bytes alone; the storage is empty after.
  QByteArray Take(std::size_t size) {
    bytes_.truncate(static_cast<qsizetype>(size));
    return std::move(bytes_);
  }

 private:
  QByteArray bytes_;
};

// The clipboard's array for `text`, which grew in a ByteArrayStorage.
QByteArray Adopt(TextBuffer text) {
  TextBuffer::Taken taken = text.Release();
  return static_cast<ByteArrayStorage&>(*taken.storage).Take(taken.size);
}

}  // namespace

void QtClipboard::SetAsText(TextBuffer text) {
  try {
    if (dynamic_cast<const ByteArrayStorage*>(text.storage()) != nullptr) {
      display_.SetText(Adopt(std::move(text)));
    } else {
      // A text in the display system's own block (or one that grew elsewhere).
      display_.SetTextBuffer(std::move(text));
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(u"システムリソースが足りません");
  }
  if (!Taken()) {
    throw EClipboardException(u"クリップボード (選択の所有者になれません) を開けません");
  }
}

std::unique_ptr<TextStorage> QtClipboard::NewTextStorage() {
  if (std::unique_ptr<TextStorage> own = display_.NewTextStorage()) return own;
  return std::make_unique<ByteArrayStorage>();
}

void QtClipboard::CopyStarts() { display_.CopyStarts(); }

bool QtClipboard::Taken() const { return display_.ClipboardTaken(); }

}  // namespace tableclip
