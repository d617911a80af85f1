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

OdbcCalls::Outcome OdbcCalls::Run(std::function<void()> call, const OdbcWaiter& waiter,
                                  std::function<void()> cancel, Clock::time_point deadline) {
  if (given_up_) return Outcome::kGivenUp;
  const Clock::time_point started = Clock::now();
  bool told = false;
  Outcome outcome = Outcome::kDone;
  std::exception_ptr error;
  {
    std::unique_lock lock(state_->mutex);
    state_->calls.push_back(std::move(call));
    state_->error = nullptr;
    state_->wake.notify_all();
    const auto finished = [&] { return state_->calls.empty() && !state_->running; };
    while (!state_->done.wait_for(lock, kSlice, finished)) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        outcome = Outcome::kDeadline;
        break;
      }
      if (waiter.stop.stop_requested()) {
        outcome = Outcome::kGivenUp;
        break;
      }
      if (waiter.shown != nullptr) {
        told = true;
        lock.unlock();
        WaitState state;
        state.waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
        const bool go_on = waiter.shown->Waiting(state);
        lock.lock();
        if (!go_on && !finished()) {
          outcome = Outcome::kGivenUp;
          break;
        }
      }
    }
    if (outcome == Outcome::kDone) error = std::exchange(state_->error, nullptr);
  }
  if (told) waiter.shown->Done();
  if (outcome != Outcome::kDone) {
    given_up_ = true;
    if (cancel) std::thread(std::move(cancel)).detach();
    return outcome;
  }
  if (error) std::rethrow_exception(error);
  return outcome;
}

}  // namespace tableclip
