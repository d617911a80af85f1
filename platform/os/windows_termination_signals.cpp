/*
 * Handles no signals: nothing is installed and the count stays 0.
 */
#include "platform/os/termination_signals.h"

namespace tableclip {

void QuitOnTerminationSignals() {}

std::uint64_t TerminationSignalsTaken() { return 0; }

}  // namespace tableclip
