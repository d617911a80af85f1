#pragma once

// The display system of Qt's clipboard alone, for the platforms that have no
// implementation of their own (offscreen, minimal, and Wayland until platform/wayland/
// has one). The text is placed as a data object that offers the UTF-8 bytes themselves;
// Qt serves every paste.
//
// Whether the clipboard was taken: on Wayland Qt's answer (its data source is the
// compositor's selection), elsewhere a write always holds. Nothing is done at exit: on
// Wayland the text lives in its source, and keeping it is the compositor's business (a
// Wayland client may set the clipboard only while it has the keyboard focus, which a
// background helper never has); offscreen there is no one to keep it for.

#include "platform/display/display_system.h"

namespace tableclip {

class QtDisplaySystem : public DisplaySystem {
 public:
  void SetText(QByteArray utf8) override;
  bool ClipboardTaken() const override;
  void KeepTextAfterExit() override {}
};

}  // namespace tableclip
