#pragma once

// The display system on X11 (Qt's platform "xcb", XWayland included). Qt's clipboard
// places and serves the text as it does everywhere (qt_display_system.h); on top of it:
//   - large pastes go out in 1 MiB chunks (chunked_pastes.h);
//   - whether the clipboard was taken is the X server's answer (selection_owner.h);
//   - each copy remembers the X server time it owns the clipboard from;
//   - at exit the text goes to tableclip-keeper, which takes the clipboard with that
//     time and offers the text to a clipboard manager (keeper_launcher.h).

#include <cstdint>

#include "platform/display/qt_display_system.h"

namespace tableclip {

class X11DisplaySystem : public QtDisplaySystem {
 public:
  void SetText(QByteArray utf8) override;
  bool ClipboardTaken() const override;
  void KeepTextAfterExit() override;

 private:
  // The X server time the last copy owns the clipboard from (0: not known); the keeper
  // takes it over with this time, never a later one.
  std::uint32_t owned_since_ = 0;
};

}  // namespace tableclip
