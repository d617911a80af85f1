#pragma once

// What a long piece of work tells the user as it goes, and how it learns that the user
// wants it stopped: a copy's walk over the records, a wait for a database server, a piece
// of a copy that is late. It is told on the thread that does the work (the window's),
// every few hundredths of a second or every so many records while the work lasts, then
// Done once the work is over.

#include <chrono>
#include <cstdint>

namespace tableclip {

// How far the work has come.
struct WaitState {
  std::chrono::milliseconds waited{0};  // since the work began
  // The records done, -1 for work that counts none (a wait for a server's answer).
  std::int64_t done = -1;
  std::int64_t total = -1;  // the records in all, -1 while the number is not known
};

class Wait {
 public:
  virtual ~Wait() = default;

  // Returns false when the user asked to stop; the work then ends (a walk where it is, a
  // server's command given up, its read failing). It may let the window handle events;
  // the work keeps the data set's controls disabled meanwhile, so the grid neither
  // follows nor reads. What it throws ends the work too.
  virtual bool Waiting(const WaitState& state) = 0;
  // The work that called Waiting is over: finished, failed or stopped. Called once for
  // each piece of work that called Waiting at all.
  virtual void Done() noexcept = 0;
};

}  // namespace tableclip
