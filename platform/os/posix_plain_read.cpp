#include "platform/os/plain_read.h"

namespace tableclip {

ReadFileCall PlainRead(ReadFileCall) { return nullptr; }

}  // namespace tableclip
