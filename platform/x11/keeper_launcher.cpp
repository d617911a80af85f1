// Keeping the copied text after exit, on X11.
//
// An X11 selection lives in the program that owns it: the text would vanish with this
// process. So it goes to tableclip-keeper (libexec/tableclip/ beside bin/): one socket is
// its standard input and output; we write a head naming the window that owns the
// clipboard, the text's length and CRC-32, the time the window owns it from and whether a
// clipboard manager runs, then the text, UTF-8 (hand_over.h), end our side of it, and wait
// (briefly) for the keeper's one byte of answer. Once it has taken the clipboard the text
// no longer depends on us; a hand-over that fails is told on stderr in one line, since no
// window is left to show it.
//
// A clipboard manager (an owner of CLIPBOARD_MANAGER) is not trusted with the text
// unseen: one that never answers made every close wait 5 s (Qt's own hand-over at exit),
// and a large text was lost to one that took it only in part. The keeper takes the text
// first, offers it to the manager itself, with all the time a large text needs, and leaves
// it to the manager only once the manager has said it saved it and owns CLIPBOARD; until
// then the keeper serves it. Qt's own hand-over is then left out (ForgetClipboardInQt):
// the text is the keeper's, and the program ends at once.
//
// Only the X11 display system calls this (x11_display_system.h). A Wayland session that
// runs this program through XWayland (platform xcb) gets the keeper without the offer:
// there the owner of CLIPBOARD_MANAGER is the compositor's X11 window manager, which keeps
// nothing (sway: the text was gone once the window closed) or keeps it for Wayland
// programs only (weston). The keeper's text reaches both: measured on sway, xclip and
// wl-paste read it back after the window had closed.
#include "platform/x11/keeper_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display/qt_platform.h"
#include "platform/x11/hand_over.h"
#include "platform/x11/selection_owner.h"

extern char** environ;

namespace tableclip {
namespace {

// How long the keeper may go without reading or answering: long enough for a loaded
// desktop, short enough that a keeper which hangs cannot keep the program from ending.
constexpr timeval kPatience{2, 0};

constexpr char kKeeperName[] = "tableclip-keeper";

// Whether this X display belongs to a Wayland session (its XWayland), as the session's
// variables say.
bool WaylandSession() {
  const char* const display = std::getenv("WAYLAND_DISPLAY");
  const char* const type = std::getenv("XDG_SESSION_TYPE");
  return (display != nullptr && *display != '\0') ||
         (type != nullptr && std::string_view(type) == "wayland");
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// The atom of `name`; XCB_NONE when no program ever named it and `only_if_exists`.
xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name, bool only_if_exists) {
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, only_if_exists ? 1 : 0, name.size(), name.data()),
      nullptr));
  return atom ? atom->atom : XCB_NONE;
}

bool ClipboardManagerRuns(xcb_connection_t* connection) {
  const xcb_atom_t manager = Atom(connection, "CLIPBOARD_MANAGER", true);
  if (manager == XCB_NONE) return false;  // no program ever named it
  const auto free_reply = [](void* p) { std::free(p); };
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(free_reply)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager),
                                    nullptr),
      free_reply);
  return owner && owner->owner != XCB_NONE;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Sends everything unless the keeper stops reading for kPatience or goes away.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n, size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Hands `text` to the keeper as the clipboard of the window in `head`; returns why the keeper does
