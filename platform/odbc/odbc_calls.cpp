/*
 * Runs blocking calls one at a time, in the order queued, on a separate thread, while the asking
 * thread waits in short slices. Post and Run queue a call, Loop runs it unlocked and signals
 * `done`, and WaitUntil wakes on that signal or at the end of a slice. Queue, flags and error sit
 * in one shared State under its mutex, so they outlive the object; `given_up_` is outside that
 * lock and is touched only by the asking side.
 */
#include "platform/odbc/odbc_calls.h"

#include <utility>

namespace tableclip {
namespace {

// Short enough for Esc to be heard at once and a stopped count to end before anyone
// notices; long enough to cost nothing.
constexpr std::chrono::milliseconds kSlice(40);

}  // namespace

OdbcCalls::OdbcCalls()
    : state_(std::make_shared<State>()), thread_([state = state_] { Loop(state); }) {}

OdbcCalls::~OdbcCalls() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quit = true;
  }
  state_->wake.notify_all();
  // What is still queued (a commit) or running ends on its own; the state is the thread's.
  thread_.detach();
}

void OdbcCalls::Loop(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->quit || !state->calls.empty(); });
    // An empty queue here means `quit` is set; calls queued before it still run first.
    if (state->calls.empty()) return;
    std::function<void()> call = std::move(state->calls.front());
    state->calls.pop_front();
    state->running = true;
    lock.unlock();
    std::exception_ptr error;
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
    // Done while `running` is still true, so a finished Run means the captures are gone too.
    call = nullptr;  // what it owned goes here, on this thread
    lock.lock();
    state->error = error;
    state->running = false;
    state->done.notify_all();
  }
}

void OdbcCalls::Post(std::function<void()> call) {
  if (given_up_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back(std::move(call));
  }
  state_->wake.notify_all();
}

OdbcCalls::Outcome OdbcCalls::WaitUntil(std::unique_lock<std::mutex>& lock,
                                        const std::function<bool()>& finished,
                                        const OdbcWaiter& waiter, Clock::time_point deadline,
                                        bool& told) {
  const Clock::time_point started = Clock::now();
  // The deadline is checked only between slices: one 100 ms away is noticed at about 120 ms, after
  // the third.
  while (!state_->done.wait_for(lock, kSlice, finished)) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return Outcome::kDeadline;
    if (waiter.stop.stop_requested()) return Outcome::kGivenUp;
    if (waiter.shown != nullptr) {
      told = true;
      // Unlocked so that the thread can finish its call while the waiter is busy.
      lock.unlock();
      WaitState state;
      state.waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
      const bool go_on = waiter.shown->Waiting(state);
      lock.lock();
      // A call that finished during the question counts as done, even if the answer was to stop.
      if (!go_on && !finished()) return Outcome::kGivenUp;
    }
  }
  return Outcome::kDone;
}

OdbcCalls::Outcome OdbcCalls::Ended(Outcome outcome, bool told, const OdbcWaiter& waiter,
                                    std::function<void()> cancel) {
  if (told) waiter.shown->Done();
  if (outcome != Outcome::kDone) {
    given_up_ = true;
    if (cancel) std::thread(std::move(cancel)).detach();
  }
  return outcome;
}

OdbcCalls::Outcome OdbcCalls::Run(std::function<void()> call, const OdbcWaiter& waiter,
                                  std::function<void()> cancel, Clock::time_point deadline) {
  if (given_up_) return Outcome::kGivenUp;
  bool told = false;
  Outcome outcome = Outcome::kDone;
  std::exception_ptr error;
  {
    std::unique_lock lock(state_->mutex);
    state_->calls.push_back(std::move(call));
    state_->error = nullptr;
    state_->wake.notify_all();
    outcome = WaitUntil(
        lock, [&] { return state_->calls.empty() && !state_->running; }, waiter, deadline, told);
    // Run's call is the last in the queue, so the error is its own and not a posted call's.
    if (outcome == Outcome::kDone) error = std::exchange(state_->error, nullptr);
  }
  // Comes before the rethrow, so the waiter hears of the end even when the call threw.
  outcome = Ended(outcome, told, waiter, std::move(cancel));
  if (error) std::rethrow_exception(error);
  return outcome;
}

OdbcCalls::Outcome OdbcCalls::Await(const std::function<bool()>& ready, const OdbcWaiter& waiter,
                                    std::function<void()> cancel) {
  if (given_up_) return Outcome::kGivenUp;
  bool told = false;
  Outcome outcome = Outcome::kDone;
  {
    std::unique_lock lock(state_->mutex);
    // An idle thread also ends the wait, so kDone does not prove that `ready` is true.
    outcome = WaitUntil(
        lock, [&] { return ready() || (state_->calls.empty() && !state_->running); }, waiter,
        Clock::time_point::max(), told);
  }
  return Ended(outcome, told, waiter, std::move(cancel));
}

std::function<void()> OdbcCalls::Notifier() const {
  // Passing through the mutex keeps the signal from falling between a waiter's check and its
  // sleep. Running this with the mutex held, as inside `ready`, would deadlock.
  return [state = state_]() noexcept {
    { std::lock_guard lock(state->mutex); }
    state->done.notify_all();
  };
}

}  // namespace tableclip
