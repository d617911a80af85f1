#pragma once

// The display system of Qt's clipboard alone, for the platforms that have no
// implementation of their own (offscreen, minimal, and a Wayland compositor without a
// seat or data device manager, or a build without Wayland). The text is placed as a data
// object that offers the UTF-8 bytes themselves; Qt serves every paste.
//
// Whether the clipboard was taken: on Wayland Qt's answer (its belief: it is never told
// of a refusal), elsewhere a write always holds. Nothing is done at exit: offscreen there
// is no one to keep the text for.

#include <QByteArray>
#include <QMimeData>
#include <memory>

#include "platform/display/display_system.h"

namespace tableclip {

// The clipboard's data object for `utf8`: the formats text/plain and
// text/plain;charset=utf-8, both these very bytes. What every copy places, and what
// tableclip-keeper serves after the program has ended: the same targets, the same bytes.
std::unique_ptr<QMimeData> TextMimeData(QByteArray utf8);

class QtDisplaySystem : public DisplaySystem {
 public:
  void SetText(QByteArray utf8) override;
  bool ClipboardTaken() const override;
  void CopyStarts() override {}
  void KeepTextAfterExit() override {}
};

}  // namespace tableclip
