// The allowance of a Windows process (memory_allowance.h): the address space and the
// commit charge it may still take, as the system reports them.

#include <windows.h>

#include "platform/memory/memory_allowance.h"

namespace tableclip {
namespace {

class WindowsMemoryAllowance : public MemoryAllowance {
 public:
  MemoryRoom Room() noexcept override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return {};
    return {.address_space = status.ullAvailVirtual, .memory = status.ullAvailPageFile};
  }
};

}  // namespace

MemoryAllowance& SystemMemoryAllowance() {
  static WindowsMemoryAllowance allowance;
  return allowance;
}

}  // namespace tableclip
