// tableclip-keeper: keeps a text that tableclip copied on the X clipboard after tableclip
// has ended, for as long as no other program takes the clipboard. Qt's clipboard does the
// serving (large pastes in chunks of our own size, platform/x11/chunked_pastes.h); this
// program only holds the text and stays alive.
//
// Handshake (platform/x11/hand_over.h): the parent writes a head (the window that owns
// the clipboard for it, the text's length and CRC-32), then the text, UTF-8. Only with
// every byte, and a CRC-32 that matches, do we take the clipboard, and only while it is
// still that window's: under a grab of the X server, so that no other program can take it
// between our look and our taking. We then answer with one byte (HandOverAnswer), leave
// the parent's session, drop our standard streams, so that no pipe or socket of the
// parent's stays open through us, and serve until another program takes the clipboard or
// the display closes. A text that arrives short (the parent died on the way) is told on
// stderr, which is still the parent's then: nobody else could tell it.
//
// Nothing of the text is left behind: no core file, no session bus started
// (platform/os/no_trace.h); a display that breaks ends us quietly, never by abort().
//
// A head whose length is more than the process may still hold (platform/memory/) is
// refused before anything is held, as a copy that would not fit is: a length read off a
// pipe is not trusted with the allocation.
//
// Exit status: 0 after serving, and when another program had taken the clipboard from
// the window; 1 when the text cannot be read whole or would not fit, the window is gone (its
// program was killed), the clipboard cannot be taken, or the display breaks.
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "keeper/wayland_keeping.h"
#include "platform/memory/memory_allowance.h"
#include "platform/memory/memory_check.h"
#include "platform/os/no_trace.h"
#include "platform/x11/chunked_pastes.h"
#include "platform/x11/hand_over.h"
#include "platform/x11/selection_owner.h"

