#pragma once

// What the process may still get, asked of the system: the address space left under its
// limit, and the memory left before the system or the process's group runs out. A copy's
// growth is checked against it (memory_check.h). The system's own figures come from one
// file per system (linux_memory_allowance.cpp on Linux); tests give figures of their own.

#include <cstdint>
#include <limits>

namespace tableclip {

// Bytes that may still be had; kUnbounded where nothing is known to bound them.
struct MemoryRoom {
  static constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t address_space = kUnbounded;  // new mappings, touched or not
  std::uint64_t memory = kUnbounded;         // pages actually written
};

class MemoryAllowance {
 public:
  virtual ~MemoryAllowance() = default;
  // The room now; reads the system's figures afresh on every call, never throws (a figure
  // that cannot be read bounds nothing). Asked from any thread: a copy's pieces ask it on
  // theirs (MemoryCheck::Holds).
  virtual MemoryRoom Room() noexcept = 0;
};

// The running system's allowance for this process.
MemoryAllowance& SystemMemoryAllowance();

}  // namespace tableclip
