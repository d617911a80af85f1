#include "platform/os/no_trace.h"

namespace tableclip {

void LeaveNoTrace() {}

}  // namespace tableclip
