// The thread that serves the selection: its loop over Qt's connection, the wake-up
// pipe and the pastes in progress (paste_writer.h), and the GUI thread's side, which
// hands it a text to offer and waits for the answer.

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>

#include "platform/wayland/wayland_selection_impl.h"

namespace tableclip {
namespace {

// How long Offer() waits for the compositor's answer.
constexpr auto kAnswerPatience = std::chrono::seconds(5);

}  // namespace

void WaylandSelection::Impl::Start() {
  thread_ = std::thread([this] { Run(); });
}

void WaylandSelection::Impl::Run() {
  // A paste whose reader went away must not end the process (paste_writer.h).
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  while (Round()) {
    std::lock_guard lock(mutex_);
    if (stop_) return;
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  owned_ = false;
  answered_.notify_all();
  Tell();
}

bool WaylandSelection::Impl::Round() {
  // Events already read (by Qt's reader, or by us) are handled before reading more.
  while (wl_display_prepare_read_queue(display_, queue_) != 0) {
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
  }
  TakeRequest();
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  // The compositor sends the keyboard's leave and enter of one move together: events of a
  // later turn came after a wait.
  left_this_turn_ = false;
  moved_within_ = false;
  std::vector<pollfd> fds = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  pastes_.AppendPollFds(fds);
  const int ready = poll(fds.data(), fds.size(), pastes_.TimeoutMs(PasteWriter::Clock::now()));
  if (ready > 0 && fds[0].revents != 0) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
  if (ready > 0 && fds[1].revents != 0) {
    uint64_t count;
    [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
  }
  const std::size_t before = pastes_.InProgress();
  if (ready >= 0) pastes_.Serve(std::span(fds).subspan(2), PasteWriter::Clock::now());
  if (pastes_.InProgress() != before) {
    std::lock_guard lock(mutex_);
    pastes_in_progress_ = pastes_.InProgress();
    if (pastes_in_progress_ == 0) Tell();
  }
  return true;
}

void WaylandSelection::Impl::SourceSend(void* data, wl_data_source* source, const char*,
                                        int32_t fd) {
  auto* self = static_cast<Impl*>(data);
  const auto it = std::find_if(self->sources_.begin(), self->sources_.end(),
                               [&](const Source& s) { return s.source == source; });
  if (it == self->sources_.end()) {
    close(fd);
    return;
  }
  self->pastes_.Add(fd, it->text, PasteWriter::Clock::now());
  std::lock_guard lock(self->mutex_);
  self->pastes_in_progress_ = self->pastes_.InProgress();
}

void WaylandSelection::Impl::Tell() {
  // An empty call queued to the GUI thread ends its wait for events (KeepUntilReplaced).
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app, [] {}, Qt::QueuedConnection);
  }
}

void WaylandSelection::Impl::CopyStarts() {
  {
    std::lock_guard lock(mutex_);
    start_noted_ = true;
  }
  // The press that started the copy is in our queue by now: Qt's reader read it into
  // every queue at once. The serving thread takes it up after dispatching them.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

bool WaylandSelection::Impl::Offer(QByteArray text) {
  std::unique_lock lock(mutex_);
  if (ended_) return false;
  const uint64_t request = ++requests_;
  request_ = std::move(text);
  awaited_ = request;
  lock.unlock();
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  lock.lock();
  const bool answered =
      answered_.wait_for(lock, kAnswerPatience, [&] { return answer_for_ == request || ended_; });
  awaited_ = 0;
  request_.reset();  // not yet taken up, when the compositor kept us waiting
  return answered && answer_for_ == request && answer_;
}

bool WaylandSelection::Impl::Owned() const {
  std::lock_guard lock(mutex_);
  return owned_;
}

bool WaylandSelection::Impl::Kept() const {
  std::lock_guard lock(mutex_);
  return !ended_ && (owned_ || pastes_in_progress_ > 0);
}

}  // namespace tableclip
