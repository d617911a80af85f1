// Keeping the copied text after exit, on X11.
//
// An X11 selection lives in the program that owns it. When a clipboard manager runs (the
// CLIPBOARD_MANAGER selection has an owner), Qt's own shutdown hands the text over to it.
// Without one the text would vanish with this process, so it goes to tableclip-keeper
// (libexec/tableclip/ beside bin/): one socket is its standard input and output; we write
// the text, UTF-8, end our side of it, and wait (briefly) for the one byte 'K' that says
// the keeper owns the clipboard. From then on the text no longer depends on us.
//
// Only the X11 display system calls this (x11_display_system.h). A session that runs this
// program through XWayland (platform xcb) is served as on X11, and the compositor's bridge
// offers the keeper's text to Wayland programs too.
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
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/x11/selection_owner.h"

extern char** environ;

namespace tableclip {
namespace {

// How long the keeper may go without reading or answering: long enough for a loaded
// desktop, short enough that a keeper which hangs cannot keep the program from ending.
constexpr timeval kPatience{2, 0};

constexpr char kKeeperName[] = "tableclip-keeper";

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

// Hands `text` to the keeper; returns whether it took the clipboard in time. A keeper that
// stops reading is ended. Nothing is shown on failure: the program is ending and has no
// window left to show it in.
bool StartKeeper(const std::string& keeper, const QByteArray& text) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  // The keeper's end goes above the standard streams, so that moving it onto 0 and 1 in
  // the child never meets it already there.
  Fd ours(ends[0]), theirs(fcntl(ends[1], F_DUPFD_CLOEXEC, 3));
  close(ends[1]);
  if (theirs.get() < 0) return false;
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
  if (spawned != 0) return false;

  if (!SendAll(ours.get(), text.constData(), static_cast<std::size_t>(text.size()))) {
    // Ending our side now would hand a keeper that merely stalled an end of file after
    // part of the text, which it would then serve as the whole.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  shutdown(ours.get(), SHUT_WR);
  char answer = 0;
  ssize_t n;
  while ((n = recv(ours.get(), &answer, 1, 0)) < 0 && errno == EINTR) {
  }
  // A keeper that failed has exited or is about to: reap it if it has. One that serves
  // stays running, and is handed to the system's reaper when we end.
  waitpid(pid, nullptr, WNOHANG);
  return n == 1 && answer == 'K';
}

}  // namespace

void KeepClipboardAfterExit() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The server's answer, not Qt's: after a refused copy Qt still holds the text, and a
  // keeper would take the clipboard from the program that had it.
  if (!ClipboardOwnedHere().value_or(false)) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || ClipboardManagerRuns(x11->connection())) return;

  const QString keeper = QCoreApplication::applicationDirPath() + u'/' +
                         QLatin1String(TABLECLIP_KEEPER_FROM_BIN) + u'/' +
                         QLatin1String(kKeeperName);
  // The UTF-8 bytes the clipboard serves, as they are.
  const QMimeData* data = clipboard->mimeData();
  if (!data) return;
  StartKeeper(QFile::encodeName(keeper).toStdString(), data->data(QStringLiteral("text/plain")));
}

}  // namespace tableclip
