#include "platform/pieces_in_order.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace tableclip {
namespace {

// Pieces made ahead of the one taken next, per thread: one being made and one waiting,
// so that a thread whose piece is not next still has work.
constexpr std::int64_t kAheadPerThread = 2;
// How often a PieceWait hears of a late piece.
constexpr std::chrono::milliseconds kWaitSlice(40);

// Tells the wait that it is over when the piece came or the taking ended, if it was told
// of the wait at all.
class LateScope {
 public:
  explicit LateScope(PieceWait* wait) : wait_(wait) {}
  ~LateScope() { Over(); }
  LateScope(const LateScope&) = delete;
  LateScope& operator=(const LateScope&) = delete;

  void Waiting(std::chrono::steady_clock::time_point since) {
    told_ = true;
    wait_->Waiting(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - since));
  }
  void Over() noexcept {
    if (told_) wait_->Done();
    told_ = false;
  }

 private:
  PieceWait* wait_;
  bool told_ = false;
};

// The pieces of one run. Each piece has a slot of its own, index % ahead, that a thread
// fills only once the slot's former piece is taken: the taker and a maker never use a
// slot at the same time, and the slots' storage is reused from piece to piece. The
// makers wait on an atomic, not on one lock: with many threads a shared lock is where
// they would all queue. The taker waits on a semaphore that every slot's change
// releases, which it can wait on for a while only.
class Pieces {
 public:
  Pieces(std::int64_t count, int threads)
      : count_(count),
        ahead_(std::min<std::int64_t>(count, kAheadPerThread * threads)),
        slots_(static_cast<std::size_t>(ahead_)) {}

  // Runs on each thread: makes the pieces it claims until none is left or the run stops.
  void Work(PieceMaker& maker) {
    for (;;) {
      const std::int64_t index = next_.fetch_add(1);
      if (index >= count_) return;
      for (std::int64_t taken = taken_.load(); index >= taken + ahead_; taken = taken_.load()) {
        if (stop_.load()) return;
        taken_.wait(taken);
      }
      if (stop_.load()) return;
      Slot& slot = SlotOf(index);
      slot.text.clear();
      slot.records = maker.Make(index, slot.text);
      slot.state.store(kReady);
      changed_.release();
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
    changed_.release();  // the taker sees the failure, whichever piece it waits for
  }

  void Stop() noexcept {
    stop_.store(true);
    // Any change wakes the threads waiting for room; they then see the stop.
    taken_.store(INT64_MAX / 2);
    taken_.notify_all();
  }

  // Hands the pieces over in order; false when `take` stopped or a thread failed.
  bool TakeAll(const PieceTaker& take, PieceWait* wait) {
    LateScope late(wait);
    for (std::int64_t index = 0; index < count_; ++index) {
      Slot& slot = SlotOf(index);
      const auto since = std::chrono::steady_clock::now();
      while (slot.state.load() != kReady) {
        if (failed_.load()) return false;
        if (wait == nullptr) {
          changed_.acquire();
        } else if (!changed_.try_acquire_for(kWaitSlice)) {
          late.Waiting(since);
        }
      }
      late.Over();
      if (failed_.load()) return false;
      if (!take(slot.text, slot.records)) {
        stopped_ = true;
        return false;
      }
      slot.state.store(kEmpty);
      taken_.store(index + 1);
      taken_.notify_all();
    }
    return true;
  }

  // Once every thread has stopped: the failure to throw, if any; none when the taker
  // stopped the run first.
  std::exception_ptr Error() const { return stopped_ ? nullptr : error_; }

 private:
  enum State { kEmpty, kReady };
  struct Slot {
    std::atomic<int> state{kEmpty};
    std::string text;
    std::int64_t records = 0;
  };
  Slot& SlotOf(std::int64_t index) { return slots_[static_cast<std::size_t>(index % ahead_)]; }

  const std::int64_t count_;
  const std::int64_t ahead_;
  std::vector<Slot> slots_;
  std::atomic<std::int64_t> next_{0};   // the next piece to claim
  std::atomic<std::int64_t> taken_{0};  // pieces handed to the taker
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  // Released at every piece made and at a failure; it may hold more than the taker needs,
  // which only makes it look once more.
  std::counting_semaphore<> changed_{0};
  bool stopped_ = false;  // by the taker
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
                       const PieceMakerFactory& factory, const PieceTaker& take, PieceWait* wait) {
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

int MachineThreads() {
#ifdef _WIN32
  return std::max(1u, std::thread::hardware_concurrency());
#else
  // Every thread reserves a stack and an allocator arena (some 72 MiB of address space):
  // under an address-space limit that room is better left to the text, on one thread.
  rlimit address_space{};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    return 1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
#endif
}

}  // namespace tableclip
