// tableclip-keeper: keeps a text that tableclip copied on the X clipboard after tableclip
// has ended, for as long as no other program takes the clipboard. Qt's clipboard does the
// serving (large pastes in chunks of our own size, platform/x11/chunked_pastes.h); this
// program only holds the text and stays alive.
//
// Handshake: the parent writes the whole text, UTF-8, to our standard input and ends it.
// Once the X server names this program the owner of CLIPBOARD, we write the single byte
// 'K' to standard output; end of file without it means we failed, and the clipboard was
// left as it was. We then leave the parent's session and drop our standard streams, so
// that no pipe or socket of the parent's stays open through us, and serve until another
// program takes the clipboard or the display closes.
//
// Exit status: 0 after serving; 1 when the text cannot be read or the clipboard cannot be
// taken (or the display breaks: Qt ends the program then).
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include "platform/x11/chunked_pastes.h"
#include "platform/x11/selection_owner.h"

namespace {

// The standard input, whole; nothing when it cannot be read. A text of hundreds of
// megabytes is held once: Qt serves it from this very buffer.
std::optional<QByteArray> ReadStandardInput() {
  QByteArray text;
  qsizetype size = 0;
  for (;;) {
    if (size == text.size()) text.resize(size ? size * 2 : 64 * 1024);
    const ssize_t n = read(STDIN_FILENO, text.data() + size, text.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    size += n;
  }
  text.truncate(size);
  text.squeeze();
  return text;
}

void DropStandardStreams() {
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  if (null > 2) close(null);
}

}  // namespace

int main(int argc, char** argv) {
  // A parent that went away must not end us through a signal.
  std::signal(SIGPIPE, SIG_IGN);
  close_range(3, ~0U, 0);  // whatever else the parent left open is not ours to hold

  const std::optional<QByteArray> text = ReadStandardInput();
  if (!text) {
    std::fprintf(stderr, "tableclip-keeper: cannot read the text\n");
    return 1;
  }
  // The X clipboard is what we keep, whatever platform the parent's environment names.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The one format the program itself offers: Qt derives the X targets from it.
  tableclip::ServeLargePastesInChunks();
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/plain"), *text);
  clipboard->setMimeData(data, QClipboard::Clipboard);
  // The server's answer, not Qt's belief that its request was granted.
  if (!tableclip::ClipboardOwnedHere().value_or(false)) {
    std::fprintf(stderr, "tableclip-keeper: cannot take the clipboard\n");
    return 1;
  }
  QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) QCoreApplication::quit();
  });

  setsid();  // fails only for a group leader, which a shell's job already is
  if (chdir("/") != 0) {
    // Not fatal: the directory merely stays in use.
  }
  const char owned = 'K';
  if (write(STDOUT_FILENO, &owned, 1) != 1) {
    // The parent gave up waiting; the text is served all the same.
  }
  DropStandardStreams();
  return app.exec();
}
