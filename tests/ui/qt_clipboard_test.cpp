/*
 * Checks what QtClipboard puts on the clipboard by reading it back through
 * QGuiApplication::clipboard(). SetAsText takes a TextBuffer, and the tests follow its bytes: the
 * same content under both plain-text names, served from the storage they were written in, and
 * still readable once replaced. The last test expects an EClipboardException when Taken() reports
 * false.
 */
#include "platform/ui/qt_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/base/errors.h"
#include "platform/display/qt_display_system.h"

namespace tableclip {
namespace {

const QString kTextPlain = QStringLiteral("text/plain");
const QString kTextPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");

TEST(QtClipboardTest, PlacesExactlyThePlainText) {
  const std::string cases[] = {
      "1001\t\"Company 1\"\t仙台\r\n", "a\r\nb\r\n", "\r\n", "", "全角　スペース,\"q\"\r\n",
  };
  QtDisplaySystem display;
  QtClipboard clipboard(display);
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Seeds other text so that each case, the empty one included, has to replace something; a call
    // that did nothing would fail the checks below.
    QGuiApplication::clipboard()->setText(QStringLiteral("former content"));
    clipboard.SetAsText(TextBuffer(text));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The one text, under the plain name and the one that names its encoding.
    EXPECT_EQ(data->formats(), (QStringList{kTextPlain, kTextPlainUtf8}));
    EXPECT_FALSE(data->hasHtml());
    EXPECT_FALSE(data->hasUrls());
    const QString expected = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    EXPECT_EQ(data->text(), expected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(data->data(kTextPlain).toStdString(), text);
    EXPECT_EQ(data->data(kTextPlainUtf8).toStdString(), text);
  }
}

TEST(QtClipboardTest, ServesTheMovedBytesWithoutCopyingThem) {
  QtDisplaySystem display;
  QtClipboard clipboard(display);
  TextBuffer text(clipboard.NewTextStorage());
  text.Append(std::string(100000, 'x'));
  // Noted before the move, since the moved-from buffer can no longer be relied on to tell where
  // the bytes lie.
  const char* storage = text.data();
  clipboard.SetAsText(std::move(text));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  for (const QString& format : {kTextPlain, kTextPlainUtf8}) {
    const QByteArray served = data->data(format);
    EXPECT_EQ(served.size(), 100000);
    // Compared as void pointers, so that addresses are tested and a failure doesn't print the
    // bytes as a string.
    EXPECT_EQ(static_cast<const void*>(served.constData()), static_cast<const void*>(storage));
  }
}

// A paste in progress holds the bytes it was served; replacing the clipboard meanwhile
// must not free them under it. Large enough that freed memory goes back to the system.
TEST(QtClipboardTest, ServedBytesOutliveTheClipboardsReplacement) {
  const std::string first(4 << 20, 'a');
  QtDisplaySystem display;
  QtClipboard clipboard(display);
  clipboard.SetAsText(TextBuffer(first));
  const QByteArray served = QGuiApplication::clipboard()->mimeData()->data(kTextPlainUtf8);
  clipboard.SetAsText(TextBuffer("second\r\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(kTextPlainUtf8), "second\r\n");
  // The size is settled first because the view below takes first.size() bytes from served,
  // whatever it holds.
  ASSERT_EQ(served.size(), static_cast<qsizetype>(first.size()));
  // A plain boolean keeps 4 MiB of text out of the failure message.
  EXPECT_TRUE(std::string_view(served.constData(), first.size()) == first);
}

// The window system cannot be made to refuse the clipboard on demand.
class RefusedClipboard : public QtClipboard {
 public:
  using QtClipboard::QtClipboard;

 protected:
  // Answering false makes SetAsText take its failure path even though the real clipboard is
  // available.
  bool Taken() const override { return false; }
};

TEST(QtClipboardTest, RefusedClipboardThrowsWithReason) {
  QtDisplaySystem display;
  RefusedClipboard clipboard(display);
  try {
    clipboard.SetAsText(TextBuffer("x\r\n"));
    // Reached only when SetAsText returns normally.
    FAIL() << "no exception";
  } catch (const EClipboardException& error) {
    EXPECT_EQ(error.Message(), u"クリップボード (選択の所有者になれません) を開けません");
  }
}

}  // namespace
}  // namespace tableclip
