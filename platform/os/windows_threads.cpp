/*
 * Reports at least one thread, even when hardware_concurrency returns 0; yielding does nothing.
 */
#include <algorithm>
#include <thread>

#include "platform/os/threads.h"

namespace tableclip {

int MachineThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void YieldToOtherThreads() noexcept {}

}  // namespace tableclip
