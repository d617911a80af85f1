#pragma once

// Every wait for a server, in slices: poll() on the connection's socket for a few
// hundredths of a second at a time, and between slices the question whether to go on, so
// that no wait outlasts a stop, a deadline or the user's キャンセル by more than a slice.
// Who is asked is the waiter's: on the window's thread its Wait (which shows the
// progress after a second), on the count's thread its stop token.

#include <chrono>
#include <stop_token>

#include "platform/base/wait.h"

namespace tableclip {

class ServerWaiter {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kReady, kDeadline, kGivenUp };

  // `shown` (may be null) hears each wait longer than a slice; `stop` ends every wait.
  explicit ServerWaiter(Wait* shown = nullptr, std::stop_token stop = {})
      : shown_(shown), stop_(std::move(stop)) {}
  ServerWaiter(const ServerWaiter&) = delete;
  ServerWaiter& operator=(const ServerWaiter&) = delete;

  // Waits until `socket` is ready for `events` (socket_wait.h's flags) or has failed
  // (libpq says how), until `deadline`, or until the waiter gives up, whichever comes
  // first. `started` is when the wait this is part of began: the Wait is told how
  // long it has lasted.
  Outcome Await(int socket, short events, Clock::time_point started,
                Clock::time_point deadline = Clock::time_point::max());
  // The wait is over: the Wait, if it heard of it, hears Done.
  void Finish() noexcept;
  // Whether a wait of this waiter has ended kGivenUp.
  bool GaveUp() const { return gave_up_; }

 private:
  Wait* shown_;
  std::stop_token stop_;
  bool told_ = false;
  bool gave_up_ = false;
};

// Calls Finish on the waiter when the scope of one wait ends, failure included.
class WaitScope {
 public:
  explicit WaitScope(ServerWaiter& waiter) : waiter_(waiter) {}
  ~WaitScope() { waiter_.Finish(); }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

  ServerWaiter::Clock::time_point Started() const { return started_; }

 private:
  ServerWaiter& waiter_;
  ServerWaiter::Clock::time_point started_ = ServerWaiter::Clock::now();
};

}  // namespace tableclip
