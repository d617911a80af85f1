#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "platform/os/threads.h"

namespace tableclip {

int MachineThreads() {
  rlimit address_space{};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    return 1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

void YieldToOtherThreads() noexcept {
#ifdef __linux__
  constexpr int kYieldingNice = 10;
  static_cast<void>(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kYieldingNice));
#endif
}

}  // namespace tableclip
