#pragma once

#include <chrono>

namespace tableclip {

// What a wait for a database server tells the user, and how it learns that the user gave
// up. A server engine calls it from the thread that uses the query (the window's), and
// only while one wait lasts: every few hundredths of a second, then Done once the wait is
// over.
class ServerWait {
 public:
  virtual ~ServerWait() = default;

  // The server has not answered for `waited`. Returns false when the user asked to stop
  // waiting; the engine then gives up the command (its read fails). It may let the window
  // handle events; the query keeps its data set's controls disabled meanwhile, so the
  // grid neither follows nor reads.
  virtual bool Waiting(std::chrono::milliseconds waited) = 0;
  // The wait is over: answered, failed or given up.
  virtual void Done() noexcept = 0;
};

}  // namespace tableclip
