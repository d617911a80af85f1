#pragma once

#include <gtest/gtest.h>
#include <signal.h>

namespace tableclip::testing {

// The process `pid` stopped for the scope, as by a debugger or the kernel's job control.
class Stopped {
 public:
  // A pid of 0 or less would stop the test's own process group: it stops nothing.
  explicit Stopped(int pid) : pid_(pid) {
    if (pid_ > 0) {
      ::kill(pid_, SIGSTOP);
    } else {
      ADD_FAILURE() << "no process to stop";
    }
  }
  ~Stopped() { Continue(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  void Continue() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  int pid_;
};

}  // namespace tableclip::testing
