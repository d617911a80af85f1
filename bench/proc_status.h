#pragma once

// Memory figures of a process, in KiB, from /proc/<pid>/status: VmRSS (resident now) and
// VmHWM (the most resident so far). -1 when the process or the line is gone.

#include <sys/types.h>

#include <fstream>
#include <string>
#include <string_view>

namespace tableclip::bench {

inline long StatusKib(std::string_view key, pid_t pid = 0) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/status")
                            : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == ':') {
      return std::stol(line.substr(key.size() + 1));
    }
  }
  return -1;
}

}  // namespace tableclip::bench
