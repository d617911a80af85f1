/*
 * Places a copied text on Qt's clipboard as one data object that answers from a single byte array.
 * SetText wraps the bytes and hands the object over; Qt then calls its hasFormat and retrieveData
 * when the text is asked for, possibly long after SetText returned.
 */
#include "platform/display/qt_display_system.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/display/qt_platform.h"

namespace tableclip {
namespace {

const QString kTextPlain = QStringLiteral("text/plain");
const QString kTextPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");

// Offers the text as plain text; the UTF-8 targets get the bytes themselves.
class Utf8TextData : public QMimeData {
 public:
  explicit Utf8TextData(QByteArray utf8) : utf8_(std::move(utf8)) {}

  QStringList formats() const override { return {kTextPlain, kTextPlainUtf8}; }
  bool hasFormat(const QString& mime_type) const override {
    return mime_type == kTextPlain || mime_type == kTextPlainUtf8;
  }

 protected:
  QVariant retrieveData(const QString& mime_type, QMetaType type) const override {
    if (!hasFormat(mime_type)) return {};
    // Any type but QString gets the byte array, whose buffer Qt shares rather than copies.
    if (type.id() != QMetaType::QString) return utf8_;
    // A platform whose clipboard holds UTF-16 asks for a string: converted once, kept.
    if (!utf16_) utf16_ = QString::fromUtf8(utf8_);
    return *utf16_;
  }

 private:
  const QByteArray utf8_;
  // Mutable because retrieveData is const; an unset value means not converted yet, which an empty
  // string could not tell from an empty text.
  mutable std::optional<QString> utf16_;
};

}  // namespace

std::unique_ptr<QMimeData> TextMimeData(QByteArray utf8) {
  return std::make_unique<Utf8TextData>(std::move(utf8));
}

void QtDisplaySystem::SetText(QByteArray utf8) {
  // The clipboard takes ownership of the data object, hence release().
  QGuiApplication::clipboard()->setMimeData(TextMimeData(std::move(utf8)).release(),
                                            QClipboard::Clipboard);
}

bool QtDisplaySystem::ClipboardTaken() const {
  if (RunningQtPlatform() == QtPlatform::kWayland) {
    return QGuiApplication::clipboard()->ownsClipboard();
  }
  return true;
}

}  // namespace tableclip
