#pragma once

// The display system of a Wayland session (Qt's platform "wayland"): the text is offered
// by a data source of our own (wayland_selection.h), so that
//   - whether the clipboard was taken is the compositor's answer, asked in one round trip
//     after each copy;
//   - every paste is written without blocking the GUI thread;
//   - at exit the process stays, without its window, as long as the selection is ours.
// A compositor without a seat or a data device manager gets Qt's clipboard alone
// (qt_display_system.h).

#include "platform/display/qt_display_system.h"

namespace tableclip {

class WaylandSelection;

class WaylandDisplaySystem : public QtDisplaySystem {
 public:
  // Binds the seat and the data device on Qt's connection: make it before the window is
  // shown, so that the serials of all the user's input reach it.
  WaylandDisplaySystem();

  void SetText(QByteArray utf8) override;
  bool ClipboardTaken() const override;
  void CopyStarts() override;
  // Returns once the selection is no longer ours (another program copied, or the
  // session ended); the window should be gone by then, so that the process holds little
  // more than the text meanwhile.
  void KeepTextAfterExit() override;

 private:
  WaylandSelection* const selection_;  // the application's, or nullptr
  bool last_taken_ = false;
};

}  // namespace tableclip
