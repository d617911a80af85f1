#pragma once

// The failure boundary. Qt calls into the program through slots, queued calls and event
// handlers, and an exception must never unwind through Qt's frames (undefined behaviour:
// Qt's dispatch is not exception-safe, and the event being delivered leaks). So the body
// of every such handler runs inside Guarded, which hands a failure to the application's
// error box and returns normally:
//
//   void TForm1::FormCreate() {
//     Guarded([this] {
//       ...
//       Query1.Open();
//     });
//   }
//
// The code a handler calls catches nothing; its failures travel up to the handler's edge
// unchanged. A lambda connected to a signal guards its own body the same way:
//
//   connect(count_timer_, &QTimer::timeout, this,
//           [this] { Guarded([this] { PollRecordCount(); }); });

#include <exception>
#include <utility>

namespace tableclip {

// Shows `error` in the running TApplication's error box (HandleException); without one,
// or when the box itself fails, writes the message to stderr.
void ReportFailure(std::exception_ptr error) noexcept;

// Runs `handler()`; whatever it throws goes to ReportFailure.
template <typename Handler>
void Guarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    ReportFailure(std::current_exception());
  }
}

}  // namespace tableclip
