#include "platform/postgresql/server_waits.h"

#include <algorithm>

#include "platform/os/socket_wait.h"

namespace tableclip {
namespace {

// Short enough for Esc to be heard at once and a stopped count to end before anyone
// notices; long enough to cost nothing.
constexpr std::chrono::milliseconds kSlice(40);

}  // namespace

ServerWaiter::Outcome ServerWaiter::Await(int socket, short events, Clock::time_point started,
                                          Clock::time_point deadline) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return Outcome::kDeadline;
    if (stop_.stop_requested()) {
      gave_up_ = true;
      return Outcome::kGivenUp;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    if (shown_ != nullptr && waited >= kSlice) {
      told_ = true;
      if (!shown_->Waiting({.waited = waited})) {
        gave_up_ = true;
        return Outcome::kGivenUp;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A failure (EINTR) is looked at again by the caller, as readiness is.
    if (WaitForSocket(
            socket, events,
            static_cast<int>(std::max<std::int64_t>(0, std::min(kSlice, left).count())))) {
      return Outcome::kReady;
    }
  }
}

void ServerWaiter::Finish() noexcept {
  if (shown_ != nullptr && told_) shown_->Done();
  told_ = false;
}

}  // namespace tableclip
