#pragma once

// The record count of a query made in the background, the one shape both engines use: a
// thread of its own runs the engine's count, a callable given a stop token, and the
// engine asks for the result without ever waiting for it. The destructor asks the count
// to stop (an engine's count ends its statement when the token says so, by SQLite's
// progress handler or a server's cancel) and waits for the thread.
//
// The thread is the count's edge: a count that throws leaves Result{} (for every engine
// a value that says "unknown"), and the data set works as it does without one; the
// query's own reads report whatever is wrong.
//
// The count yields to the query's own work: its thread runs behind the others (threads.h),
// so that on a machine with few cores a copy started as the count runs has the cores, and
// the count goes on once they are free.

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

#include "platform/os/threads.h"

namespace tableclip {

template <typename Result>
class BackgroundCount {
 public:
  using Count = std::function<Result(std::stop_token)>;

  explicit BackgroundCount(Count count)
      : thread_([this, count = std::move(count)](std::stop_token stop) {
          Run(count, std::move(stop));
        }) {}
  ~BackgroundCount() {
    thread_.request_stop();
    thread_.join();
  }
  BackgroundCount(const BackgroundCount&) = delete;
  BackgroundCount& operator=(const BackgroundCount&) = delete;

  // The result once the thread is done, else null; never waits.
  const Result* Done() const { return done_.load(std::memory_order_acquire) ? &result_ : nullptr; }

 private:
  void Run(const Count& count, std::stop_token stop) noexcept {
    YieldToOtherThreads();
    try {
      result_ = count(std::move(stop));
    } catch (...) {
      result_ = Result{};
    }
    done_.store(true, std::memory_order_release);
  }

  std::atomic<bool> done_{false};
  Result result_{};
  std::jthread thread_;  // last: it starts once everything it uses exists
};

}  // namespace tableclip
