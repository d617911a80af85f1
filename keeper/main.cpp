// tableclip-keeper: keeps a text that tableclip copied on the X clipboard after tableclip
// has ended, for as long as no other program takes the clipboard. Qt's clipboard does the
// serving (large pastes in chunks of our own size, platform/x11/chunked_pastes.h); this
// program only holds the text and stays alive.
//
// Handshake (platform/x11/hand_over.h): the parent writes a head (the window that owns
// the clipboard for it, the text's length and CRC-32, the time the window owns it from,
// whether a clipboard manager is to be offered the text), then the text, UTF-8. Only with
// every byte, and a CRC-32 that matches, do we take the clipboard, and only while it is
// still that window's: under a grab of the X server, so that no other program can take it
// between our look and our taking; and with the window's own time, not ours, so that a
// copy made meanwhile elsewhere, after the window's (its click later, its request perhaps
// after ours), still wins. We offer the very data object the window offered: the same
// targets, the same bytes. We then answer with one byte (HandOverAnswer), leave
// the parent's session, drop our standard streams, so that no pipe or socket of the
// parent's stays open through us, and serve until another program takes the clipboard or
// the display closes. Offered to a clipboard manager, we leave the text to it once it has
// answered that it saved it and owns the clipboard; one that refuses, or never answers,
// leaves it with us. A text that arrives short (the parent died on the way) is told on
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

#include <QAbstractNativeEventFilter>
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
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "keeper/wayland_keeping.h"
#include "platform/display/qt_display_system.h"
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
  // The shorter head first: its first four bytes say whether more follows.
  std::size_t want = tableclip::kShortHandOverHeadBytes;
  std::size_t got = ReadUpTo(bytes, want);
  if (got == want && tableclip::HandOverHeadBytes(bytes) > want) {
    want = tableclip::HandOverHeadBytes(bytes);
    got += ReadUpTo(bytes + got, want - got);
  }
  const std::optional<HandOverHead> head =
      got == want ? tableclip::DecodeHandOverHead(bytes) : std::nullopt;
  if (!head) {
    std::fprintf(stderr, "tableclip: クリップボードの内容を引き継げませんでした (%s)\n",
                 got == want ? "受け取った形式が違います" : "何も届きませんでした");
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

// Takes the clipboard with `data` if `owner` still owns it, from the time `owned_since`
// (0: Qt's own, a later one); the server is held meanwhile, so that no other program's
// copy can come between the look and the taking.
HandOverAnswer TakeClipboardFrom(std::uint32_t owner, std::uint32_t owned_since,
                                 std::unique_ptr<QMimeData> offered) {
  xcb_connection_t* connection =
      qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  xcb_grab_server(connection);
  const std::uint32_t now = tableclip::ClipboardOwner().value_or(0);
  const bool still_the_windows = now == owner;
  if (still_the_windows) {
    // Qt names its own time of the last event it handled; none has been yet, so the
    // window's time, earlier than any copy made since, is taken.
    if (owned_since != 0) tableclip::SetQtRequestTime(owned_since);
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

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// The text offered to the running clipboard manager: a request for SAVE_TARGETS of
// CLIPBOARD_MANAGER, answered to a window of our own. The manager then reads the text from
// us (the event loop serves it, a large one in chunks, however long that takes), and
// answers; once it has answered that it saved it (its answer names the property) and the
// clipboard is no longer ours, the manager has it and we end. A manager that refuses, or
// never answers, leaves the text with us, and nothing waits for it.
class ManagerOffer final : public QAbstractNativeEventFilter {
 public:
  explicit ManagerOffer(xcb_connection_t* connection)
      : connection_(connection),
        window_(xcb_generate_id(connection)),
        property_(Atom(connection, "TABLECLIP_SAVE_TARGETS")) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // No property: the manager saves every target there is.
    xcb_convert_selection(connection, window_, Atom(connection, "CLIPBOARD_MANAGER"),
                          Atom(connection, "SAVE_TARGETS"), property_, tableclip::QtRequestTime());
    xcb_flush(connection);
  }
  ~ManagerOffer() override {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
  }
  ManagerOffer(const ManagerOffer&) = delete;
  ManagerOffer& operator=(const ManagerOffer&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    const auto* answer = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
    if (answer->requestor != window_) return false;
    const bool saved = answer->property == property_;
    // The server's word on the clipboard, not Qt's: Qt takes no note of a new owner whose
    // time equals ours.
    if (saved && tableclip::ClipboardOwner().value_or(XCB_NONE) != XCB_NONE &&
        !tableclip::ClipboardOwnedHere().value_or(true)) {
      QCoreApplication::quit();
    }
    return true;
  }

 private:
  xcb_connection_t* const connection_;
  const xcb_window_t window_;
  const xcb_atom_t property_;
};

// Ends the keeper once another program owns the clipboard, on the server's word. Qt's
// clipboard takes no note of a new owner whose time is not later than its own: a copy made
// in the very millisecond the window's was, or one through XWayland, whose clock can stand
// still at the time of the last key pressed.
class ClipboardWatch final : public QAbstractNativeEventFilter {
 public:
  // `stays`: whether the keeper goes on all the same (its text still held for Wayland
  // programs, keeper/wayland_keeping.h).
  explicit ClipboardWatch(std::function<bool()> stays) : stays_(std::move(stays)) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_SELECTION_CLEAR &&
        tableclip::ClipboardOwner().value_or(XCB_NONE) != XCB_NONE &&
        !tableclip::ClipboardOwnedHere().value_or(true) && !stays_()) {
      QCoreApplication::quit();
    }
    return false;  // Qt's to handle as well
  }

 private:
  std::function<bool()> stays_;
};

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
  // The data object the window offered: Qt derives the same X targets from it.
  std::unique_ptr<QMimeData> data = tableclip::TextMimeData(std::move(handed->second));
  handed->second = QByteArray();  // the data object's share is the only one
  const HandOverHead& head = handed->first;
  const HandOverAnswer answer = TakeClipboardFrom(head.owner, head.owned_since, std::move(data));
  Answer(answer);
  if (answer != HandOverAnswer::kTaken) return answer == HandOverAnswer::kMoved ? 0 : 1;
  // In a Wayland session the text is kept for Wayland programs too, where the compositor
  // does not pass the X clipboard on to them (keeper/wayland_keeping.h).
  tableclip::WaylandKeeping wayland(clipboard->mimeData()->data(QStringLiteral("text/plain")), [] {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  ClipboardWatch watch([&wayland] { return wayland.StaysAfterXClipboardLost(); });
  app.installNativeEventFilter(&watch);

  std::optional<ManagerOffer> offer;
  if (head.offer_to_manager) {
    offer.emplace(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    app.installNativeEventFilter(&*offer);
  }

  setsid();  // fails only for a group leader, which a shell's job already is
  if (chdir("/") != 0) {
    // Not fatal: the directory merely stays in use.
  }
  DropStandardStreams();
  return app.exec();
}
