#pragma once

// The system clipboard through Qt and the display system Qt runs on
// (platform/display/display_system.h). The text is placed as plain Unicode text
// ("text/plain") and nothing else, replacing what the clipboard held.
//
// The text is never copied on its way in: a text that grew in the clipboard's storage
// (NewTextStorage) lies in Qt's own byte array, moved into the clipboard's data object, and
// every UTF-8 paste is served a share of it; where the display system keeps the text in a
// block of its own (Windows), the text grows in that and is handed over whole. How large pastes go
// out is the display system's (on X11 in chunks of our own size).

#include "platform/clipboard.h"
#include "platform/display/display_system.h"

namespace tableclip {

class QtClipboard : public Clipboard {
 public:
  // `display` outlives the clipboard.
  explicit QtClipboard(DisplaySystem& display) : display_(display) {}

  // Throws EClipboardException "クリップボード (選択の所有者になれません) を開けません"
  // when the window system refuses this program the clipboard; other programs then still
  // see the former content. Throws EOutOfResources "システムリソースが足りません" when
  // the data object cannot be built.
  void SetAsText(TextBuffer text) override;
  // A QByteArray's bytes; a text that grew elsewhere is copied once by SetAsText.
  std::unique_ptr<TextStorage> NewTextStorage() override;

  // Marks the start of a copy, on the user's key or click: the next SetAsText asks for
  // the clipboard as of that input (display_system.h), and is refused when another
  // program copied since.
  void CopyStarts();

 protected:
  // Whether the window system granted the clipboard to this program after a write: the
  // display system's answer (on X11 the server's, on Wayland Qt's; elsewhere, offscreen,
  // a write always holds).
  virtual bool Taken() const;

 private:
  DisplaySystem& display_;
};

}  // namespace tableclip
