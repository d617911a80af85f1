#include "platform/x11/x11_display_system.h"

#include <optional>

#include "platform/x11/chunked_pastes.h"
#include "platform/x11/keeper_launcher.h"
#include "platform/x11/selection_owner.h"

namespace tableclip {

void X11DisplaySystem::SetText(QByteArray utf8) {
  ServeLargePastesInChunks();
  QtDisplaySystem::SetText(std::move(utf8));
  // No event is handled in between: the time Qt's request named.
  owned_since_ = QtRequestTime();
}

bool X11DisplaySystem::ClipboardTaken() const {
  // Qt keeps believing it owns a selection the server refused.
  if (const std::optional<bool> owned = ClipboardOwnedHere()) return *owned;
  return QtDisplaySystem::ClipboardTaken();
}

void X11DisplaySystem::KeepTextAfterExit() { KeepClipboardAfterExit(owned_since_); }

}  // namespace tableclip
