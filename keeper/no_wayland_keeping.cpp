// A build without Wayland's parts: the keeper keeps the X clipboard alone.
#include "keeper/wayland_keeping.h"

namespace tableclip {

class WaylandKeeping::Impl {};

WaylandKeeping::WaylandKeeping(QByteArray, std::function<void()>) {}
WaylandKeeping::~WaylandKeeping() = default;
bool WaylandKeeping::StaysAfterXClipboardLost() { return false; }

}  // namespace tableclip
