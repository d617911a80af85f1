// Keeping the copied text after exit, on X11.
//
// An X11 selection lives in the program that owns it. When a clipboard manager runs (the
// CLIPBOARD_MANAGER selection has an owner), Qt's own shutdown hands the text over to it.
// Without one the text would vanish with this process, so it goes to tableclip-keeper
// (libexec/tableclip/ beside bin/): one socket is its standard input and output; we write
// a head naming the window that owns the clipboard, the text's length and CRC-32, then the
// text, UTF-8 (hand_over.h), end our side of it, and wait (briefly) for the keeper's one
// byte of answer. Once it has taken the clipboard the text no longer depends on us; a
// hand-over that fails is told on stderr in one line, since no window is left to show it.
//
// Only the X11 display system calls this (x11_display_system.h). A Wayland session that
// runs this program through XWayland (platform xcb) gets the keeper whatever owns
// CLIPBOARD_MANAGER: there the owner is the compositor's X11 window manager, which keeps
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

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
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

bool ClipboardManagerRuns(xcb_connection_t* connection) {
  const std::string_view name = "CLIPBOARD_MANAGER";
  const auto free_reply = [](void* p) { std::free(p); };
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(free_reply)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.data()),
                            nullptr),
      free_reply);
  if (!atom || atom->atom == XCB_NONE) return false;  // no program ever named it
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(free_reply)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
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

// Hands `text` to the keeper as the window `owner`'s clipboard; returns why the keeper does
// not serve it, or nothing when it does or when the clipboard was no longer the window's
// (a newer copy, left alone as it should be). A keeper that stops reading is ended.
std::optional<std::string> StartKeeper(const std::string& keeper, std::uint32_t owner,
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
  const auto head = EncodeHandOverHead({owner, size, Crc32(0, text.constData(), size)});
  if (!SendAll(ours.get(), head.data(), head.size()) ||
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

}  // namespace

void KeepClipboardAfterExit() {
  if (RunningQtPlatform() != QtPlatform::kX11) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The server's answer, not Qt's: after a refused copy Qt still holds the text, and a
  // keeper would take the clipboard from the program that had it.
  if (!ClipboardOwnedHere().value_or(false)) return;
  const std::uint32_t owner = ClipboardOwner().value_or(0);
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || (!WaylandSession() && ClipboardManagerRuns(x11->connection()))) return;

  const QString keeper = QCoreApplication::applicationDirPath() + u'/' +
                         QLatin1String(TABLECLIP_KEEPER_FROM_BIN) + u'/' +
                         QLatin1String(kKeeperName);
  // The UTF-8 bytes the clipboard serves, as they are.
  const QMimeData* data = clipboard->mimeData();
  if (!data) return;
  const std::optional<std::string> failed = StartKeeper(
      QFile::encodeName(keeper).toStdString(), owner, data->data(QStringLiteral("text/plain")));
  // The window is gone; the terminal, or the session's log, is where the user can see it.
  if (failed) {
    std::fprintf(stderr, "tableclip: クリップボードの内容を引き継げませんでした (%s)\n",
                 failed->c_str());
  }
}

}  // namespace tableclip
