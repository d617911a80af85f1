#include "platform/base/pieces_in_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tableclip {
namespace {

// A value that threads wait on until it changes. Not std::atomic's wait: where there is no
// futex (the Windows build), libstdc++ 12 looks at the value before it takes its lock and
// notifies without it, and a waiter can sleep through the change it waits for, for good.
//
// Here a waiter counts itself in under the lock before it looks, and a change looks for
// waiters after it is made (both sequentially consistent): either the waiter sees the change
// or the changer sees the waiter, and then wakes it under the lock, once the waiter sleeps.
// A change nobody waits for takes no lock.
template <typename T>
class Watched {
 public:
  explicit Watched(T value) : value_(value) {}

  T Load() const { return value_.load(); }
  void Store(T value) {
    value_.store(value);
    WakeWaiters();
  }
  // Stores `desired` when the value is `expected`, waking the waiters.
  void Replace(T expected, T desired) {
    if (value_.compare_exchange_strong(expected, desired)) WakeWaiters();
  }
  // Returns once the value is no longer `old` (at once when it is not).
  void WaitWhile(T old) {
    if (value_.load() != old) return;
    std::unique_lock lock(mutex_);
    waiters_.fetch_add(1);
    changed_.wait(lock, [&] { return value_.load() != old; });
    waiters_.fetch_sub(1);
  }
  // The same for `timeout` at most; false when the value is still `old` then.
  bool WaitWhileFor(T old, std::chrono::milliseconds timeout) {
    if (value_.load() != old) return true;
    std::unique_lock lock(mutex_);
    waiters_.fetch_add(1);
    const bool changed = changed_.wait_for(lock, timeout, [&] { return value_.load() != old; });
    waiters_.fetch_sub(1);
    return changed;
  }

 private:
  void WakeWaiters() {
    if (waiters_.load() == 0) return;
    // Taken and given back: a waiter that counted itself in is asleep by then.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  std::atomic<T> value_;
  std::atomic<int> waiters_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Pieces made ahead of the one taken next, per thread: one being made and one waiting,
// so that a thread whose piece is not next still has work.
constexpr std::int64_t kAheadPerThread = 2;
// How often the wait hears of a late piece.
constexpr std::chrono::milliseconds kWaitSlice(40);

// Tells the wait that it is over when the piece came or the taking ended, if it was told
// of the wait at all.
class LateScope {
 public:
  explicit LateScope(Wait* wait) : wait_(wait) {}
  ~LateScope() { Over(); }
  LateScope(const LateScope&) = delete;
  LateScope& operator=(const LateScope&) = delete;

  // False when the wait stops the run.
  bool Waiting(std::chrono::steady_clock::time_point since) {
    told_ = true;
    return wait_->Waiting({.waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)});
  }
  void Over() noexcept {
    if (told_) wait_->Done();
    told_ = false;
  }

 private:
  Wait* wait_;
  bool told_ = false;
};

// The pieces of one run. Each piece has a slot of its own, index % ahead, that a thread
// fills only once the slot's former piece is taken (the slot's turn has come to it): the
// taker and a maker never use a slot at the same time, and the slots' storage is reused
// from piece to piece. Every wait is on one slot, so a change wakes only the one or two
// threads it concerns; with many threads one value that all wait on is where they would
// all queue, woken together by every piece taken.
class Pieces {
 public:
  Pieces(std::int64_t count, int threads)
      : count_(count),
        ahead_(std::min<std::int64_t>(count, kAheadPerThread * threads)),
        slots_(static_cast<std::size_t>(ahead_)) {
    for (std::int64_t index = 0; index < ahead_; ++index) SlotOf(index).turn.Store(index);
  }

  // Runs on each thread: makes the pieces it claims until none is left or the run stops.
  void Work(PieceMaker& maker) {
    for (;;) {
      const std::int64_t index = next_.fetch_add(1);
      if (index >= count_) return;
      Slot& slot = SlotOf(index);
      for (std::int64_t turn = slot.turn.Load(); turn != index; turn = slot.turn.Load()) {
        if (stop_.load()) return;
        slot.turn.WaitWhile(turn);
      }
      if (stop_.load()) return;
      slot.text.clear();
      slot.records = maker.Make(index, slot.text);
      slot.state.Store(kReady);
    }
  }

