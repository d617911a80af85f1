#include "platform/wayland/paste_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace tableclip {
namespace {

// Takes back the SIGPIPE that a write to a pipe without reader raised: the signal is
// blocked in this thread, so it stays pending until taken.
void TakePendingSigpipe() {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  const timespec now{0, 0};
  while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::size_t PasteWriter::DefaultMostPastes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostPastes;
  // The rest stays for Qt's own descriptors and those the compositor sends meanwhile.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, kMostPastes);
}

PasteWriter::~PasteWriter() {
  for (const Paste& paste : pastes_) {
    if (paste.fd >= 0) close(paste.fd);
  }
}

void PasteWriter::Add(int fd, QByteArray bytes, Clock::time_point now) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    close(fd);
    return;
  }
  // A pipe of 1 MiB (the most an unprivileged process may ask for, by default) takes a
  // large paste in sixteen times fewer rounds of the serving loop than one of 64 KiB.
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  if (InProgress() >= most_pastes_) {
    // The first of the least recent progress: among pastes that never took anything, the
    // oldest. Its place stays till the next Serve(), whose entries go by place.
    Paste* stalled = nullptr;
    for (Paste& paste : pastes_) {
      if (paste.fd >= 0 && (stalled == nullptr || paste.last_progress < stalled->last_progress)) {
        stalled = &paste;
      }
    }
    close(stalled->fd);
    stalled->fd = -1;
    stalled->bytes = QByteArray();
  }
  pastes_.push_back({fd, std::move(bytes), 0, now});
}

void PasteWriter::AppendPollFds(std::vector<pollfd>& fds) const {
  for (const Paste& paste : pastes_) fds.push_back({paste.fd, POLLOUT, 0});
}

bool PasteWriter::Write(Paste& paste, Clock::time_point now) {
  while (paste.written < paste.bytes.size()) {
    const ssize_t n = write(paste.fd, paste.bytes.constData() + paste.written,
                            static_cast<std::size_t>(paste.bytes.size() - paste.written));
    if (n > 0) {
      paste.written += n;
      paste.last_progress = now;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      if (errno == EPIPE) TakePendingSigpipe();
      return false;
    }
  }
  return false;
}

void PasteWriter::Serve(std::span<const pollfd> fds, Clock::time_point now) {
  // Pastes added after the poll have no entry yet: they are written at the next round.
  std::vector<Paste> going_on;
  going_on.reserve(pastes_.size());
  for (std::size_t i = 0; i < pastes_.size(); ++i) {
    Paste& paste = pastes_[i];
    const short events = i < fds.size() ? fds[i].revents : 0;
    bool goes_on = paste.fd >= 0;  // else ended at the cap, and closed then
    if (goes_on && (events & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0)
      goes_on = Write(paste, now);
    if (goes_on && now - paste.last_progress >= kPatience) goes_on = false;
    if (goes_on) {
      going_on.push_back(std::move(paste));
    } else if (paste.fd >= 0) {
      close(paste.fd);
    }
  }
  pastes_ = std::move(going_on);
}

std::size_t PasteWriter::InProgress() const {
  return static_cast<std::size_t>(
      std::count_if(pastes_.begin(), pastes_.end(), [](const Paste& p) { return p.fd >= 0; }));
}

int PasteWriter::TimeoutMs(Clock::time_point now) const {
  if (pastes_.empty()) return -1;
  Clock::time_point earliest = pastes_.front().last_progress;
  for (const Paste& paste : pastes_) earliest = std::min(earliest, paste.last_progress);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest + kPatience - now);
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace tableclip
