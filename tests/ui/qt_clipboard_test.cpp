#include "platform/ui/qt_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/errors.h"

namespace tableclip {
namespace {

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(QtClipboardTest, PlacesExactlyThePlainText) {
  const std::u16string cases[] = {
      u"1001\t\"Company 1\"\t仙台\r\n", u"a\r\nb\r\n", u"\r\n", u"", u"全角　スペース,\"q\"\r\n",
  };
  QtClipboard clipboard;
  for (const std::u16string& text : cases) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    QGuiApplication::clipboard()->setText(QStringLiteral("former content"));
    clipboard.SetAsText(TextBuffer(text));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_FALSE(data->hasHtml());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_EQ(data->text(), ToQString(text));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ToQString(text));
  }
}

TEST(QtClipboardTest, ServesTheMovedTextWithoutCopyingIt) {
  TextBuffer text(std::u16string(100000, u'x'));
  const char16_t* storage = text.data();
  QtClipboard().SetAsText(std::move(text));
  const QString served = QGuiApplication::clipboard()->mimeData()->text();
  EXPECT_EQ(served.size(), 100000);
  EXPECT_EQ(static_cast<const void*>(served.constData()), static_cast<const void*>(storage));
}

// The window system cannot be made to refuse the clipboard on demand.
class RefusedClipboard : public QtClipboard {
 protected:
  bool Taken() const override { return false; }
};

TEST(QtClipboardTest, RefusedClipboardThrowsWithReason) {
  RefusedClipboard clipboard;
  try {
    clipboard.SetAsText(TextBuffer(u"x\r\n"));
    FAIL() << "no exception";
  } catch (const EClipboardException& error) {
    EXPECT_EQ(error.Message(), u"クリップボード (選択の所有者になれません) を開けません");
  }
}

}  // namespace
}  // namespace tableclip