  // A thread's failure: the first one is thrown on the calling thread.
  void Fail(std::exception_ptr error) noexcept {
    {
      std::lock_guard lock(error_mutex_);
      if (!error_) error_ = std::move(error);
    }
    failed_.store(true);
    Stop();
    // Wakes the taker, whichever slot it waits on.
    for (Slot& slot : slots_) slot.state.Replace(kEmpty, kFailed);
  }

  void Stop() noexcept {
    stop_.store(true);
    // Any change wakes the threads waiting for their turn; they then see the stop.
    for (Slot& slot : slots_) slot.turn.Store(-1);
  }

  // Hands the pieces over in order; false when `take` stopped or a thread failed.
  bool TakeAll(const PieceTaker& take, Wait* wait) {
    LateScope late(wait);
    for (std::int64_t index = 0; index < count_; ++index) {
      Slot& slot = SlotOf(index);
      const auto since = std::chrono::steady_clock::now();
      for (int state = slot.state.Load(); state != kReady; state = slot.state.Load()) {
        if (failed_.load()) return false;
        if (wait == nullptr) {
          slot.state.WaitWhile(state);
        } else if (!slot.state.WaitWhileFor(state, kWaitSlice) && !late.Waiting(since)) {
          stopped_ = true;
          return false;
        }
      }
      late.Over();
      if (failed_.load()) return false;
      if (!take(slot.text, slot.records)) {
        stopped_ = true;
        return false;
      }
      slot.state.Store(kEmpty);
      slot.turn.Store(index + ahead_);
    }
    return true;
  }

  // Once every thread has stopped: the failure to throw, if any; none when the taker or
  // the wait stopped the run first.
  std::exception_ptr Error() const { return stopped_ ? nullptr : error_; }

 private:
  enum State { kEmpty, kReady, kFailed };
  struct Slot {
    Watched<std::int64_t> turn{0};  // the piece the slot is for
    Watched<int> state{kEmpty};
    std::string text;
    std::int64_t records = 0;
  };
  Slot& SlotOf(std::int64_t index) { return slots_[static_cast<std::size_t>(index % ahead_)]; }

  const std::int64_t count_;
  const std::int64_t ahead_;
  std::vector<Slot> slots_;
  std::atomic<std::int64_t> next_{0};  // the next piece to claim
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  bool stopped_ = false;  // by the taker or the wait
  std::mutex error_mutex_;
  std::exception_ptr error_;
};

// The threads of one run, stopped and joined however the run ends.
class Threads {
 public:
  explicit Threads(Pieces& pieces) : pieces_(pieces) {}
  ~Threads() { StopAndJoin(); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  template <typename Run>
  void Start(Run run) {
    threads_.emplace_back(std::move(run));
  }
  void StopAndJoin() noexcept {
    pieces_.Stop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  Pieces& pieces_;
  std::vector<std::thread> threads_;
};

}  // namespace

bool MakePiecesInOrder(std::int64_t count, std::unique_ptr<PieceMaker> first, int threads,
                       const PieceMakerFactory& factory, const PieceTaker& take, Wait* wait) {
  if (count <= 0) return true;
  threads = static_cast<int>(std::clamp<std::int64_t>(count, 1, std::max(threads, 1)));
  Pieces pieces(count, threads);
  bool finished = false;
  {
    Threads running(pieces);
    // Each thread's edge: what fails there is thrown here, after the threads stopped.
    running.Start([&pieces, maker = std::move(first)]() noexcept {
      try {
        pieces.Work(*maker);
      } catch (...) {
        pieces.Fail(std::current_exception());
      }
    });
    for (int thread = 1; thread < threads; ++thread) {
      running.Start([&pieces, &factory, thread]() noexcept {
        try {
          if (std::unique_ptr<PieceMaker> maker = factory(thread)) pieces.Work(*maker);
        } catch (...) {
          pieces.Fail(std::current_exception());
        }
      });
    }
    finished = pieces.TakeAll(take, wait);
    running.StopAndJoin();
  }
  if (pieces.Error()) std::rethrow_exception(pieces.Error());
  return finished;
}

}  // namespace tableclip
