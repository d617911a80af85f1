#pragma once

// The allowance of a Linux process (memory_allowance.h), read from the system's files:
//   address space: RLIMIT_AS minus the process's VmSize (/proc/self/status);
//   memory: the least of MemAvailable (/proc/meminfo) and, for the process's memory
//   cgroup and each group above it, its limit minus its usage (cgroup v2: memory.max and
//   memory.current; v1: memory.limit_in_bytes and memory.usage_in_bytes).
// A file that is missing or reads oddly bounds nothing; "max" is no limit.

#include <string>

#include "platform/memory/memory_allowance.h"

namespace tableclip {

class LinuxMemoryAllowance : public MemoryAllowance {
 public:
  // `proc` stands for /proc, `cgroup_root` for /sys/fs/cgroup (tests point them elsewhere).
  explicit LinuxMemoryAllowance(std::string proc = "/proc",
                                std::string cgroup_root = "/sys/fs/cgroup");
  MemoryRoom Room() noexcept override;

 private:
  std::uint64_t AddressSpaceLeft() const;
  std::uint64_t MemoryLeft() const;
  std::uint64_t CgroupLeft() const;

  std::string proc_;
  std::string cgroup_root_;
};

}  // namespace tableclip
