#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os/no_trace.h"
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace tableclip {

void LeaveNoTrace() {
  rlimit core{};
  if (getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;  // the hard limit stays: a program we start may want its cores
    setrlimit(RLIMIT_CORE, &core);
  }
#if defined(__linux__)
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace tableclip
