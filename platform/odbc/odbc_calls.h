#pragma once

// The calls of one ODBC connection, run on a thread of the connection's own, so that the
// thread that asked waits for them in slices and can give up: the driver's calls block
// until the server answers, and no wait may outlast the user's キャンセル, a stop or a
// deadline by more than a slice.
//
// Who is asked whether to go on is the waiter's: on the window's thread its Wait
// (which shows the progress after a second), on the count's thread its stop token. A
// wait given up asks the driver to cancel (SQLCancel, from a thread of its own: a driver
// may open a connection to the server for it, which a stopped server never answers) and
// leaves the calls' thread to end by itself once the driver returns: what the calls use
// is owned by them (shared), so it lives until then. The connection is lost from then on.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/base/wait.h"

namespace tableclip {

struct OdbcWaiter {
  Wait* shown = nullptr;  // may be null
  std::stop_token stop;
};

class OdbcCalls {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kDone, kDeadline, kGivenUp };

  OdbcCalls();
  // Ends the thread once it has nothing left to do; never waits for a call in flight.
  ~OdbcCalls();
  OdbcCalls(const OdbcCalls&) = delete;
  OdbcCalls& operator=(const OdbcCalls&) = delete;

  // Runs `call` on the thread, after what Post left, and waits for it through `waiter`
  // until `deadline`. kDone: it ran, and what it threw is thrown here. Otherwise `cancel`
  // has been started and the calls are given up: every later Run is kGivenUp at once.
  Outcome Run(std::function<void()> call, const OdbcWaiter& waiter, std::function<void()> cancel,
              Clock::time_point deadline = Clock::time_point::max());
  // Runs `call` on the thread without waiting for it; what it throws is dropped.
  void Post(std::function<void()> call);
  // Waits through `waiter`, as Run waits for its call, until `ready()` is true or the
  // thread has nothing left to run. `ready` is asked under the calls' lock: at once, every
  // slice, and whenever a call on the thread runs what Notifier gives.
  Outcome Await(const std::function<bool()>& ready, const OdbcWaiter& waiter,
                std::function<void()> cancel);
  // What a call on the thread runs once it has made `ready` true. Never throws.
  std::function<void()> Notifier() const;
  bool GivenUp() const { return given_up_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::function<void()>> calls;
    bool running = false;
    bool quit = false;
    std::exception_ptr error;  // of the call Run waits for
  };
  static void Loop(const std::shared_ptr<State>& state);
  // The wait of Run and Await, with the lock held; `told` when the waiter was asked.
  Outcome WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& finished,
                    const OdbcWaiter& waiter, Clock::time_point deadline, bool& told);
  // After a wait: the waiter told it ended, and a wait given up cancelled.
  Outcome Ended(Outcome outcome, bool told, const OdbcWaiter& waiter, std::function<void()> cancel);

  std::shared_ptr<State> state_;
  std::thread thread_;
  bool given_up_ = false;
};

}  // namespace tableclip
