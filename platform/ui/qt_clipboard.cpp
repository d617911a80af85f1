#include "platform/ui/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>
#include <new>
#include <optional>

#include "platform/errors.h"
#include "platform/ui/selection_owner.h"

namespace tableclip {
namespace {

const QString kTextPlain = QStringLiteral("text/plain");

// Owns the text and offers it in the one format, as a view rather than a copy.
class TextMimeData : public QMimeData {
 public:
  explicit TextMimeData(TextBuffer text) : text_(std::move(text)) {}

  QStringList formats() const override { return {kTextPlain}; }
  bool hasFormat(const QString& mime_type) const override { return mime_type == kTextPlain; }

 protected:
  QVariant retrieveData(const QString& mime_type, QMetaType type) const override {
    if (mime_type != kTextPlain) return {};
    const QByteArray utf8(text_.data(), static_cast<qsizetype>(text_.size()));
    if (type.id() == QMetaType::QByteArray) return utf8;
    return QString::fromUtf8(utf8);
  }

 private:
  TextBuffer text_;
};

}  // namespace

void QtClipboard::SetAsText(TextBuffer text) {
  std::unique_ptr<QMimeData> data;
  try {
    data = std::make_unique<TextMimeData>(std::move(text));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(u"システムリソースが足りません");
  }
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