// not serve it, or nothing when it does or when the clipboard was no longer the window's
// (a newer copy, left alone as it should be). A keeper that stops reading is ended.
std::optional<std::string> StartKeeper(const std::string& keeper, HandOverHead head,
                                       const QByteArray& text) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return "tableclip-keeper に渡せません";
  }
  // The keeper's end goes above the standard streams, so that moving it onto 0 and 1 in
  // the child never meets it already there.
  Fd ours(ends[0]), theirs(fcntl(ends[1], F_DUPFD_CLOEXEC, 3));
  close(ends[1]);
  if (theirs.get() < 0) return "tableclip-keeper に渡せません";
  setsockopt(ours.get(), SOL_SOCKET, SO_SNDTIMEO, &kPatience, sizeof kPatience);
  setsockopt(ours.get(), SOL_SOCKET, SO_RCVTIMEO, &kPatience, sizeof kPatience);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDOUT_FILENO);
  // The keeper outlives us: it starts with default signal handling, whatever ours is.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signal_set;
  sigemptyset(&signal_set);
  posix_spawnattr_setsigmask(&attributes, &signal_set);
  sigfillset(&signal_set);
  posix_spawnattr_setsigdefault(&attributes, &signal_set);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(kKeeperName), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, keeper.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "tableclip-keeper を起動できません: " + keeper;

  // Checked while the keeper starts.
  const auto size = static_cast<std::size_t>(text.size());
  head.size = size;
  head.crc32 = Crc32(0, text.constData(), size);
  const auto head_bytes = EncodeHandOverHead(head);
  if (!SendAll(ours.get(), head_bytes.data(), head_bytes.size()) ||
      !SendAll(ours.get(), text.constData(), size)) {
    // A keeper that merely stalled must not live on: it would fail in the end anyway,
    // but only after holding part of the text for a while.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::string("tableclip-keeper が受け取りません");
  }
  shutdown(ours.get(), SHUT_WR);
  char answer = 0;
  ssize_t n;
  while ((n = recv(ours.get(), &answer, 1, 0)) < 0 && errno == EINTR) {
  }
  // A keeper that failed has exited or is about to: reap it if it has. One that serves
  // stays running, and is handed to the system's reaper when we end.
  waitpid(pid, nullptr, WNOHANG);
  if (n != 1) return std::string("tableclip-keeper が応答しません");
  switch (static_cast<HandOverAnswer>(answer)) {
    case HandOverAnswer::kTaken:
    case HandOverAnswer::kMoved:
      return std::nullopt;
    case HandOverAnswer::kBadText:
      return std::string("tableclip-keeper に届いた内容が壊れていました");
    case HandOverAnswer::kRefused:
      return std::string("tableclip-keeper がクリップボードを取れません");
  }
  return std::string("tableclip-keeper が応答しません");
}

// Lets through only SelectionClear events: the one Qt is to handle in ForgetClipboardInQt.
class OnlySelectionClear final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    return (event->response_type & 0x7f) != XCB_SELECTION_CLEAR;
  }
};

// Makes Qt forget the clipboard it believes it owns, once the keeper has it (or a newer
// copy does): Qt's own shutdown would otherwise offer the text to a clipboard manager a
// second time, from a program that no longer holds it, and wait up to 5 s for a manager
// that never answers. Qt forgets on the server's word that another window took the
// selection later than it did, and once someone else owns it: that word, sent to our own
// window, is the one event Qt is let handle here (nothing else is left to handle it for).
void ForgetClipboardInQt(xcb_connection_t* connection, xcb_window_t window,
                         std::uint32_t owned_since) {
  union {
    xcb_selection_clear_event_t event;
    char bytes[32];  // every event sent is 32 bytes long
  } clear{};
  clear.event.response_type = XCB_SELECTION_CLEAR;
  // Later than Qt's own time of taking it, which it compares.
  clear.event.time = std::max(owned_since, QtRequestTime()) + 1;
  clear.event.owner = window;
  clear.event.selection = Atom(connection, "CLIPBOARD", false);
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, clear.bytes);
  // The reply comes after the event: it has arrived then.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  OnlySelectionClear filter;
  qGuiApp->installNativeEventFilter(&filter);
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Qt's reader thread may pass the event on a moment later.
  for (int tries = 0; tries < 200 && clipboard->ownsClipboard(); ++tries) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
    if (clipboard->ownsClipboard()) usleep(1000);
  }
  qGuiApp->removeNativeEventFilter(&filter);
}

}  // namespace

void KeepClipboardAfterExit(std::uint32_t owned_since) {
  if (RunningQtPlatform() != QtPlatform::kX11) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The server's answer, not Qt's: after a refused copy Qt still holds the text, and a
  // keeper would take the clipboard from the program that had it.
  if (!ClipboardOwnedHere().value_or(false)) return;
  const std::uint32_t owner = ClipboardOwner().value_or(0);
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return;
  HandOverHead head;
  head.owner = owner;
  head.owned_since = owned_since;
  head.offer_to_manager = !WaylandSession() && ClipboardManagerRuns(x11->connection());

  const QString keeper = QCoreApplication::applicationDirPath() + u'/' +
                         QLatin1String(TABLECLIP_KEEPER_FROM_BIN) + u'/' +
                         QLatin1String(kKeeperName);
  // The UTF-8 bytes the clipboard serves, as they are.
  const QMimeData* data = clipboard->mimeData();
  if (!data) return;
  const std::optional<std::string> failed = StartKeeper(
      QFile::encodeName(keeper).toStdString(), head, data->data(QStringLiteral("text/plain")));
  // The window is gone; the terminal, or the session's log, is where the user can see it.
  // Qt's own hand-over to a clipboard manager then stays, the text's last chance.
  if (failed) {
    std::fprintf(stderr, "tableclip: クリップボードの内容を引き継げませんでした (%s)\n",
                 failed->c_str());
    return;
  }
  ForgetClipboardInQt(x11->connection(), owner, owned_since);
}

}  // namespace tableclip
