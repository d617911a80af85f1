#pragma once

// ThreadCheck: the thread an object belongs to, asserted in debug builds rather than
// only written in a comment. A member remembers the thread that made its owner; the
// owner's operations call Assert() first, which stops a debug build at the first call
// from any other thread. Under NDEBUG it is empty and Assert() is nothing, so release
// builds pay neither a byte ([[no_unique_address]]) nor an instruction.
//
//   class Engine {
//     void Step() { thread_.Assert(); ... }
//     [[no_unique_address]] ThreadCheck thread_;
//   };
//
// Objects that can be handed to another thread on purpose need a way to rebind; none
// can today, so there is none.

#include <cassert>
#include <thread>

namespace tableclip {

class ThreadCheck {
 public:
#ifdef NDEBUG
  void Assert() const noexcept {}
#else
  // Aborts, naming the check, when the caller is not on the thread that made this.
  void Assert() const noexcept {
    assert(std::this_thread::get_id() == owner_ && "called off the thread that owns it");
  }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
#endif
};

}  // namespace tableclip
