#include "platform/ui/qt_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/errors.h"

namespace tableclip {
namespace {

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(QtClipboardTest, PlacesExactlyThePlainText) {
  const std::string cases[] = {
      "1001\t\"Company 1\"\t仙台\r\n", "a\r\nb\r\n", "\r\n", "", "全角　スペース,\"q\"\r\n",
  };
  QtClipboard clipboard;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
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

// The window system cannot be made to refuse the clipboard on demand.
class RefusedClipboard : public QtClipboard {
 protected:
  bool Taken() const override { return false; }
};

TEST(QtClipboardTest, RefusedClipboardThrowsWithReason) {
  RefusedClipboard clipboard;
  try {
    clipboard.SetAsText(TextBuffer("x\r\n"));
    FAIL() << "no exception";
  } catch (const EClipboardException& error) {
    EXPECT_EQ(error.Message(), u"クリップボード (選択の所有者になれません) を開けません");
  }
}

}  // namespace
}  // namespace tableclip
