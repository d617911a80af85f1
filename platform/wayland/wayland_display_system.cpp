#include "platform/wayland/wayland_display_system.h"

#include "platform/os/termination_signals.h"
#include "platform/wayland/wayland_selection.h"

namespace tableclip {

WaylandDisplaySystem::WaylandDisplaySystem() : selection_(WaylandSelection::ForApplication()) {}

void WaylandDisplaySystem::SetText(QByteArray utf8) {
  if (selection_ == nullptr) return QtDisplaySystem::SetText(std::move(utf8));
  last_taken_ = selection_->Offer(std::move(utf8));
}

bool WaylandDisplaySystem::ClipboardTaken() const {
  if (selection_ == nullptr) return QtDisplaySystem::ClipboardTaken();
  // A refused copy leaves an earlier text of ours on the clipboard, perhaps: not this one.
  return last_taken_ && selection_->Owned();
}

void WaylandDisplaySystem::CopyStarts() {
  if (selection_ != nullptr) selection_->CopyStarts();
}

void WaylandDisplaySystem::KeepTextAfterExit() {
  if (selection_ == nullptr) return;
  // A termination signal ends the windowless process as it ends the window.
  const std::uint64_t signals_before = TerminationSignalsTaken();
  selection_->KeepUntilReplaced(
      [signals_before] { return TerminationSignalsTaken() != signals_before; });
}

}  // namespace tableclip
