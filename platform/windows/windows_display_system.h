#pragma once

// The display system on Windows (Qt's platform "windows"). The text goes on the
// clipboard through the Win32 API as CF_UNICODETEXT, every UTF-16 code unit of it as
// the copy made it: Qt's own text conversion would write each lone LF as CR LF, and a
// field's line breaks are part of the text. The block is rendered at once and belongs to
// the system from then on, so the text stays after the program ends and nothing is left
// to do at exit.
//
// Whether the clipboard was taken: the clipboard's owner is this program's own window
// and no one has written to it since (its sequence number is still the one our write
// got).

#include <cstdint>

#include "platform/display/display_system.h"

namespace tableclip {

class WindowsDisplaySystem : public DisplaySystem {
 public:
  WindowsDisplaySystem() = default;
  ~WindowsDisplaySystem() override;
  WindowsDisplaySystem(const WindowsDisplaySystem&) = delete;
  WindowsDisplaySystem& operator=(const WindowsDisplaySystem&) = delete;

  // Also throws EClipboardException "クリップボード (<the system's reason>) を開けません"
  // when another program keeps the clipboard open or Windows refuses the data; the
  // clipboard is then as it was, or empty when it was emptied before the refusal. Throws
  // EClipboardException naming the NUL character, the clipboard left as it was, when the
  // text holds one: every reader of CF_UNICODETEXT would stop there.
  void SetText(QByteArray utf8) override;
  bool ClipboardTaken() const override;
  void CopyStarts() override {}
  void KeepTextAfterExit() override {}

 private:
  // The message-only window that owns what this program writes; made at the first copy.
  void* Owner();

  void* owner_ = nullptr;  // HWND
  std::uint32_t sequence_ = 0;
};

}  // namespace tableclip
