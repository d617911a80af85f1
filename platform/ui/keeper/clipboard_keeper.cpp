// Keeping the copied text after exit.
//
// An X11 selection lives in the program that owns it. When a clipboard manager runs (the
// CLIPBOARD_MANAGER selection has an owner), Qt's own shutdown hands the text over to it.
// Without one the text would vanish with this process, so it goes to tableclip-keeper,
// installed in libexec/tableclip/ beside bin/: we write the text, UTF-8, into its standard input and
// wait (briefly) for the one byte 'K' on its standard output that says it owns the
// clipboard; from then on the text no longer depends on us.
//
// Other platforms: nothing is done. On Wayland the text likewise lives in its source, and
// keeping it is the compositor's business (many do): a Wayland client may set the
// clipboard only while it has the keyboard focus, which a background helper never has.
// A session that runs this program through XWayland (platform xcb) is served as on X11,
// and the compositor's bridge offers the keeper's text to Wayland programs too.
#include "platform/ui/keeper/clipboard_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

extern char** environ;

namespace tableclip {
namespace {

// Long enough for a loaded desktop; short enough that a helper which hangs cannot keep
// the program from ending.
constexpr int kTimeoutMs = 2000;

constexpr char kHelperName[] = "tableclip-keeper";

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
  Fd() = default;
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  void Close() { Reset(-1); }

 private:
  int fd_ = -1;
};

// A pipe whose ends are close-on-exec and above the standard streams, so that moving
// them onto 0 and 1 in the child never meets an end already there.
bool MakePipe(Fd* read_end, Fd* write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int& fd : fds) {
    if (fd <= 2) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = moved;
    }
  }
  read_end->Reset(fds[0]);
  write_end->Reset(fds[1]);
  return read_end->get() >= 0 && write_end->get() >= 0;
}

// Writes everything unless the reader makes no progress for kTimeoutMs or goes away.
bool WriteAll(int fd, const char* data, std::size_t size) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n, size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd writable{fd, POLLOUT, 0};
    if (poll(&writable, 1, kTimeoutMs) <= 0) return false;
  }
  return true;
}

bool AwaitOwnership(int fd) {
  pollfd readable{fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte = 0;
    const ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && byte == 'K';
  }
}

// Hands `text` to the helper; returns whether it took the clipboard in time. A helper
// that stops reading is ended. Nothing is shown on failure: the program is ending and has
// no window left to show it in.
bool StartKeeper(const std::string& helper, const QByteArray& text) {
  Fd text_read, text_write, signal_read, signal_write;
  if (!MakePipe(&text_read, &text_write) || !MakePipe(&signal_read, &signal_write)) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, text_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, signal_write.get(), STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signal_set;
  sigemptyset(&signal_set);
  posix_spawnattr_setsigmask(&attributes, &signal_set);
  sigfillset(&signal_set);
  posix_spawnattr_setsigdefault(&attributes, &signal_set);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(kHelperName), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  text_read.Close();
  signal_write.Close();

  // A helper that died early must not end us with SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const bool written = WriteAll(text_write.get(), text.constData(), text.size());
  sigaction(SIGPIPE, &previous, nullptr);
  if (!written) {
    // Closing the pipe now would hand a helper that merely stalled an end of file after
    // part of the text, which it would then serve as the whole.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  text_write.Close();

  const bool owns = AwaitOwnership(signal_read.get());
  // A helper that failed has exited or is about to: reap it if it has. One that serves
  // stays running, and is handed to the system's reaper when we end.
  waitpid(pid, nullptr, WNOHANG);
  return owns;
}

}  // namespace

void KeepClipboardAfterExit() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->ownsClipboard()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || ClipboardManagerRuns(x11->connection())) return;

  const QString helper = QCoreApplication::applicationDirPath() + u'/' +
                         QLatin1String(TABLECLIP_KEEPER_FROM_BIN) + u'/' +
                         QLatin1String(kHelperName);
  StartKeeper(QFile::encodeName(helper).toStdString(), clipboard->text().toUtf8());
}

}  // namespace tableclip
