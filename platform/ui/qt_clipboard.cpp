#include "platform/ui/qt_clipboard.h"

// The text reaches the clipboard as a QByteArray that owns the line list's own block: the
// buffer leaves room for the array's header in front of the text and a terminator behind
// it, and the array frees blocks with free(), as the buffer allocates them. A paste then
// hands out shares of that one array, so the X11 transfer of another program's paste
// keeps the text alive even when the clipboard is replaced while the transfer runs (a
// view that did not own the bytes would be freed under it).

#include <QArrayData>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>
#include <new>
#include <optional>

#include "platform/errors.h"
#include "platform/ui/chunked_pastes.h"
#include "platform/ui/selection_owner.h"
#include "platform/wayland/wayland_selection.h"

namespace tableclip {
namespace {

const QString kTextPlain = QStringLiteral("text/plain");
const QString kTextPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");

static_assert(sizeof(QArrayData) <= TextBuffer::kHeaderRoom &&
              alignof(QArrayData) <= TextBuffer::kHeaderRoom);

// The array owns the buffer's block from here on.
QByteArray Adopt(TextBuffer text) {
  const TextBuffer::Block taken = text.Release();
  if (taken.block == nullptr) return QByteArray();
  auto* header = ::new (taken.block) QTypedArrayData<char>;
  header->ref_.storeRelaxed(1);
  header->flags = {};
  header->alloc = static_cast<qsizetype>(taken.size);
  char* const bytes = static_cast<char*>(taken.block) + TextBuffer::kHeaderRoom;
  bytes[taken.size] = '\0';
  return QByteArray(QByteArray::DataPointer(header, bytes, static_cast<qsizetype>(taken.size)));
}

// Offers the text as plain text; the UTF-8 targets get the bytes themselves.
class TextMimeData : public QMimeData {
 public:
  explicit TextMimeData(QByteArray utf8) : utf8_(std::move(utf8)) {}

  QStringList formats() const override { return {kTextPlain, kTextPlainUtf8}; }
  bool hasFormat(const QString& mime_type) const override {
    return mime_type == kTextPlain || mime_type == kTextPlainUtf8;
  }

 protected:
  QVariant retrieveData(const QString& mime_type, QMetaType type) const override {
    if (!hasFormat(mime_type)) return {};
    if (type.id() != QMetaType::QString) return utf8_;
    // A platform whose clipboard holds UTF-16 asks for a string: converted once, kept.
    if (!utf16_) utf16_ = QString::fromUtf8(utf8_);
    return *utf16_;
  }

 private:
  const QByteArray utf8_;
  mutable std::optional<QString> utf16_;
};

}  // namespace

void QtClipboard::SetAsText(TextBuffer text) {
  if (WaylandSelection* selection = WaylandSelection::ForApplication()) {
    if (!selection->Offer(Adopt(std::move(text)))) {
      throw EClipboardException(u"クリップボード (選択の所有者になれません) を開けません");
    }
    return;
  }
  std::unique_ptr<QMimeData> data;
  try {
    data = std::make_unique<TextMimeData>(Adopt(std::move(text)));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(u"システムリソースが足りません");
  }
  ServeLargePastesInChunks();
  QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
  if (!Taken()) {
    throw EClipboardException(u"クリップボード (選択の所有者になれません) を開けません");
  }
}

bool QtClipboard::Taken() const {
  // On X11 the server is asked: Qt keeps believing it owns a selection the server refused.
  if (const std::optional<bool> owned = ClipboardOwnedHere()) return *owned;
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    return QGuiApplication::clipboard()->ownsClipboard();
  }
  return true;
}

}  // namespace tableclip
