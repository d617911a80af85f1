#pragma once

// The pastes of the text in progress on Wayland, each written to the pipe its reader
// handed the compositor, without ever blocking.
//
// Every pipe is made non-blocking and written as far as it takes whenever poll() says it
// has room, so one slow reader holds up neither the others nor the thread that serves
// them. A reader that takes nothing for 5 s (the patience of our X11 transfers) is given
// up; one that closes its end ends its paste (EPIPE, never SIGPIPE: the serving thread
// blocks the signal and takes back the one a write raised). Each paste holds a share of
// the bytes it was started with, so a paste in progress keeps them when the clipboard's
// text is replaced meanwhile.
//
// The open pastes are capped, since each holds a descriptor until its reader's patience
// runs out: a flood of readers that never read would otherwise use up the process's
// descriptors, and the compositor's connection, which must receive one with every new
// paste, would die with the text. At the cap, a new paste first ends the one that has gone
// longest without taking anything (the oldest non-reader), so that readers that read keep
// theirs.
//
// Not thread-safe: one thread owns the writer, and must have SIGPIPE blocked.

#include <poll.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

namespace tableclip {

class PasteWriter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPatience = std::chrono::seconds(5);

  // The cap of pastes open at once: a quarter of the process's descriptor limit
  // (RLIMIT_NOFILE), at most kMostPastes, at least one.
  static constexpr std::size_t kMostPastes = 256;
  static std::size_t DefaultMostPastes();

  PasteWriter() : PasteWriter(DefaultMostPastes()) {}
  explicit PasteWriter(std::size_t most_pastes)
      : most_pastes_(std::max<std::size_t>(most_pastes, 1)) {}
  ~PasteWriter();  // closes every pipe still open
  PasteWriter(const PasteWriter&) = delete;
  PasteWriter& operator=(const PasteWriter&) = delete;

  // Starts serving `bytes` to the pipe `fd`, which the writer owns from now on. A pipe
  // that cannot be made non-blocking is closed at once (the reader sees an empty paste). At
  // the cap, the paste that has gone longest without progress ends first.
  void Add(int fd, QByteArray bytes, Clock::time_point now);

  // One entry per paste, asking for room to write, to be handed to poll() and then back
  // to Serve() in the same order.
  void AppendPollFds(std::vector<pollfd>& fds) const;
  // Writes to each pipe that has room, and ends the pastes that are done, whose reader
  // went away, or that made no progress for kPatience.
  void Serve(std::span<const pollfd> fds, Clock::time_point now);
  // How long poll() may wait before a paste's patience runs out, in milliseconds; -1
  // when no paste is in progress.
  int TimeoutMs(Clock::time_point now) const;

  std::size_t InProgress() const;

 private:
  struct Paste {
    int fd;
    QByteArray bytes;
    qsizetype written;
    Clock::time_point last_progress;
  };
  // Whether the paste goes on.
  static bool Write(Paste& paste, Clock::time_point now);

  std::size_t most_pastes_;
  std::vector<Paste> pastes_;
};

}  // namespace tableclip
