#include "platform/os/termination_signals.h"

namespace tableclip {

void QuitOnTerminationSignals() {}

}  // namespace tableclip
