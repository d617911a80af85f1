#include "platform/os/fifo_safe_open.h"

namespace tableclip {

OpenCall FifoSafeOpen(OpenCall) { return nullptr; }

}  // namespace tableclip
