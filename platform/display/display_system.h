#pragma once

// The display system as the clipboard and the program's exit see it: what a copy needs
// of the desktop beyond Qt's QClipboard. One implementation per display system:
//
//   platform/display/qt_display_system.h   Qt's clipboard alone: offscreen, minimal and
//                                          every platform without one of its own
//   platform/x11/x11_display_system.h      X11: the server asked who owns the clipboard,
//                                          large pastes in chunks, the keeper at exit
//   platform/wayland/wayland_display_system.h
//                                          Wayland: a data source of our own, the
//                                          compositor asked, pastes off the GUI thread,
//                                          the process kept while the selection is ours
//   platform/windows/windows_display_system.h  Windows: CF_UNICODETEXT through Win32
//
// The one in
// use is chosen at run time by Qt's platform (display_for_platform.h); a build without
// X11 has no X11 implementation to choose.

#include <QByteArray>
#include <memory>

#include "record_text/text_buffer.h"

namespace tableclip {

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;

  // Replaces the clipboard's content with `utf8` as plain text (text/plain and
  // text/plain;charset=utf-8, nothing else). Every UTF-8 paste is served a share of these
  // very bytes, so that a paste in progress keeps them when the clipboard is replaced.
  // Throws std::bad_alloc when the clipboard's data cannot be built; the clipboard is then
  // as it was.
  virtual void SetText(QByteArray utf8) = 0;

  // Called as a copy starts, on the user's key or click, before the text is built: the
  // copy's SetText then asks the desktop for the clipboard as of that input, so that
  // another program's copy made meanwhile is newer and stays.
  virtual void CopyStarts() = 0;

  // The block a copy's text grows in when this display system holds the text in one of
  // its own (a block that grows without being copied); null: the clipboard's own (Qt's
  // byte array, handed to SetText).
  virtual std::unique_ptr<TextStorage> NewTextStorage() { return nullptr; }
  // Replaces the clipboard's content with `utf8`, grown in some other storage than Qt's
  // byte array (this display system's own, as a rule), as SetText does. Here: a copy
  // handed to SetText.
  virtual void SetTextBuffer(TextBuffer utf8) {
    SetText(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
  }

  // Whether the clipboard is this program's at this moment, as the desktop answers it
  // (not Qt's belief that its last request was granted).
  virtual bool ClipboardTaken() const = 0;

  // Called once when the event loop has ended, while the application object still
  // exists: makes the text this program still owns outlive the process, as far as the
  // display system needs it to.
  virtual void KeepTextAfterExit() = 0;
};

}  // namespace tableclip