namespace {

using tableclip::HandOverAnswer;
using tableclip::HandOverHead;

// Whether a text of `size` bytes, held once, fits in what the process may still get, with
// the room a copy leaves for everything else (the chunks of the pastes, Qt's own).
bool Fits(std::uint64_t size) {
  constexpr std::uint64_t kMargin = tableclip::MemoryCheck::kCheckStep;
  // No QByteArray is that long, whatever the system's figures say.
  if (size > std::uint64_t{std::numeric_limits<qsizetype>::max() / 2}) return false;
  const tableclip::MemoryRoom room = tableclip::SystemMemoryAllowance().Room();
  const auto within = [&](std::uint64_t left) {
    return left == tableclip::MemoryRoom::kUnbounded || (left >= kMargin && size <= left - kMargin);
  };
  return within(room.address_space) && within(room.memory);
}

// How much of `size` bytes arrived into `into`.
std::size_t ReadUpTo(char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(STDIN_FILENO, into + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void Answer(HandOverAnswer answer) {
  const char byte = static_cast<char>(answer);
  if (write(STDOUT_FILENO, &byte, 1) != 1) {
    // The parent gave up waiting; nothing else to tell it.
  }
}

// The head and the whole text, checked; nothing (and the reason on stderr, or the
// answer to the parent) when they did not arrive whole and right.
std::optional<std::pair<HandOverHead, QByteArray>> ReadHandOver() {
  char bytes[tableclip::kHandOverHeadBytes];
  const std::size_t got = ReadUpTo(bytes, sizeof bytes);
  const std::optional<HandOverHead> head =
      got == sizeof bytes ? tableclip::DecodeHandOverHead(bytes) : std::nullopt;
  if (!head) {
    std::fprintf(stderr, "tableclip: クリップボードの内容を引き継げませんでした (%s)\n",
                 got == sizeof bytes ? "受け取った形式が違います" : "何も届きませんでした");
    return std::nullopt;
  }
  if (!Fits(head->size)) {
    std::fprintf(stderr,
                 "tableclip: クリップボードの内容を引き継げませんでした "
                 "(%llu バイトを置くメモリが足りません)\n",
                 static_cast<unsigned long long>(head->size));
    return std::nullopt;
  }
  // Held once, at its final size: Qt serves it from this very buffer.
  QByteArray text(static_cast<qsizetype>(head->size), Qt::Uninitialized);
  // Read and checked in pieces, so that the check ends with the transfer.
  constexpr std::size_t kPiece = 1 << 20;
  std::uint32_t crc = 0;
  std::size_t size = 0;
  while (size < head->size) {
    const std::size_t want = std::min<std::size_t>(kPiece, head->size - size);
    const std::size_t n = ReadUpTo(text.data() + size, want);
    crc = tableclip::Crc32(crc, text.constData() + size, n);
    size += n;
    if (n < want) break;
  }
  if (size < head->size) {
    std::fprintf(stderr,
                 "tableclip: クリップボードの内容を引き継げませんでした "
                 "(届いたのは %llu / %llu バイト)\n",
                 static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(head->size));
    return std::nullopt;
  }
  if (crc != head->crc32) {
    Answer(HandOverAnswer::kBadText);
    return std::nullopt;
  }
  return std::pair{*head, std::move(text)};
}

// Takes the clipboard with `data` if `owner` still owns it; the server is held meanwhile,
// so that no other program's copy can come between the look and the taking.
HandOverAnswer TakeClipboardFrom(std::uint32_t owner, QMimeData* data) {
  std::unique_ptr<QMimeData> offered(data);
  xcb_connection_t* connection =
      qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  xcb_grab_server(connection);
  const std::uint32_t now = tableclip::ClipboardOwner().value_or(0);
  const bool still_the_windows = now == owner;
  if (still_the_windows) {
    QGuiApplication::clipboard()->setMimeData(offered.release(), QClipboard::Clipboard);
  }
  xcb_ungrab_server(connection);
  xcb_flush(connection);
  if (!still_the_windows) {
    // Nobody's: the window died with its program before we could take over (a kill), and
    // the text is lost with it; a newer copy by someone else needs no word.
    if (now == XCB_NONE) {
      std::fprintf(stderr, "tableclip: クリップボードの内容を引き継げませんでした (%s)\n",
                   "コピー元のウィンドウがもうありません");
      return HandOverAnswer::kRefused;
    }
    return HandOverAnswer::kMoved;
  }
  // The server's answer, not Qt's belief that its request was granted.
  return tableclip::ClipboardOwnedHere().value_or(false) ? HandOverAnswer::kTaken
                                                         : HandOverAnswer::kRefused;
}

void DropStandardStreams() {
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  if (null > 2) close(null);
}

// Qt ends the process with abort() when the display cannot be opened or breaks at a bad
// moment; a keeper has nothing to say then, and must leave no core.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  tableclip::LeaveNoTrace();
  // A parent that went away must not end us through a signal.
  std::signal(SIGPIPE, SIG_IGN);
  close_range(3, ~0U, 0);  // whatever else the parent left open is not ours to hold
  qInstallMessageHandler(QuietMessages);

  std::optional<std::pair<HandOverHead, QByteArray>> handed = ReadHandOver();
  if (!handed) return 1;
  // The X clipboard is what we keep, whatever platform the parent's environment names.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QClipboard* clipboard = QGuiApplication::clipboard();
  tableclip::ServeLargePastesInChunks();
  // The one format the program itself offers: Qt derives the X targets from it.
  auto data = std::make_unique<QMimeData>();
  data->setData(QStringLiteral("text/plain"), handed->second);
  handed->second = QByteArray();  // the data object's share is the only one
  const HandOverAnswer answer = TakeClipboardFrom(handed->first.owner, data.release());
  Answer(answer);
  if (answer != HandOverAnswer::kTaken) return answer == HandOverAnswer::kMoved ? 0 : 1;
  // In a Wayland session the text is kept for Wayland programs too, where the compositor
  // does not pass the X clipboard on to them (keeper/wayland_keeping.h).
  tableclip::WaylandKeeping wayland(clipboard->mimeData()->data(QStringLiteral("text/plain")), [] {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  QObject::connect(clipboard, &QClipboard::changed, &app,
                   [clipboard, &wayland](QClipboard::Mode mode) {
                     if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard() &&
                         !wayland.StaysAfterXClipboardLost())
                       QCoreApplication::quit();
                   });

  setsid();  // fails only for a group leader, which a shell's job already is
  if (chdir("/") != 0) {
    // Not fatal: the directory merely stays in use.
  }
  DropStandardStreams();
  return app.exec();
}
